/*
** The one parse of a source's HTML: gumbo's tree built in an arena whose
** byte budget grows with the source's size, its depth checked on the tree
** itself, and a source refused when either limit is spent.
*/
#ifndef QV_PUBLISHER_PARSE_H
#define QV_PUBLISHER_PARSE_H

#include <gumbo.h>
#include <stddef.h>

#include <memory>
#include <string>
#include <string_view>

namespace pub {

/* The memory the parser may allocate for a source: kParseBytesPerByte bytes
   a byte of source, plus kParseBytesBase. Real pages take 3 to 22 a byte
   (highlighted source listings the most); the densest markup the pre-scan
   accepts (2 MB of "<p>y", "<li>y" or "<td>y") takes 71 to 88. */
constexpr size_t kParseBytesPerByte = 128;
constexpr size_t kParseBytesBase = 16u << 20;

/* The parser's budget for a source of size bytes. */
size_t ParseBudget(size_t size);

/* A parsed source: gumbo's tree, which lives in an arena freed at once with
   this object (nothing else frees it: gumbo_destroy_output is not called),
   or the reason the source was refused. */
class ParsedHtml {
 public:
  struct Arena;

  ParsedHtml();
  ParsedHtml(ParsedHtml&&) noexcept;
  ParsedHtml& operator=(ParsedHtml&&) noexcept;
  ~ParsedHtml();

  /* The tree; null when the source was refused. */
  const GumboOutput* output() const { return output_; }
  GumboOutput* output() { return output_; }

  /* Why the source was refused, as the end of a sentence that starts with
   * its name ("nests elements more than ..."); "" when it was parsed. */
  const std::string& problem() const { return problem_; }

  /* The bytes the parser allocated (its arena's use). */
  size_t allocated() const;

 private:
  friend ParsedHtml ParseHtml(std::string_view html, size_t budget);
  std::unique_ptr<Arena> arena_;
  GumboOutput* output_ = nullptr;
  std::string problem_;
};

/* Parses html (UTF-8) with the engine's options (no error records) in an
   arena of budget bytes. Refuses the source, with the tree freed, when the
   parser would allocate more than the budget, when the tree nests deeper
   than kMaxNesting (html and body counted), or when the parser stops on an
   internal check of its own (some misnestings of tables, select, svg and
   math). Throws std::bad_alloc when the system has no memory for the arena. */
ParsedHtml ParseHtml(std::string_view html, size_t budget);
inline ParsedHtml ParseHtml(std::string_view html) {
  return ParseHtml(html, ParseBudget(html.size()));
}

/* The depth of the tree under root, root counted (elements and templates
   only), found without recursion; stops at limit + 1 once it is passed. */
int TreeDepth(const GumboNode* root, int limit);

}  // namespace pub

#endif /* QV_PUBLISHER_PARSE_H */
