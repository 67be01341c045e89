/*
** The CSS properties that reading systems know: the table the filter
** keeps declarations by, so that nothing but real CSS reaches a book.
*/
#ifndef QV_PUBLISHER_CSSPROPERTIES_H
#define QV_PUBLISHER_CSSPROPERTIES_H

#include <string_view>

namespace pub::css {

/* Whether name (lower case) is a property of CSS 2.1 or of a CSS module
   in common use, or one with the -webkit-, -epub-, -moz-, -ms- or -o-
   prefix of such a property or of a prefixed-only one that reading
   systems honour. Custom properties ("--x") are not in the table. */
bool KnownProperty(std::string_view name);

/* name without its vendor prefix (-webkit-, -epub-, -moz-, -ms-, -o-),
   name itself when it has none. */
std::string_view WithoutVendorPrefix(std::string_view name);

/* Whether name (lower case) is a descriptor of @font-face. */
bool KnownFontDescriptor(std::string_view name);

}  // namespace pub::css

#endif /* QV_PUBLISHER_CSSPROPERTIES_H */
