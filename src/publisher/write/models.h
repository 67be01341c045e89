/*
** Content models: the written libxml2 tree of a content document made to
** fit its target, HTML5 placement for EPUB, the OEB 1.2 document models.
*/
#ifndef QV_PUBLISHER_MODELS_H
#define QV_PUBLISHER_MODELS_H

#include <unordered_set>

struct _xmlNode;

namespace pub {

/* Whether n is a text node of white space only (IsSpace). */
bool BlankText(_xmlNode* n);

/* Whether a written element holds nothing a reader sees or a link reaches:
   no element, no text but white space, no id. */
bool EmptyBox(_xmlNode* n);

/* A definition list holds groups of dt followed by dd. In EPUB a leading
   dd moves out before the list and a trailing dt after it, as a div, and
   a list left with no item and no id goes (freed: dl is not valid after
   that); a leading dd that is one of wrappers (made for stray content)
   becomes a plain div, others keep "dd" as their class. The OEB DTD wants
   an item in every list, so there (oeb) an empty dt goes before a leading
   dd and an empty dd after a trailing dt, in dl's document and namespace. */
void FixDefList(_xmlNode* dl, bool oeb, const std::unordered_set<_xmlNode*>& wrappers);

/* Keeps the HTML5 elements below body (an EPUB document's) valid where
   they stand: those the content models do not allow there (a header in a
   header, a second main or one in a sectioning element, a time holding
   elements, a summary or figcaption out of place, a details in a link) are
   written as a div (a span for time) whose class keeps what they were; a
   details without a summary becomes a div rather than get an empty one. */
void FixHtml5(_xmlNode* body);

/* The OEB 1.2 content models that HTML does not have, below n: lists,
   tables and their parts that hold no child element go (a table's caption
   stays as a p of class "caption"), a tfoot comes before the tbody, and a
   table without a tbody has its thead and tfoot written as tbody. */
void FixOebModels(_xmlNode* n);

}  // namespace pub

#endif /* QV_PUBLISHER_MODELS_H */
