/*
** Identifiers: the book's own (a content-derived UUID or the ISBN, and its
** reproducible modification time) and its anchors' (ids made valid XML names).
*/
#ifndef QV_PUBLISHER_IDS_H
#define QV_PUBLISHER_IDS_H

#include <string>

#include "publisher/book.h"
#include "publisher/support/isbn.h" /* IsbnDigits, for the book's identifier */

namespace pub {

/* A name-based (SHA-1, version 5) UUID over the project's metadata, the
   sources' texts and the images' bytes, as "urn:uuid:...". */
std::string ContentUuid(const Book& book, const std::string& language);

/* The modification time of the book: SOURCE_DATE_EPOCH when it is set to
   up to 15 decimal digits, else the newest modification time of its
   inputs, as CCYY-MM-DDThh:mm:ssZ. Times after 9999-12-31T23:59:59Z are
   clamped to it (and times before year 1 to 0001-01-01T00:00:00Z), so the
   year always has four digits. */
std::string ModifiedTime(const Book& book);

/* Turns an id or fragment into a valid XML name without colons; the same
   input always gives the same name. "" stays "". */
std::string SanitizeId(const std::string& raw);

}  // namespace pub

#endif /* QV_PUBLISHER_IDS_H */
