/*
** Page furniture: what a site puts around the text of every page (its
** navigation, hidden parts, the permalink signs of headings, the header,
** footer and previous/next bars repeated on each page), which a book
** leaves out of its content and its table of contents.
*/
#ifndef QV_PUBLISHER_FURNITURE_H
#define QV_PUBLISHER_FURNITURE_H

#include <gumbo.h>

#include <map>
#include <set>
#include <string>

#include "publisher/book.h"

namespace pub {

/* The kinds of furniture, each counted on its own in the log. */
enum FurnitureKind {
  kNavigation, /* <nav>, role="navigation", when it is a list of links */
  kHidden,     /* the hidden attribute (not hidden="until-found") */
  kSelfLink,   /* a heading's link to itself or its section */
  kRepeated,   /* a block repeated in most documents of the book */
  kNavBar,     /* a bar of links to the previous, next, up, home or contents documents */
  kFurnitureKinds
};

/* What the log calls each kind, with "(s)" for the count before it. */
extern const char* const kFurnitureNames[kFurnitureKinds];

/* Candidate blocks lie at most this many levels below <body>: a site's
   header, footer, sidebar and bars sit near the top of the tree. */
constexpr int kBlockDepth = 4;

/* Navigation bars by the role of their links lie at most this deep: the
   node headers of a single page's nested sections. */
constexpr int kBarDepth = 12;

/* True when text (UTF-8) is a sign rather than words: at most eight
   characters, every one punctuation or a symbol (Unicode's general
   categories P and S, such as "¶", "#", "§", "🔗", "∞"), blanks, joiners,
   variation selectors and private-use icons aside. A letter or a number of
   any script ("序章", "Ⅳ", "1") makes it words. Empty text is a sign. */
bool IsSignText(const std::string& text);

/* The letters and numbers of any script in text (UTF-8): what tells
   content from signs and blanks. */
size_t WordChars(const std::string& text);

/* kNavigation or kHidden when element el is furniture by its own markup,
   else -1. A <nav> or role="navigation" is navigation unless content_navs
   (the PageOutline of its page) holds its start offset: one whose prose is
   more than the rest of the page's text holds the page's content. Without
   content_navs every one is navigation. aria-hidden alone removes nothing:
   it marks the visual copy of a formula. */
int MarkedFurniture(const GumboElement* el, const std::set<unsigned>* content_navs = nullptr);

/* True for a heading's self-link: an <a> inside an h1-h6 whose href is
   "#id", id being its own, the heading's or that of an element holding it
   (its section). */
bool IsSelfLink(const GumboNode* a);

/* True when the text of self-link a is a sign (IsSignText) and its heading
   has text besides it: such a self-link goes with its text, one with words
   is unwrapped and its words stay. */
bool IsMarkLink(const GumboNode* a);

/* True for the elements that may be repeated blocks (block containers and
   paragraphs; not headings, list items or table parts). */
bool IsBlockCandidate(const GumboElement* el);

/* What the scan learns of a page before its blocks: where its main content
   is and how much content is left without its marked furniture. */
struct PageOutline {
  /* The lowest element holding every heading outside the page's wrappers
     (nav, aside, dialogs, and header, footer and their roles outside an
     article, section or main); for a single heading, the first of its ancestors
     holding half of the page's text outside them. Null without headings,
     when the whole page is main content. */
  const GumboNode* main = nullptr;
  size_t content = 0; /* letters, digits and images outside marked furniture */
  bool keep = false;  /* leaving out marked furniture would empty the page */
  /* The start offsets of the navigation elements that are the page's
     content: their letters and digits outside links and headings are more
     than the page holds outside every navigation element. */
  std::set<unsigned> content_navs;
  /* the source the page's rel="up" names (set by the scan), -1 for none */
  int up = -1;
};
PageOutline OutlinePage(const GumboNode* body);

/* The bars of links written as inline content among the blocks of body
   (text and links between two rules, say "[ prev | next | top ]"): each
   run of inline nodes between two blocks that is a navigation bar by the
   role of its links (see FindRepeatedBlocks) goes into *bars, its first
   element's offset with true and the other nodes' (with the rules
   around it) with false. Runs whose leaving
   out would empty the page are kept. */
void FindInlineBars(const Book& book, int doc, const GumboNode* body, const PageOutline& page,
                    std::map<unsigned, bool>* bars);

/* Fingerprints block n of source doc, inside candidate block parent, for
   the search across documents; page is the outline of its page. */
Block FingerprintBlock(const Book& book, int doc, const GumboNode* n, int parent,
                       const PageOutline& page);

/* The search across documents, run once every source is scanned: marks in
   each source the outermost blocks that are furniture by repetition
   (SourceDoc::furniture), and forgets the headings, anchors and images
   found inside them. A block goes when it lies outside the page's main
   content and most documents hold one with the same text and the same
   link targets (a block without a link or an image never goes for
   repeating), or when it is a navigation bar: most documents hold a block
   of its shape, and two thirds of its links lead to other documents of
   the book, by their role. Outside the main content every such link has
   one (previous, next, up, home, contents); inside it only a relative one:
   the same label leading to different documents from different pages,
   here to the next document or an earlier one. A block goes too, in any
   document, when it is a bar by the role of its own links: two of them
   lead to other documents by their role (the document before or after it
   in reading order, the first one, the one its rel="up" names) or say it
   with rel or accesskey; two say their role (rel, accesskey, a label such
   as "Next", "Up" or an arrow) or the words beside them do; two thirds of
   those that leave the page have a role (half when three say it), its
   links to places on the page counting half; beside its links it
   holds only words of navigation ("Next:", "|") or, in cells of their
   own, a caption of at most 40 words; and no heading. Those go as
   navigation bars (SourceDoc::nav_bars), the others as repeated blocks.
   And a block with two links or more outside the main content whose
   text, but the labels of links that say their role, most documents hold
   (a site's menu with its previous and next links). A page whose content
   would all go keeps it all. */
void FindRepeatedBlocks(std::vector<SourceDoc>* docs);

}  // namespace pub

#endif /* QV_PUBLISHER_FURNITURE_H */
