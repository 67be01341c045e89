/*
** ISO 639 language codes and names, from Debian's iso-codes data turned
** into a table when the engine is built (languages_gen.cpp): the program
** needs no data file at run time.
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

}  // namespace pub

#endif /* QV_PUBLISHER_LANGUAGES_H */
