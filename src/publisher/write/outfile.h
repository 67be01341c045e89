/*
** One file of a finished book, as both writers and the zip hold it: its
** name in the book and where its bytes are.
*/
#ifndef QV_PUBLISHER_OUTFILE_H
#define QV_PUBLISHER_OUTFILE_H

#include <string>

#include "publisher/images/spool.h"

namespace pub {

/* One file of a book: its path inside the book and its bytes, in data or,
   when spool is set, in that range of the spool (a processed image), or,
   when shared is set, in that string (the bytes of several files, held
   once by the caller for as long as the files are written). */
struct OutFile {
  std::string name;
  std::string data;
  bool deflate = true;
  const Spool* spool = nullptr;
  SpoolRange range;
  const std::string* shared = nullptr;

  size_t size() const { return spool ? range.size : shared ? shared->size() : data.size(); }
};

/* The bytes of f: f.data itself, its shared string, or its range read from
   the spool into *scratch. Null when the spool cannot be read. */
const std::string* FileBytes(const OutFile& f, std::string* scratch);

}  // namespace pub

#endif /* QV_PUBLISHER_OUTFILE_H */
