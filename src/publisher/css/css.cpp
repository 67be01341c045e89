/*
** The book's stylesheet: readable defaults and the rules for the clean-up's
** presentational classes, which the sources' sheets override, then text
** sizing by Zoom and link decoration by UnderlineLinks, which win.
*/
#include "publisher/css/css.h"

#include <gumbo.h>
#include <string.h>

#include "publisher/css/classes.h"
#include "publisher/intake/elements.h"
#include "publisher/support/text.h"

namespace pub {
namespace {

/* Sizes of body text and h1-h6 for each zoom setting. */
struct Sizing {
  const char* body;
  const char* h[6];
};

const Sizing kSmall = {"10pt", {"16pt", "14pt", "12pt", "11pt", "10pt", "9pt"}};
const Sizing kLarge = {"14pt", {"22pt", "19pt", "17pt", "15pt", "14pt", "13pt"}};
const Sizing kBoth = {"100%", {"1.6em", "1.4em", "1.2em", "1.1em", "1em", "0.9em"}};

/* The title page the engine writes: its lines centred, the title large,
   the small print small. */
std::string TitlePageRules() {
  const std::string page = std::string(".") + kTitlePageClass, dot = ".";
  return page + " { text-align: center; margin-top: 4em; }\n" + page +
         " h1 { font-size: 2em; margin: 0 0 1.5em 0; }\n" + dot + kAuthorClass +
         " { font-size: 1.3em; margin: 0 0 3em 0; }\n" + dot + kPublisherClass + ", " + dot +
         kDateClass + ", " + dot + kIsbnClass + " { font-size: 0.9em; margin: 0.3em 0; }\n";
}

/* body and h1-h6 sized by s, each declaration ending with end. */
std::string Sizes(const Sizing& s, const char* end) {
  std::string css = std::string("body { font-size: ") + s.body + end + "; }\n";
  for (int i = 0; i < 6; i++) {
    css += 'h';
    css += char('1' + i);
    css.append(" { font-size: ").append(s.h[i]).append(end).append("; }\n");
  }
  return css;
}

/* The defaults: a readable book for a source that brings no stylesheet
   (relative sizes, paragraph spacing) and the look of the classes that
   stand for presentational HTML the clean-up turned into CSS. Every rule
   is one a source's sheet, linked after, overrides with its own. */
std::string Defaults() {
  const std::string grid = std::string("table.") + kGridClass, dot = ".";
  return Sizes(kBoth, "") + "p { margin: 0.5em 0; }\n" + grid +
         " { border-collapse: collapse; }\n" + grid + " td, " + grid +
         " th { border: 1px solid; padding: 0.2em; }\n" + dot + kTypewriterClass +
         " { font-family: monospace; }\n" + dot + kCenterClass + " { text-align: center; }\n" +
         dot + kUnderlineClass + " { text-decoration: underline; }\n" + dot + kStrikeClass +
         " { text-decoration: line-through; }\n" + dot + kBigClass + " { font-size: 1.17em; }\n" +
         dot + kBoldClass + " { font-weight: bold; }\n" + dot + kItalicClass + ", " + dot +
         kEmphasisClass + " { font-style: italic; }\n" + dot + kNoBreakClass +
         " { white-space: nowrap; }\n" + dot + kMarkClass + " { background-color: yellow; }\n" +
         "img { max-width: 100%; }\n" + TitlePageRules();
}

}  // namespace

std::string BookStylesheet(int zoom, bool underline_links) {
  /* the switches: what the project asks for wins over the sources' sheets
     (important declarations come after every normal one in the cascade);
     Zoom both asks for nothing the defaults do not already give */
  std::string css = Defaults();
  if (zoom == 0 || zoom == 1) css += Sizes(zoom == 0 ? kSmall : kLarge, " !important");
  css += std::string("a { text-decoration: ") + (underline_links ? "underline" : "none") +
         " !important; }\n";
  return css;
}

bool IsEngineClass(const std::string& name) {
  if (name == kGridClass || name.compare(0, strlen(kEnginePrefix), kEnginePrefix) == 0) return true;
  if (name.empty() || name != Lower(name)) return false;
  GumboElement el{};
  el.tag = gumbo_tag_enum(name.c_str());
  el.tag_namespace = GUMBO_NAMESPACE_HTML;
  Kind kind = RuleOf(&el).kind;
  return el.tag != GUMBO_TAG_UNKNOWN && kind != kDrop && kind != kUnwrap;
}

}  // namespace pub
