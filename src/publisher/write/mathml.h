/*
** Formulas in a book: the MathML elements and attributes an EPUB keeps
** (presentation markup by an allow-list), and how the visual copy that
** formula renderers put beside the MathML is told apart.
*/
#ifndef QV_PUBLISHER_MATHML_H
#define QV_PUBLISHER_MATHML_H

#include <gumbo.h>
#include <libxml/tree.h>

#include <string>

namespace pub {

constexpr const char* kMathmlNs = "http://www.w3.org/1998/Math/MathML";

/* The lower-case name of element el as the source wrote it ("" when the
   parser made it up without a tag). */
std::string ElementName(const GumboElement* el);

/* True for the presentation elements written in an EPUB (math, mrow, mi,
   ..., semantics, annotation); annotation-xml and every other name are
   left out with their content. */
bool IsKeptMathmlElement(const std::string& name);

/* True for the token elements, whose content is text. */
bool IsMathmlToken(const std::string& name);

/* True when attribute name (without a namespace) with value may stand on a
   MathML element: a presentation attribute with a value of its kind where
   the kind is a list of words. class, id and style are not among them:
   the conversion writes those as for every element. */
bool IsKeptMathmlAttr(const std::string& name, const std::string& value);

/* True for the element of a formula's visual copy beside its MathML:
   aria-hidden="true" (KaTeX's katex-html, MathJax's mjx-math and nobr),
   or MathJax's preview. */
bool IsFormulaVisualCopy(const GumboElement* el);

/* True for the HTML wrapper of a formula's MathML, which the renderers'
   style sheets clip away (KaTeX's katex-mathml, MathJax's
   MJX_Assistive_MathML); the book keeps the MathML without it. */
bool IsMathmlWrapper(const GumboElement* el);

/* Makes the MathML written below math (all in one namespace, text only
   where it is allowed) fit MathML's content models, keeping every text:
   markup in a token becomes its text, an element with a fixed number of
   arguments gets empty rows for those missing and its extra arguments in
   one row, table parts out of their table become rows, and stray cells
   are put into rows of their table. */
void RepairMathml(xmlNodePtr math);

/* Whether the MathML below n shows any text once written: text inside
   the elements an EPUB keeps, annotations aside. A formula without such
   text keeps its visual copy. */
bool HasKeptText(const GumboNode* n, int depth);

/* The text a formula is written as where a book cannot hold MathML: its
   TeX annotation, else its alttext, else the text of its tokens. */
std::string FormulaText(const GumboNode* math, int depth);

}  // namespace pub

#endif /* QV_PUBLISHER_MATHML_H */
