/*
** ISBNs: the digits of one as the user wrote it, and its check.
*/
#ifndef QV_PUBLISHER_ISBN_H
#define QV_PUBLISHER_ISBN_H

#include <string>

namespace pub {

/* The characters of an ISBN without its separators (hyphens and blanks),
   a lower-case x as 'X'. */
std::string IsbnDigits(const std::string& isbn);

/* True for an ISBN-10 or ISBN-13 whose check digit is right; hyphens and
   blanks may separate the digits, an ISBN-10 may end in 'X'. On failure
   *error (when not null) says what is wrong. */
bool IsValidIsbn(const std::string& isbn, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_ISBN_H */
