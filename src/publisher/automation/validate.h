/*
** Checks a project before a book is written: sources, output folder, book
** file name, ISBN, publishing date, language tag and unsupported switches.
*/
#ifndef QV_PUBLISHER_VALIDATE_H
#define QV_PUBLISHER_VALIDATE_H

#include <string>

#include "publisher/automation/languages.h" /* the language tag checks */
#include "publisher/automation/projectmodel.h"
#include "publisher/support/isbn.h" /* the ISBN check */
#include "publisher/support/status.h"

namespace pub {

/* Whether the project can be built: creates the output directory (with
   its parents) when it is missing; a failed status, its sentence telling
   the user what to fix, for the first rule the project breaks. */
Status Validate(const Project& project);

/* True for YYYY, YYYY-MM, YYYY-MM-DD and YYYY-MM-DDThh:mm[:ss[.s...]]
   followed by Z or +hh:mm / -hh:mm, with months, days (leap years counted),
   hours, minutes, seconds and offsets in range. */
bool IsValidDate(const std::string& date);

/* True when name can be used as a file name on its own: not empty, not "."
   or "..", no '/' or '\\', no control character (C0, DEL or C1). */
bool IsPlainFileName(const std::string& name);

/* The longest BookFileName, in bytes, for which every file the engine
   writes beside the book, temporary ones included, has a name of at most
   255 bytes. */
size_t MaxBookFileName();

}  // namespace pub

#endif /* QV_PUBLISHER_VALIDATE_H */
