/*
** SVG images made safe for a book: parsed as XML, with scripts, event
** handlers, embedded foreign content and outside references removed.
*/
#ifndef QV_PUBLISHER_SVG_H
#define QV_PUBLISHER_SVG_H

#include <string>
#include <vector>

namespace pub {

/*
** Parses data as an SVG document and writes to *out the same image without
** what a book must not carry: script elements, event handler attributes
** (on...), foreignObject elements, and references to anything outside the
** image (href and xlink:href that are not "#fragment", url() in style
** that is not url(#...), processing instructions such as style sheet
** links). *removed gets one line per kind of thing removed ("2 script
** element(s)"). False, with *why set, when data is not a well-formed SVG
** document (root svg in the SVG namespace) or declares XML entities.
*/
bool SanitizeSvg(const std::string& data, std::string* out, std::vector<std::string>* removed,
                 std::string* why);

}  // namespace pub

#endif /* QV_PUBLISHER_SVG_H */
