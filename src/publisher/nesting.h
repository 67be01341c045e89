/*
** A cheap pre-scan of an HTML source's tag nesting, run before the parser
** sees the document: the parser's cost and stack grow with nesting depth.
*/
#ifndef QV_PUBLISHER_NESTING_H
#define QV_PUBLISHER_NESTING_H

#include <string>

namespace pub {

/* The deepest element nesting a source may have; deeper ones are refused. */
constexpr int kMaxNesting = 1000;

/*
** Estimates how deeply the elements of html (UTF-8) nest, in one pass and
** without building a tree: start tags open elements, end tags close back to
** the matching open one, void and self-closed foreign elements open none,
** and the end tags that HTML leaves implied (p, li, dt, dd, table cells and
** rows, options, headings, nested links) are applied as a parser applies
** them. The estimate is not below what the parser builds but for the few
** elements it inserts on its own. Stops early, returning a value above
** limit, as soon as the nesting exceeds limit.
*/
int EstimateNesting(const std::string& html, int limit = kMaxNesting);

}  // namespace pub

#endif /* QV_PUBLISHER_NESTING_H */
