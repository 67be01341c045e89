/*
** The engine's pipeline: the stages that make a book of a project, in
** order, for both package writers (HACKING.md, "The pipeline").
*/
#ifndef QV_PUBLISHER_PIPELINE_H
#define QV_PUBLISHER_PIPELINE_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* The converted content documents: docs[i] is the XHTML of book.docs[i],
   but where same_as[i] >= 0, when it is docs[same_as[i]] (the names of one
   file share its converted document, and docs[i] is empty). */
struct Converted {
  std::vector<std::string> docs;
  std::vector<int> same_as;
  /* the XHTML of book.docs[i] */
  const std::string& of(size_t i) const { return docs[same_as[i] >= 0 ? size_t(same_as[i]) : i]; }
};

/* What writes the package: the steps of the pipeline that differ between
   the two formats. */
class PackageWriter {
 public:
  virtual ~PackageWriter() = default;
  /* Before the sources are read: the output folder checked and locked,
     and what the book may take over from an earlier package
     (Book::naming, lent). */
  virtual Status Prepare(Book* book, BuildLog* log) = 0;
  /* After the book is loaded, before it is converted (log: the build's). */
  virtual void Loaded(const Book& /*book*/, BuildLog* /*log*/) {}
  /* True when the output names may be chosen again after the conversion
     (the conversion then keeps what a second conversion needs). */
  virtual bool MayNameAgain() const { return false; }
  /* False when the names chosen cannot stand for the converted documents:
     the book is then named anew with nothing reused and converted again. */
  virtual bool NamesStand(const Book& /*book*/, const Converted& /*docs*/) { return true; }
  /* Writes the package (staged: the writer's own object then puts it in
     place). docs stays alive and unmoved until the writer is done. */
  virtual Status Write(Book* book, Converted* docs, BuildLog* log) = 0;
};

/* Makes a book of project in flavor and layout flat and hands it to
   writer; everything logged goes to log. Throws std::bad_alloc when
   memory runs out. */
Status BuildBook(const Project& project, Flavor flavor, bool flat, PackageWriter* writer,
                 BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_PIPELINE_H */
