/*
** The book's one stylesheet, from the project's Zoom and UnderlineLinks and
** the classes the HTML clean-up uses for presentational markup.
*/
#ifndef QV_PUBLISHER_CSS_H
#define QV_PUBLISHER_CSS_H

#include <string>

namespace pub {

/* The stylesheet text, linked before the sources' own sheets: its
   defaults (relative sizes, paragraph spacing, the presentational classes)
   give way to any rule of theirs, its switches are important declarations
   that win over them. zoom: 0 small print (fixed point sizes, 10pt body),
   1 large print (fixed point sizes, 14pt body), anything else both: every
   size relative (em, %) to the reader's own default, so that the reading
   system's zoom scales the whole book (the defaults, nothing forced).
   underline_links chooses whether links are underlined. */
std::string BookStylesheet(int zoom, bool underline_links);

/* True when the engine itself may write class name: the lower-case name
   of an element the conversion writes (it marks an element written as
   another with its former name, and its rules' classes are such names) or
   a class of the stylesheet above. Sources' classes that are one are
   renamed (stylesheets.h). */
bool IsEngineClass(const std::string& name);

}  // namespace pub

#endif /* QV_PUBLISHER_CSS_H */
