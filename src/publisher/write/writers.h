/*
** The book writers: an EPUB 3 book (epub.cpp) or an Open eBook 1.2 package
** (oeb.cpp) from a validated project, switched into place when complete.
*/
#ifndef QV_PUBLISHER_WRITERS_H
#define QV_PUBLISHER_WRITERS_H

#include <memory>
#include <string>

#include "publisher/automation/projectmodel.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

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
  /* A failed status when the book could not be put in place; the earlier
     book is then kept. */
  virtual Status Commit() = 0;
};

/* Each writer stages the project's book (the project has been validated)
   into *staged. A failed status tells the user what to fix: an allocation
   that fails while the book is made gives Failure::kOutOfMemory with a
   sentence naming the book; nothing is staged then and an earlier book is
   kept. */
Status StageEpub(const Project& project, BuildLog* log, std::unique_ptr<StagedBook>* staged);
Status StageOeb(const Project& project, bool flat, BuildLog* log,
                std::unique_ptr<StagedBook>* staged);

/* Stage and commit in one: no partial book on failure, an earlier one
   kept. */
Status WriteEpub(const Project& project, BuildLog* log);
Status WriteOeb(const Project& project, bool flat, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_WRITERS_H */
