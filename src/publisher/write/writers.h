/*
** The book writers: an EPUB 3 book (epub.cpp) or an Open eBook 1.2 package
** (oeb.cpp) from a validated project, switched into place when complete.
*/
#ifndef QV_PUBLISHER_WRITERS_H
#define QV_PUBLISHER_WRITERS_H

#include <memory>
#include <string>

#include "publisher/write/buildlog.h"
#include "publisher/automation/projectmodel.h"

namespace pub {

/*
** A book written whole into temporary files beside its place, not yet
** visible: Commit switches it in (a reader sees the old book or the new
** one); destroying it removes what was not committed, keeping an earlier
** book as it was. It holds the output folder's lock while it lives, so
** builds into one folder run one after the other.
*/
class StagedBook {
 public:
  virtual ~StagedBook() = default;
  /* False with *error set when the book could not be put in place; the
     earlier book is then kept. */
  virtual bool Commit(std::string* error) = 0;
};

/* Each writer stages the project's book (the project has been validated):
   null on failure with *error set to one sentence that tells the user what
   to fix. */
std::unique_ptr<StagedBook> StageEpub(const Project& project, BuildLog* log, std::string* error);
std::unique_ptr<StagedBook> StageOeb(const Project& project, bool flat, BuildLog* log,
                                     std::string* error);

/* Stage and commit in one: true on success; on failure false with *error
   set, no partial book and an earlier one kept. */
bool WriteEpub(const Project& project, BuildLog* log, std::string* error);
bool WriteOeb(const Project& project, bool flat, BuildLog* log, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_WRITERS_H */
