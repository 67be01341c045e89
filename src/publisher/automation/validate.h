/*
** Checks a project before a book is written: sources, output folder, book
** file name, ISBN, publishing date, language tag and unsupported switches.
*/
#ifndef QV_PUBLISHER_VALIDATE_H
#define QV_PUBLISHER_VALIDATE_H

#include <string>

#include "publisher/automation/projectmodel.h"
#include "publisher/support/status.h"

namespace pub {

/* Whether the project can be built: creates the output directory (with
   its parents) when it is missing; a failed status, its sentence telling
   the user what to fix, for the first rule the project breaks. */
Status Validate(const Project& project);

/* True for an ISBN-10 or ISBN-13 whose check digit is right; hyphens and
   blanks may separate the digits, an ISBN-10 may end in 'X'. On failure
   *error (when not null) says what is wrong. */
bool IsValidIsbn(const std::string& isbn, std::string* error);

/* True for YYYY, YYYY-MM, YYYY-MM-DD and YYYY-MM-DDThh:mm[:ss[.s...]]
   followed by Z or +hh:mm / -hh:mm, with months, days (leap years counted),
   hours, minutes, seconds and offsets in range. */
bool IsValidDate(const std::string& date);

/* True for a well-formed language tag: language[-script][-region]
   [-variant]*[-extension]*[-privateuse], a private-use tag "x-...", or one
   of the grandfathered tags. Syntax only, without regard to case. */
bool IsWellFormedLanguageTag(const std::string& tag);

/* True for a well-formed language tag (IsWellFormedLanguageTag) whose
   primary language subtag is an ISO 639 code (languages.h): "english" and
   private-use tags are well formed but name no language. */
bool IsLanguageTag(const std::string& tag);

/* The tag that the user who wrote tag probably meant, "" for no guess:
   the code of a language named so ("English" -> "en"), or the tag with
   '_' written as '-' ("en_US" -> "en-US") when that is one. */
std::string LikelyLanguageTag(const std::string& tag);

/* True when name can be used as a file name on its own: not empty, not "."
   or "..", no '/' or '\\', no control character (C0, DEL or C1). */
bool IsPlainFileName(const std::string& name);

/* The longest BookFileName, in bytes, for which every file the engine
   writes beside the book, temporary ones included, has a name of at most
   255 bytes. */
size_t MaxBookFileName();

}  // namespace pub

#endif /* QV_PUBLISHER_VALIDATE_H */
