/*
** ISO 639 language codes and names, from Debian's iso-codes data turned
** into a table when the engine is built (languages_gen.cpp): the program
** needs no data file at run time; and language tags, checked against them.
*/
#ifndef QV_PUBLISHER_LANGUAGES_H
#define QV_PUBLISHER_LANGUAGES_H

#include <string>

namespace pub {

/* True when code, in any case, is an ISO 639 code: a two-letter ISO 639-1
   code, a three-letter ISO 639-3 or ISO 639-2 code (bibliographic and
   collective codes too) or one of the range qaa-qtz kept for local use. */
bool IsIso639Code(const std::string& code);

/* The code of the language whose English name ISO 639 gives as name, in
   any case ("english" -> "en"): the two-letter code where there is one,
   else the three-letter one; "" when no language has that name. */
std::string Iso639CodeFor(const std::string& name);

/* True for a well-formed language tag: language[-script][-region]
   [-variant]*[-extension]*[-privateuse], a private-use tag "x-...", or one
   of the grandfathered tags. Syntax only, without regard to case. */
bool IsWellFormedLanguageTag(const std::string& tag);

/* True for a well-formed language tag (IsWellFormedLanguageTag) whose
   primary language subtag is an ISO 639 code (IsIso639Code): "english" and
   private-use tags are well formed but name no language. */
bool IsLanguageTag(const std::string& tag);

/* The tag that the user who wrote tag probably meant, "" for no guess:
   the code of a language named so ("English" -> "en"), or the tag with
   '_' written as '-' ("en_US" -> "en-US") when that is one. */
std::string LikelyLanguageTag(const std::string& tag);

}  // namespace pub

#endif /* QV_PUBLISHER_LANGUAGES_H */
