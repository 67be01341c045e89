/*
** Page furniture: what a site puts around the text of every page (its
** navigation, hidden parts, the permalink signs of headings, the header,
** footer and previous/next bars repeated on each page), which a book
** leaves out of its content and its table of contents.
*/
#ifndef QV_PUBLISHER_FURNITURE_H
#define QV_PUBLISHER_FURNITURE_H

#include <gumbo.h>

#include "publisher/book.h"

namespace pub {

/* The kinds of furniture, each counted on its own in the log. */
enum FurnitureKind {
  kNavigation, /* <nav>, role="navigation" */
  kHidden,     /* hidden, aria-hidden="true" */
  kSelfLink,   /* a heading's link to itself or its section */
  kRepeated,   /* a block repeated in most documents of the book */
  kFurnitureKinds
};

/* What the log calls each kind, with "(s)" for the count before it. */
extern const char* const kFurnitureNames[kFurnitureKinds];

/* Candidate blocks lie at most this many levels below <body>: a site's
   header, footer, sidebar and bars sit near the top of the tree. */
constexpr int kBlockDepth = 4;

/* kNavigation or kHidden when element el is furniture by its own markup,
   else -1. */
int MarkedFurniture(const GumboElement* el);

/* True for a heading's self-link: an <a> inside an h1-h6 whose href is
   "#id", id being that of the heading or of an element holding it (its
   section). */
bool IsSelfLink(const GumboNode* a);

/* True when the text of link a is a mark (such as "¶", "#" or "§") rather
   than words: such a self-link goes with its text, one with words is
   unwrapped and its words stay. */
bool IsMarkLink(const GumboNode* a);

/* True for the elements that may be repeated blocks (block containers and
   paragraphs; not headings, list items or table parts). */
bool IsBlockCandidate(const GumboElement* el);

/* Fingerprints block n (found in a source whose candidate blocks are
   blocks) for the search across documents. */
Block FingerprintBlock(const GumboNode* n, int parent);

/* The search across documents, run once every source is scanned: marks in
   each source the outermost blocks that repeat, near-identically, in most
   documents (SourceDoc::furniture), and forgets the headings, anchors and
   images found inside them. A block repeats when most documents hold one
   with the same text and link targets, or, for a bar of links, the same
   structure of blocks with link words that recur across documents. */
void FindRepeatedBlocks(Book* book);

}  // namespace pub

#endif /* QV_PUBLISHER_FURNITURE_H */
