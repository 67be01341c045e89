/*
** The book writers: an EPUB 3 book (epub.cpp) or an Open eBook 1.2 package
** (oeb.cpp) from a validated project, switched into place when complete.
*/
#ifndef QV_PUBLISHER_WRITERS_H
#define QV_PUBLISHER_WRITERS_H

#include <string>

#include "publisher/buildlog.h"
#include "publisher/projectmodel.h"

namespace pub {

/* Each writer returns true on success; on failure false with *error set to
   one sentence that tells the user what to fix. A failed build leaves no
   partial book and keeps an earlier one. The project has been validated. */
bool WriteEpub(const Project& project, BuildLog* log, std::string* error);
bool WriteOeb(const Project& project, bool flat, BuildLog* log, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_WRITERS_H */
