/*
** The SVG sanitiser, on libxml2: the document is pre-scanned for tags no
** parser should be given, parsed without loading anything from outside (no
** DTD, no entities, no network), then rebuilt from what the allow-lists
** keep.
*/
#include "publisher/images/svg.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "publisher/support/text.h"
#include "publisher/support/xml.h"

namespace pub {

/* ---- the attribute pre-scan ---- */

namespace {

/* The tag states of the HTML tokenizer that matter for counting. */
enum TagState {
  kTagName,
  kBeforeAttr,
  kAttrName,
  kAfterAttr,
  kBeforeValue,
  kDoubleQuoted,
  kSingleQuoted,
  kUnquoted,
  kAfterQuoted,
  kSelfClosing,
  kTagStates,
  kTagEnd = -1
};

/* The state after c in state s; *starts is set when c begins an attribute. */
int StepTag(int s, char c, bool* starts) {
  bool ws = IsSpace(c);
  *starts = false;
  switch (s) {
    case kTagName:
      return ws ? kBeforeAttr : c == '/' ? kSelfClosing : c == '>' ? kTagEnd : kTagName;
    case kAttrName:
      return ws         ? kAfterAttr
             : c == '/' ? kSelfClosing
             : c == '>' ? kTagEnd
             : c == '=' ? kBeforeValue
                        : kAttrName;
    case kAfterAttr:
      if (c == '=') return kBeforeValue;
      [[fallthrough]];
    case kBeforeAttr:
    case kAfterQuoted:
    case kSelfClosing:
      /* after a quoted value or a stray '/', anything but these three
         begins the next attribute, as it does before one */
      if (ws) return s == kAfterAttr ? kAfterAttr : kBeforeAttr;
      if (c == '/') return kSelfClosing;
      if (c == '>') return kTagEnd;
      *starts = true;
      return kAttrName;
    case kBeforeValue:
      return ws          ? kBeforeValue
             : c == '"'  ? kDoubleQuoted
             : c == '\'' ? kSingleQuoted
             : c == '>'  ? kTagEnd
                         : kUnquoted;
    case kDoubleQuoted:
      return c == '"' ? kAfterQuoted : kDoubleQuoted;
    case kSingleQuoted:
      return c == '\'' ? kAfterQuoted : kSingleQuoted;
    default: /* kUnquoted */
      return ws ? kBeforeAttr : c == '>' ? kTagEnd : kUnquoted;
  }
}

/* Whether c may begin a tag name: an ASCII letter for HTML, also '_', ':'
   and any non-ASCII byte for XML. */
bool StartsTagName(char c) { return IsAlpha(c) || c == '_' || c == ':' || (c & 0x80); }

/* Whether s[i...] is the name html or body (any case) and where it ends:
   a parser adds the attributes of every such start tag to one element. */
bool MergingName(std::string_view s, size_t i) {
  for (const char* name : {"html", "body"}) {
    size_t n = strlen(name), k = 0;
    while (k < n && i + k < s.size() && (s[i + k] | 0x20) == name[k]) k++;
    if (k == n && (i + n == s.size() || IsSpace(s[i + n]) || s[i + n] == '/' || s[i + n] == '>'))
      return true;
  }
  return false;
}

/* The tags being read at one point of the text, grouped by state: tags in
   the same state go on alike, so each state keeps how many tags are in it
   and the most (or, for tags whose attributes a parser merges, the sum)
   of their attributes. */
struct TagSet {
  bool sum;
  long long tags[kTagStates] = {}, attrs[kTagStates] = {};
  long long done = 0; /* the most, or the sum, over the tags that ended */
  bool active = false;

  void Add(long long* to, long long a) const { *to = sum ? *to + a : std::max(*to, a); }
  void Start() {
    tags[kTagName] = sum ? tags[kTagName] + 1 : 1;
    active = true;
  }
  /* Reads c in every tag; returns whether an attribute began, the only
     step after which the figure can grow. */
  bool Step(char c) {
    long long nt[kTagStates] = {}, na[kTagStates] = {};
    bool grew = false;
    active = false;
    for (int k = 0; k < kTagStates; k++) {
      if (!tags[k]) continue;
      bool starts;
      int t = StepTag(k, c, &starts);
      long long a = attrs[k] + (starts ? (sum ? tags[k] : 1) : 0);
      grew |= starts;
      if (t == kTagEnd) {
        Add(&done, a);
        continue;
      }
      nt[t] += tags[k];
      Add(&na[t], a);
      active = true;
    }
    std::copy(nt, nt + kTagStates, tags);
    std::copy(na, na + kTagStates, attrs);
    return grew;
  }
  /* The figure so far, the tags still open counted as they stand. */
  long long Figure() const {
    long long f = done;
    for (int k = 0; k < kTagStates; k++)
      if (tags[k]) Add(&f, attrs[k]);
    return f;
  }
};

}  // namespace

int MostAttributes(std::string_view s, int limit) {
  TagSet each{false}, merged{true};
  bool end_tag = false;
  for (size_t i = 0; i < s.size(); i++) {
    if (!each.active && !merged.active && !end_tag) {
      size_t next = s.find('<', i);
      if (next == std::string_view::npos) break;
      i = next;
    }
    char c = s[i];
    bool grew = each.active && each.Step(c);
    grew = (merged.active && merged.Step(c)) || grew;
    if (grew && std::max(each.Figure(), merged.Figure()) > limit) return limit + 1;
    /* "</" then a name: an end tag, whose attributes the parsers read too */
    if (end_tag && c == '/' && i + 1 < s.size() && StartsTagName(s[i + 1])) each.Start();
    end_tag = c == '<';
    if (c == '<' && i + 1 < s.size() && StartsTagName(s[i + 1])) {
      each.Start();
      if (MergingName(s, i + 1)) merged.Start();
    }
  }
  return int(std::max(each.Figure(), merged.Figure()));
}

/* ---- reading values as CSS ---- */

namespace {

/* Decodes the CSS escape at s[i] ('\\') into *out (ASCII as itself, any
   other character as '?'); returns the position after it. */
size_t CssEscape(std::string_view s, size_t i, std::string* out) {
  i++;
  if (i >= s.size()) return i;
  if (s[i] == '\n' || s[i] == '\f') return i + 1; /* a line continued */
  if (s[i] == '\r') return i + 1 + (i + 1 < s.size() && s[i + 1] == '\n');
  if (HexValue(s[i]) < 0) {
    out->push_back(s[i] & 0x80 ? '?' : s[i]);
    return i + 1;
  }
  unsigned long v = 0;
  size_t end = std::min(s.size(), i + 6);
  for (; i < end && HexValue(s[i]) >= 0; i++) v = v * 16 + unsigned(HexValue(s[i]));
  if (i < s.size() && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')
    i += 2;
  else if (i < s.size() && IsSpace(s[i]))
    i++;
  out->push_back(v > 0 && v < 0x80 ? char(v) : '?');
  return i;
}

/* The CSS text as a reading system reads it, reduced for matching: escapes
   decoded, comments and white space removed, ASCII letters in lower case;
   strings keep their quotes. */
std::string ReadCss(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  char quote = 0;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (!quote && c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
      continue;
    }
    if (c == '\\') {
      i = CssEscape(s, i, &out);
      continue;
    }
    if (quote && (c == quote || c == '\n' || c == '\r' || c == '\f')) {
      quote = 0; /* a string ends at its quote, or (cut short) at a line end */
    } else if (!quote && (c == '"' || c == '\'')) {
      quote = c;
    }
    if (!IsSpace(c)) out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    i++;
  }
  return out;
}

/* Whether CSS text (a sheet, a declaration list or a property value)
   reaches outside the image: a url() or src() that is not a fragment of
   the image; @import, image() and image-set(), whose plain strings are
   addresses; attr(), which can make one of an attribute; a script
   address or an expression. */
bool CssReachesOut(std::string_view css) {
  std::string s = ReadCss(css);
  static const char* const kNever[] = {"@import",     "image(",    "image-set(", "attr(",
                                       "javascript:", "vbscript:", "expression("};
  for (const char* word : kNever)
    if (s.find(word) != std::string::npos) return true;
  for (const char* fn : {"url(", "src("}) {
    size_t len = strlen(fn);
    for (size_t at = s.find(fn); at != std::string::npos; at = s.find(fn, at + len)) {
      size_t v = at + len;
      if (v < s.size() && (s[v] == '"' || s[v] == '\'')) v++;
      if (v >= s.size() || s[v] != '#') return true;
    }
  }
  return false;
}

/* Whether a link value leads to a fragment of the image itself, read as a
   URL parser reads it (spaces and controls at either end, tabs and line
   ends anywhere, ignored). */
bool IsFragmentLink(std::string_view v) {
  for (char c : v) {
    if (static_cast<unsigned char>(c) <= ' ') continue;
    return c == '#';
  }
  return false;
}

/* ---- the allow-lists ---- */

constexpr const char* kSvgNs = "http://www.w3.org/2000/svg";
constexpr const char* kXlinkNs = "http://www.w3.org/1999/xlink";

/* The SVG elements a book image may hold: those of SVG 1.1, which EPUB
   validates, but script, handler and foreignObject, which run scripts or
   embed HTML. */
const char kElements[] =
    "a altGlyph altGlyphDef altGlyphItem animate animateColor animateMotion "
    "animateTransform circle clipPath color-profile cursor defs desc ellipse feBlend "
    "feColorMatrix feComponentTransfer feComposite feConvolveMatrix feDiffuseLighting "
    "feDisplacementMap feDistantLight feFlood feFuncA feFuncB feFuncG feFuncR "
    "feGaussianBlur feImage feMerge feMergeNode feMorphology feOffset fePointLight "
    "feSpecularLighting feSpotLight feTile feTurbulence filter font font-face "
    "font-face-format font-face-name font-face-src font-face-uri g glyph glyphRef hkern "
    "image line linearGradient marker mask metadata missing-glyph mpath path pattern "
    "polygon polyline radialGradient rect set stop style svg switch symbol text textPath "
    "title tref tspan use view vkern ";

/* The attributes without a namespace a book image may keep: core,
   conditional, presentation, geometry, gradient, pattern, marker, text,
   filter, animation, font and link attributes of SVG 1.1 (with SVG 2's
   href and lang, which EPUB takes too). Event handlers, ping, xml:base
   and everything else are left out. */
const char kAttributes[] =
    /* core, style, conditions */
    "id lang class style tabindex requiredFeatures requiredExtensions systemLanguage "
    "externalResourcesRequired version baseProfile zoomAndPan contentScriptType "
    "contentStyleType media title type "
    /* presentation */
    "alignment-baseline baseline-shift clip clip-path clip-rule color color-interpolation "
    "color-interpolation-filters color-profile color-rendering cursor direction display "
    "dominant-baseline enable-background fill fill-opacity fill-rule filter flood-color "
    "flood-opacity font font-family font-size font-size-adjust font-stretch font-style "
    "font-variant font-weight glyph-orientation-horizontal glyph-orientation-vertical "
    "image-rendering kerning letter-spacing lighting-color marker marker-end marker-mid "
    "marker-start mask opacity overflow pointer-events shape-rendering stop-color "
    "stop-opacity stroke stroke-dasharray stroke-dashoffset stroke-linecap "
    "stroke-linejoin stroke-miterlimit stroke-opacity stroke-width text-anchor "
    "text-decoration text-rendering unicode-bidi visibility word-spacing writing-mode "
    /* geometry and coordinate systems */
    "x y x1 y1 x2 y2 cx cy r rx ry fx fy width height d points pathLength transform "
    "viewBox preserveAspectRatio viewTarget "
    /* gradients, patterns, clips, masks, markers */
    "gradientUnits gradientTransform spreadMethod offset patternUnits patternContentUnits "
    "patternTransform clipPathUnits maskUnits maskContentUnits markerUnits markerWidth "
    "markerHeight refX refY orient "
    /* text */
    "dx dy rotate textLength lengthAdjust startOffset method spacing path glyphRef format "
    /* filters */
    "filterUnits primitiveUnits filterRes in in2 result stdDeviation mode values operator "
    "k1 k2 k3 k4 order kernelMatrix divisor bias targetX targetY edgeMode "
    "kernelUnitLength preserveAlpha surfaceScale diffuseConstant specularConstant "
    "specularExponent azimuth elevation pointsAtX pointsAtY pointsAtZ limitingConeAngle "
    "scale xChannelSelector yChannelSelector baseFrequency numOctaves seed stitchTiles "
    "tableValues slope intercept amplitude exponent radius "
    /* animation */
    "attributeName attributeType begin dur end min max restart repeatCount repeatDur "
    "calcMode keyTimes keySplines from to by additive accumulate keyPoints origin "
    /* fonts */
    "horiz-origin-x horiz-origin-y horiz-adv-x vert-origin-x vert-origin-y vert-adv-y "
    "unicode glyph-name orientation arabic-form u1 u2 g1 g2 k units-per-em stemv stemh "
    "slope cap-height x-height accent-height ascent descent widths bbox ideographic "
    "alphabetic mathematical hanging v-ideographic v-alphabetic v-mathematical v-hanging "
    "underline-position underline-thickness strikethrough-position "
    "strikethrough-thickness overline-position overline-thickness panose-1 unicode-range "
    "name rendering-intent local "
    /* links, to fragments of the image only */
    "href target ";

/* The xlink attributes a book image may keep. */
const char kXlinkAttributes[] = "href title type role arcrole show actuate ";

/* The xml: attributes a book image may keep (xml:base is not one). */
const char kXmlAttributes[] = "lang space ";

/* Animation elements, which can set any attribute of another element. */
const char kAnimations[] = "animate animateColor animateMotion animateTransform set ";

using NameSet = std::unordered_set<std::string_view>;

/* The names of a list of blank-separated words. */
NameSet SetOf(std::string_view words) {
  NameSet set;
  for (size_t at = 0, end; at < words.size(); at = end + 1) {
    end = words.find(' ', at);
    if (end == std::string_view::npos) end = words.size();
    if (end > at) set.insert(words.substr(at, end - at));
  }
  return set;
}

bool In(const NameSet& set, const xmlChar* name) {
  return set.count(reinterpret_cast<const char*>(name)) > 0;
}

bool NsIs(const xmlNs* ns, const char* href) {
  return ns && ns->href && strcmp(reinterpret_cast<const char*>(ns->href), href) == 0;
}

/* ---- the cleaning ---- */

/* What was removed, counted per kind; the names of what the allow-lists
   left out, for the log. */
struct Removals {
  int scripts = 0, handlers = 0, foreign = 0, references = 0, instructions = 0, links = 0, ids = 0;
  int elements = 0, attributes = 0;
  std::set<std::string> element_names, attribute_names;
};

std::string QName(const xmlChar* prefix, const xmlChar* name) {
  std::string q = prefix ? reinterpret_cast<const char*>(prefix) + std::string(":") : "";
  return q + reinterpret_cast<const char*>(name);
}

/* The kinds of attribute the allow-lists know. */
enum AttrKind { kNotKept, kPlain, kLink };

/* The shape attributes SVG defines on a few elements only, with those
   elements: drawing programs leave some elsewhere (an ellipse with the d
   of the path it was drawn as), which EPUB refuses. */
const struct {
  const char* attributes;
  const char* elements;
} kShapeAttributes[] = {
    {"d ", "path glyph missing-glyph "},
    {"points ", "polygon polyline "},
    {"cx cy ", "circle ellipse radialGradient "},
    {"r ", "circle radialGradient "},
    {"rx ry ", "rect ellipse "},
    {"fx fy ", "radialGradient "},
    {"x1 y1 x2 y2 ", "line linearGradient "},
};

/* The elements SVG 1.1 gives link attributes (href and the xlink ones):
   drawing programs leave an xlink:href on a path it was cloned from,
   which EPUB refuses. target belongs to a alone. */
const char kLinkElements[] =
    "a altGlyph animate animateColor animateMotion animateTransform color-profile cursor "
    "feImage filter font-face-uri glyphRef image linearGradient mpath pattern "
    "radialGradient script set textPath tref use ";

/* Whether SVG defines attribute name (no namespace) on element el. */
bool DefinedOn(const xmlChar* name, const xmlChar* el) {
  static const std::vector<std::pair<NameSet, NameSet>> shapes = [] {
    std::vector<std::pair<NameSet, NameSet>> v;
    for (const auto& s : kShapeAttributes) v.emplace_back(SetOf(s.attributes), SetOf(s.elements));
    v.emplace_back(SetOf("href "), SetOf(kLinkElements));
    v.emplace_back(SetOf("target "), SetOf("a "));
    return v;
  }();
  for (const auto& [attributes, elements] : shapes)
    if (In(attributes, name)) return In(elements, el);
  return true;
}

AttrKind KindOf(xmlNodePtr n, xmlAttrPtr a) {
  static const NameSet plain = SetOf(kAttributes), xlink = SetOf(kXlinkAttributes),
                       xml = SetOf(kXmlAttributes), linking = SetOf(kLinkElements);
  bool link = !strcmp(reinterpret_cast<const char*>(a->name), "href");
  if (!a->ns)
    return In(plain, a->name) && DefinedOn(a->name, n->name) ? (link ? kLink : kPlain) : kNotKept;
  if (NsIs(a->ns, kXlinkNs))
    return In(xlink, a->name) && In(linking, n->name) ? (link ? kLink : kPlain) : kNotKept;
  if (NsIs(a->ns, reinterpret_cast<const char*>(XML_XML_NAMESPACE)))
    return In(xml, a->name) ? kPlain : kNotKept;
  return kNotKept;
}

/* Whether v is an XML name without colons, as an id must be (letters and
   '_' first, then also digits, '-' and '.'; any non-ASCII character). */
bool IsNcName(std::string_view v) {
  if (v.empty() || !(IsAlpha(v[0]) || v[0] == '_' || (v[0] & 0x80))) return false;
  for (char c : v)
    if (!(IsAlnum(c) || c == '_' || c == '-' || c == '.' || (c & 0x80))) return false;
  return true;
}

/* ---- ids made XML names ---- */

/* Id v as an XML name: each character a name cannot hold written '_', and
   a '_' before a first character that cannot begin one. */
std::string AsNcName(std::string_view v) {
  std::string out = !v.empty() && (IsAlpha(v[0]) || v[0] == '_' || (v[0] & 0x80)) ? "" : "_";
  for (char c : v) out.push_back(IsAlnum(c) || c == '-' || c == '.' || (c & 0x80) ? c : '_');
  return out;
}

using IdMap = std::unordered_map<std::string, std::string>;

bool IsIdAttr(const xmlAttr* a) {
  return !a->ns && !strcmp(reinterpret_cast<const char*>(a->name), "id");
}

/* Every id under n (n included) into *all; those that are no XML names,
   in document order, into *bad. */
void CollectIds(xmlNodePtr n, std::set<std::string>* all, std::vector<std::string>* bad) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttrPtr a = n->properties; a; a = a->next)
      if (IsIdAttr(a)) {
        std::string v = AttrValue(a);
        if (all->insert(v).second && !IsNcName(v)) bad->push_back(v);
      }
    CollectIds(n->children, all, bad);
  }
}

/* css with each url(#old) of an id renamed written url(#new). */
std::string RenameInCss(const std::string& css, const IdMap& names) {
  std::string out;
  size_t p = 0;
  for (size_t at = css.find("url("); at != std::string::npos; at = css.find("url(", at + 4)) {
    size_t v = at + 4;
    while (v < css.size() && IsSpace(css[v])) v++;
    char quote = v < css.size() && (css[v] == '"' || css[v] == '\'') ? css[v] : ')';
    if (quote != ')') v++;
    if (v >= css.size() || css[v] != '#') continue;
    size_t end = css.find(quote, v);
    if (end == std::string::npos) break;
    std::string id = css.substr(v + 1, end - v - 1);
    if (quote == ')') id = Trim(id);
    auto it = names.find(id);
    if (it == names.end()) continue;
    out.append(css, p, v + 1 - p);
    out += it->second;
    p = v + 1 + id.size();
  }
  return p == 0 ? css : out + css.substr(p);
}

/* Renames the ids under n (n included) by names, and the references to
   them: links "#old", url(#old) in attribute values and in <style>. */
void RenameIds(xmlNodePtr n, const IdMap& names) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    for (xmlAttrPtr a = n->properties; a; a = a->next) {
      std::string v = AttrValue(a), to;
      bool link = !strcmp(reinterpret_cast<const char*>(a->name), "href");
      auto it = names.end();
      if (IsIdAttr(a)) {
        it = names.find(v);
      } else if (link && !Trim(v).empty() && Trim(v)[0] == '#') {
        it = names.find(Trim(v).substr(1));
        if (it != names.end()) to = "#" + it->second;
      } else if (v.find("url(") != std::string::npos) {
        to = RenameInCss(v, names);
        if (to == v) continue;
        xmlSetNsProp(n, a->ns, a->name, BAD_CAST to.c_str());
        continue;
      }
      if (it == names.end()) continue;
      if (to.empty()) to = it->second;
      xmlSetNsProp(n, a->ns, a->name, BAD_CAST to.c_str());
    }
    if (!strcmp(reinterpret_cast<const char*>(n->name), "style")) {
      for (xmlNodePtr t = n->children; t; t = t->next)
        if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content) {
          std::string css = reinterpret_cast<const char*>(t->content);
          std::string to = RenameInCss(css, names);
          if (to != css) xmlNodeSetContentLen(t, BAD_CAST to.data(), int(to.size()));
        }
    }
    RenameIds(n->children, names);
  }
}

/* Gives every id of the image that is no XML name one that is (unique
   among the image's ids), its references following; returns how many. */
int MakeIdsNames(xmlNodePtr root) {
  std::set<std::string> all;
  std::vector<std::string> bad;
  CollectIds(root, &all, &bad);
  if (bad.empty()) return 0;
  IdMap names;
  for (const std::string& v : bad) {
    std::string base = AsNcName(v), name = base;
    for (int k = 2; all.count(name); k++) name = base + "_" + std::to_string(k);
    all.insert(name);
    names.emplace(v, name);
  }
  RenameIds(root, names);
  return int(names.size());
}

}  // namespace

void MakeSvgIdsUnique(xmlNodePtr root, const std::set<std::string>& reserved,
                      std::set<std::string>* taken) {
  std::set<std::string> all;
  std::vector<std::string> bad;
  CollectIds(root, &all, &bad);
  auto used = [&reserved, taken](const std::string& id) {
    return reserved.count(id) || taken->count(id);
  };
  IdMap names;
  for (const std::string& v : all) {
    if (!used(v)) continue;
    std::string name = v;
    for (int k = 2; used(name) || all.count(name); k++) name = v + "_" + std::to_string(k);
    taken->insert(name);
    names.emplace(v, name);
  }
  for (const std::string& v : all)
    if (!names.count(v)) taken->insert(v);
  if (!names.empty()) RenameIds(root, names);
}

namespace {

/* Whether a is one of the attributes that make a link: href, target and
   the xlink ones. */
bool LinkAttribute(xmlAttrPtr a) {
  return NsIs(a->ns, kXlinkNs) ||
         (!a->ns && (!strcmp(reinterpret_cast<const char*>(a->name), "href") ||
                     !strcmp(reinterpret_cast<const char*>(a->name), "target")));
}

/* Removes from n the attributes the allow-list does not keep and those
   whose values reach outside the image, in one pass over the list; from
   an anchor (an a made a g), its link attributes too. */
void CleanAttributes(xmlNodePtr n, Removals* r, bool anchor = false) {
  xmlAttrPtr* link = &n->properties;
  xmlAttrPtr prev = nullptr;
  while (xmlAttrPtr a = *link) {
    AttrKind kind = KindOf(n, a);
    bool drop = kind == kNotKept;
    if (anchor && LinkAttribute(a)) {
      drop = true; /* the link itself is counted once */
    } else if (drop && !a->ns &&
               Lower(reinterpret_cast<const char*>(a->name)).compare(0, 2, "on") == 0) {
      r->handlers++;
    } else if (drop) {
      r->attributes++;
      r->attribute_names.insert(QName(a->ns ? a->ns->prefix : nullptr, a->name));
    } else {
      std::string v = AttrValue(a);
      if (IsIdAttr(a) && !IsNcName(v)) {
        drop = true; /* MakeIdsNames renamed them all: never met */
      } else {
        drop = kind == kLink ? !IsFragmentLink(v) : CssReachesOut(v);
        if (drop) r->references++;
      }
    }
    if (!drop) {
      prev = a, link = &a->next;
      continue;
    }
    *link = a->next;
    if (a->next) a->next->prev = prev;
    a->next = a->prev = nullptr;
    xmlFreeProp(a);
  }
}

/* Removes n's namespace declarations other than SVG's and xlink's: kept
   elements and attributes use no other, and the addresses they name have
   no place in the image. */
void CleanNamespaces(xmlNodePtr n) {
  xmlNsPtr* link = &n->nsDef;
  while (xmlNsPtr ns = *link) {
    if (NsIs(ns, kSvgNs) || NsIs(ns, kXlinkNs)) {
      link = &ns->next;
      continue;
    }
    *link = ns->next;
    ns->next = nullptr;
    xmlFreeNs(ns);
  }
}

/* True when an animation element sets a link, or an attribute the image
   does not keep (an event handler among them): either could give the
   image a script or a remote target. */
bool AnimatesWhatIsNotKept(xmlNodePtr n) {
  static const NameSet plain = SetOf(kAttributes);
  std::string name = AttrAnyNs(n, "attributeName");
  size_t colon = name.rfind(':');
  if (colon != std::string::npos) name = name.substr(colon + 1);
  return name.empty() || name == "href" || !plain.count(name);
}

/* What becomes of an element child of a kept element. */
enum Verdict { kKeep, kScript, kForeign, kNotSvg, kReference };

Verdict Judge(xmlNodePtr k) {
  static const NameSet elements = SetOf(kElements), animations = SetOf(kAnimations);
  bool svg = NsIs(k->ns, kSvgNs);
  const char* name = reinterpret_cast<const char*>(k->name);
  if (!strcmp(name, "script") || !strcmp(name, "handler")) return kScript;
  if (svg && !strcmp(name, "foreignObject")) return kForeign;
  if (!svg || !In(elements, k->name)) return kNotSvg;
  if (In(animations, k->name) && strcmp(name, "animateMotion") != 0 && AnimatesWhatIsNotKept(k))
    return kReference;
  if (!strcmp(name, "style")) {
    if (CssReachesOut(TextContent(k))) return kReference;
  }
  return kKeep;
}

/* Removes what a book must not carry from n's subtree (libxml2 bounds its
   depth). */
void Clean(xmlNodePtr n, Removals* r) {
  for (xmlNodePtr k = n->children; k;) {
    xmlNodePtr next = k->next;
    bool drop = false;
    if (k->type == XML_PI_NODE) {
      drop = true;
      r->instructions++;
    } else if (k->type == XML_ELEMENT_NODE) {
      Verdict verdict = Judge(k);
      switch (verdict) {
        case kKeep:
          break;
        case kScript:
          r->scripts++;
          break;
        case kForeign:
          r->foreign++;
          break;
        case kNotSvg:
          r->elements++;
          r->element_names.insert(QName(k->ns ? k->ns->prefix : nullptr, k->name));
          break;
        case kReference:
          r->references++;
          break;
      }
      drop = verdict != kKeep;
    } else if (k->type == XML_CDATA_SECTION_NODE) {
      /* written as text, escaped: nothing in the image then reads as
         markup to a later parser */
      xmlNodePtr text = xmlNewDocText(k->doc, k->content);
      if (text) xmlReplaceNode(k, text);
      drop = text != nullptr;
    } else {
      /* text stays; comments and anything else go */
      drop = k->type != XML_TEXT_NODE;
    }
    if (drop) {
      xmlUnlinkNode(k);
      xmlFreeNode(k);
    } else if (k->type == XML_ELEMENT_NODE) {
      /* an image follows no link, and EPUB refuses one even to the image's
         own fragment: an a becomes the group it draws as */
      bool anchor = !strcmp(reinterpret_cast<const char*>(k->name), "a");
      if (anchor) {
        xmlNodeSetName(k, BAD_CAST "g");
        for (xmlAttrPtr at = k->properties; at; at = at->next)
          if (LinkAttribute(at)) {
            r->links++;
            break;
          }
      }
      CleanAttributes(k, r, anchor);
      Clean(k, r);
      CleanNamespaces(k); /* last: what was dropped below may have used them */
    }
    k = next;
  }
}

/* "3 attribute(s) ...: a, b, c" with at most a few names. */
std::string WithNames(int count, const char* what, const std::set<std::string>& names) {
  std::string line = std::to_string(count) + " " + what;
  int shown = 0;
  for (const std::string& name : names) {
    line += (shown ? ", " : ": ") + name;
    if (++shown == 6 && names.size() > 6) {
      line += ", ...";
      break;
    }
  }
  return line;
}

/* The most namespace declarations an image may make. A drawing program's
   makes about ten; at this bound a parse costs about twice what one
   without them does (measured: 8.5 s against 3.8 s for 8 million
   elements, 27 s at 1024). */
constexpr int kMaxNamespaces = 256;

/* The reason to refuse data before parsing it, "" for none. */
std::string PreScan(const std::string& data) {
  if (data.size() > size_t(INT32_MAX)) return "it is too large";
  if (MostAttributes(data) > kMaxAttributes)
    return "an element has more than " + std::to_string(kMaxAttributes) +
           " attributes; no real image has one";
  /* defaults declared for attributes would be added to every element of
     that name, beyond what a tag shows */
  if (data.find("<!ATTLIST") != std::string::npos) return "it declares attribute defaults";
  /* libxml2 looks every element's namespace up through all declarations
     in scope: bound them all (each declaration spells "xmlns") */
  int declarations = 0;
  for (size_t at = data.find("xmlns"); at != std::string::npos; at = data.find("xmlns", at + 5))
    if (++declarations > kMaxNamespaces)
      return "it declares more than " + std::to_string(kMaxNamespaces) + " XML namespaces";
  return "";
}

}  // namespace

bool SanitizeSvg(const std::string& data, std::string* out, std::vector<std::string>* removed,
                 std::string* why) {
  *why = PreScan(data);
  if (!why->empty()) return false;
  /* no DTD loading, no entity substitution, no network: nothing outside the
     file is read; libxml2's own limits bound the tree */
  XmlDoc owned = ReadXml(data, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING, nullptr);
  xmlDocPtr doc = owned.get();
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root || strcmp(reinterpret_cast<const char*>(root->name), "svg") != 0 ||
      !NsIs(root->ns, kSvgNs)) {
    *why = "it is not an SVG document";
    return false;
  }
  if (doc->intSubset || doc->extSubset) {
    xmlDtdPtr dtd = doc->intSubset;
    if (dtd && (dtd->entities || dtd->pentities)) {
      *why = "it declares XML entities";
      return false;
    }
    if (dtd) {
      xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
      xmlFreeDtd(dtd);
      doc->intSubset = nullptr;
    }
  }
  Removals r;
  /* processing instructions and comments outside the root element */
  for (xmlNodePtr k = doc->children; k;) {
    xmlNodePtr next = k->next;
    if (k->type == XML_PI_NODE || k->type == XML_COMMENT_NODE) {
      r.instructions += k->type == XML_PI_NODE;
      xmlUnlinkNode(k);
      xmlFreeNode(k);
    }
    k = next;
  }
  r.ids = MakeIdsNames(root);
  CleanAttributes(root, &r);
  Clean(root, &r);
  CleanNamespaces(root);
  try {
    *out = DocXml(doc);
  } catch (const std::bad_alloc&) {
    *why = "the engine ran out of memory";
    return false;
  }
  const std::pair<int, const char*> kKinds[] = {
      {r.scripts, "script element(s)"},
      {r.handlers, "event handler attribute(s)"},
      {r.foreign, "foreignObject element(s)"},
      {r.references, "reference(s) to outside the image"},
      {r.instructions, "processing instruction(s)"},
      {r.links, "link(s), which an image does not follow"},
      {r.ids,
       "id value(s) that are no XML names, each replaced by one that is (its references "
       "follow)"},
  };
  for (const auto& k : kKinds)
    if (k.first) removed->push_back(std::to_string(k.first) + " " + k.second);
  if (r.elements)
    removed->push_back(
        WithNames(r.elements, "element(s) that are no SVG drawing elements", r.element_names));
  if (r.attributes)
    removed->push_back(WithNames(r.attributes,
                                 "attribute(s) that SVG does not define for drawing there",
                                 r.attribute_names));
  return true;
}

}  // namespace pub
