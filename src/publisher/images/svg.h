/*
** SVG images made safe for a book: parsed as XML and kept by an allow-list
** of SVG elements and attributes, with every reference to outside the
** image removed; and the attribute-count pre-scan that bounds what the
** parsers spend on a tag.
*/
#ifndef QV_PUBLISHER_SVG_H
#define QV_PUBLISHER_SVG_H

#include <libxml/tree.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "publisher/intake/nesting.h"

namespace pub {

/* kMaxAttributes, the most attributes one tag may have: nesting.h. */

/*
** The largest number of attributes that any tag of text (HTML or XML) can
** have as a parser reads it, found in one pass without parsing: every '<'
** that may open a start or end tag is followed through the tag states of
** the HTML tokenizer (which read every well-formed XML tag the same way),
** all at once, so the count is an upper bound whatever the context the
** '<' stands in (text, comment, script, attribute value). The start tags
** html and body count as one tag each, their attributes added up: an HTML
** parser merges them all into one element, checking each against those
** it has. Stops early, returning a value above limit, once a tag has more
** than limit.
*/
int MostAttributes(std::string_view text, int limit = kMaxAttributes);

/*
** Parses data as an SVG document and writes to *out the image a book may
** carry: only elements in the SVG namespace whose names SVG defines
** (never script, handler or foreignObject), each with only the attributes
** SVG defines for drawing (core, presentation, geometry, filter,
** animation and link attributes); links (href, xlink:href) only to
** fragments of the image; no value that, read as CSS (escapes decoded,
** case folded), reaches outside the image (a url() that is not
** url(#...), @import, image-set(), javascript:); no <style> that does; no
** animation of a link or of an attribute that is not kept; no processing
** instruction, comment or foreign namespace declaration. *removed gets
** one line per kind of thing removed ("2 script element(s)"). False, with
** *why set, when data is not a well-formed SVG document (root svg in the
** SVG namespace), declares XML entities or attribute defaults, or (found
** before parsing) has a tag with more than kMaxAttributes attributes or
** more than 256 namespace declarations.
*/
bool SanitizeSvg(const std::string& data, std::string* out, std::vector<std::string>* removed,
                 std::string* why);

/* Renames the ids under root (an image SanitizeSvg wrote) that reserved
   or *taken already holds, each to a fresh XML name, with the references
   to them inside the image; adds every id the image ends with to *taken.
   For an image written inside a document whose ids it must not repeat. */
void MakeSvgIdsUnique(xmlNodePtr root, const std::set<std::string>& reserved,
                      std::set<std::string>* taken);

}  // namespace pub

#endif /* QV_PUBLISHER_SVG_H */
