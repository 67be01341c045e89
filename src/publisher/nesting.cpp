/*
** The nesting pre-scan: a tokenizer that keeps only a stack of open element
** names and the end tags HTML implies, so that depth is known before parsing.
*/
#include "publisher/nesting.h"

#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pub {
namespace {

bool InList(std::string_view name, const char* const* list) {
  for (; *list; list++)
    if (name == *list) return true;
  return false;
}

/* Elements that never have content. */
const char* const kVoid[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",    "embed",
                             "frame", "hr",    "image",    "img",     "input", "keygen", "link",
                             "meta",  "param", "source",   "track",   "wbr",   nullptr};

/* Elements whose content is text up to their own end tag. */
const char* const kRawText[] = {"script",   "style",    "xmp",   "iframe", "noembed",
                                "noframes", "textarea", "title", nullptr};

/* Elements that an end tag of another element does not close across. */
const char* const kSpecial[] = {"address",    "applet",
                                "article",    "aside",
                                "blockquote", "body",
                                "button",     "caption",
                                "center",     "colgroup",
                                "dd",         "details",
                                "dir",        "div",
                                "dl",         "dt",
                                "fieldset",   "figcaption",
                                "figure",     "footer",
                                "form",       "frameset",
                                "h1",         "h2",
                                "h3",         "h4",
                                "h5",         "h6",
                                "head",       "header",
                                "hgroup",     "html",
                                "li",         "listing",
                                "main",       "marquee",
                                "menu",       "nav",
                                "object",     "ol",
                                "p",          "plaintext",
                                "pre",        "section",
                                "select",     "summary",
                                "table",      "tbody",
                                "td",         "template",
                                "tfoot",      "th",
                                "thead",      "tr",
                                "ul",         "svg",
                                "math",       "foreignobject",
                                nullptr};

/* Elements an end tag or an implied end does not close across. */
const char* const kScope[] = {"applet",  "caption", "html",     "table", "td",   "th",
                              "marquee", "object",  "template", "svg",   "math", nullptr};

/* Start tags that close an open p. */
const char* const kClosesP[] = {
    "address", "article",   "aside", "blockquote", "center",     "details", "dialog",
    "dir",     "div",       "dl",    "fieldset",   "figcaption", "figure",  "footer",
    "header",  "hgroup",    "main",  "menu",       "nav",        "ol",      "p",
    "section", "summary",   "ul",    "h1",         "h2",         "h3",      "h4",
    "h5",      "h6",        "pre",   "listing",    "form",       "li",      "dd",
    "dt",      "plaintext", "table", "hr",         "xmp",        nullptr};

/* Formatting elements: their end tag closes them even below a block. */
const char* const kFormatting[] = {"a", "b",     "big",    "code",   "em", "font", "i",    "nobr",
                                   "s", "small", "strike", "strong", "tt", "u",    nullptr};

bool IsHeading(std::string_view n) {
  return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
}

/*
** The open elements, and the formatting elements a parser keeps active
** after a block closed over them: it opens them again (with the same
** attributes) at the next text, so they count as depth until their own end
** tag, at most three of one tag and attributes, as a parser keeps them.
** An entry taken out from the middle stays as a dead entry, so that every
** operation is amortised constant time: the positions of the open elements
** of each name, of the special elements and of the scope boundaries are
** kept in stacks of their own.
*/
class OpenElements {
 public:
  int depth() const { return live_ + dormant_; }

  /* Opens name; key names a formatting element's tag and attributes. */
  void Push(std::string_view name, int key = -1) {
    int id = Intern(name);
    int at = int(entries_.size());
    entries_.push_back({id, key, true});
    by_name_[id].push_back(at);
    if (special_[id]) specials_.push_back(at);
    if (scope_[id]) scopes_.push_back(at);
    live_++;
  }

  /* Position of the topmost open element name, -1 when none is open. */
  int Top(std::string_view name) const {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end() || by_name_[it->second].empty()) return -1;
    return by_name_[it->second].back();
  }
  int TopSpecial() const { return specials_.empty() ? -1 : specials_.back(); }
  int TopScope() const { return scopes_.empty() ? -1 : scopes_.back(); }
  std::string_view TopName() const {
    for (size_t i = entries_.size(); i-- > 0;)
      if (entries_[i].alive) return names_[entries_[i].id];
    return {};
  }
  /* The key of the topmost open name. */
  int KeyAt(int at) const { return entries_[at].key; }

  /* Closes the element at position at and everything above it; the
     formatting elements above it stay active. */
  void PopTo(int at) {
    while (int(entries_.size()) > at) {
      Entry e = entries_.back();
      entries_.pop_back();
      if (!e.alive) continue;
      int pos = int(entries_.size());
      by_name_[e.id].pop_back();
      if (!specials_.empty() && specials_.back() == pos) specials_.pop_back();
      if (!scopes_.empty() && scopes_.back() == pos) scopes_.pop_back();
      live_--;
      if (e.key >= 0 && pos != at) KeepActive(e.id, e.key);
    }
  }

  /* Closes the topmost open element name alone (a formatting element,
     neither special nor a scope boundary). */
  void Remove(std::string_view name) {
    int at = Top(name);
    if (at < 0) return;
    entries_[at].alive = false;
    by_name_[entries_[at].id].pop_back();
    live_--;
  }

  /* Closes the topmost name when it is open inside the current scope. */
  void CloseInScope(std::string_view name) {
    int at = Top(name);
    if (at >= 0 && at > TopScope()) PopTo(at);
  }

  /* An end tag of a formatting element that is active but not open. */
  bool EndActive(std::string_view name) {
    auto it = ids_.find(std::string(name));
    if (it == ids_.end() || active_by_name_[it->second].empty()) return false;
    int key = active_by_name_[it->second].back();
    active_by_name_[it->second].pop_back();
    active_[key]--;
    dormant_--;
    return true;
  }

  int KeyOf(std::string_view tag_and_attributes) {
    auto [it, fresh] = keys_.emplace(std::string(tag_and_attributes), int(keys_.size()));
    return it->second;
  }

 private:
  struct Entry {
    int id;
    int key;
    bool alive;
  };

  void KeepActive(int id, int key) {
    int& count = active_[key];
    if (count >= 3) return;
    count++;
    dormant_++;
    active_by_name_[id].push_back(key);
  }

  int Intern(std::string_view name) {
    auto [it, fresh] = ids_.emplace(std::string(name), int(names_.size()));
    if (fresh) {
      names_.emplace_back(name);
      by_name_.emplace_back();
      active_by_name_.emplace_back();
      special_.push_back(InList(name, kSpecial));
      scope_.push_back(InList(name, kScope));
    }
    return it->second;
  }

  std::unordered_map<std::string, int> ids_, keys_;
  std::unordered_map<int, int> active_; /* active, not open, per key */
  std::vector<std::string> names_;
  std::vector<std::vector<int>> by_name_, active_by_name_;
  std::vector<bool> special_, scope_;
  std::vector<Entry> entries_;
  std::vector<int> specials_, scopes_;
  int live_ = 0;
  int dormant_ = 0; /* formatting elements active but not open */
};

/* The topmost open element of names, -1 when none is open. */
int TopOf(const OpenElements& open, std::initializer_list<const char*> names) {
  int at = -1;
  for (const char* n : names) at = std::max(at, open.Top(n));
  return at;
}

/* Closes the innermost table part the start of a new one ends: groups
   are tried in order (a row before its cells), each inside the current
   table only. */
void CloseInTable(OpenElements* open,
                  std::initializer_list<std::initializer_list<const char*>> groups) {
  int table = open->Top("table");
  for (const auto& group : groups) {
    int at = TopOf(*open, group);
    if (at > table) {
      open->PopTo(at);
      return;
    }
  }
}

/* The end tags a start tag implies, applied before it opens. */
void ImplyEnds(OpenElements* open, std::string_view name) {
  if (InList(name, kClosesP)) open->CloseInScope("p");
  if (name == "li") open->CloseInScope("li");
  if (name == "dt" || name == "dd") {
    open->CloseInScope("dt");
    open->CloseInScope("dd");
  }
  if (name == "td" || name == "th") CloseInTable(open, {{"td", "th"}});
  if (name == "tr") CloseInTable(open, {{"tr"}, {"td", "th"}});
  if (name == "tbody" || name == "thead" || name == "tfoot")
    CloseInTable(open, {{"tbody", "thead", "tfoot"}, {"tr"}, {"td", "th"}});
  /* a row straight in a table gets the body the parser inserts */
  if (name == "tr" && open->TopName() == "table") open->Push("tbody");
  if (IsHeading(name) && IsHeading(open->TopName())) open->PopTo(open->Top(open->TopName()));
  if (name == "a" || name == "nobr" || name == "button") open->CloseInScope(name);
  if (name == "option" || name == "optgroup") {
    if (open->TopName() == "option") open->PopTo(open->Top("option"));
    if (name == "optgroup" && open->TopName() == "optgroup") open->PopTo(open->Top("optgroup"));
  }
}

/* An end tag: closes back to the matching element unless the parser would
   stop at something above it (then the tag is ignored, or for a formatting
   element only that element closes). */
void CloseTag(OpenElements* open, std::string_view name) {
  int at = open->Top(name);
  if (at < 0) {
    if (InList(name, kFormatting)) open->EndActive(name);
    return;
  }
  if (name == "table") {
    open->PopTo(at);
  } else if (name == "tbody" || name == "thead" || name == "tfoot" || name == "tr" ||
             name == "td" || name == "th" || name == "caption") {
    if (at > open->Top("table")) open->PopTo(at);
  } else if (InList(name, kFormatting)) {
    if (at < open->TopScope()) return;
    if (at < open->TopSpecial()) {
      /* the parser moves a copy of it below the block above it */
      int key = open->KeyAt(at);
      open->Remove(name);
      open->Push(name, key);
    } else {
      open->PopTo(at);
    }
  } else if (InList(name, kSpecial)) {
    if (at >= open->TopScope()) open->PopTo(at);
  } else if (at > open->TopSpecial()) {
    open->PopTo(at);
  }
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == ':' || c == '.';
}

/* The tag name at s[i...], lower case; i moves past it. */
std::string TagName(const std::string& s, size_t* i) {
  std::string name;
  while (*i < s.size() && IsNameChar(s[*i]) && name.size() < 64) {
    char c = s[*i];
    name.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    ++*i;
  }
  while (*i < s.size() && IsNameChar(s[*i])) ++*i;
  return name;
}

/* Skips a tag's attributes up to its '>' (quotes respected); returns
   whether the tag ended in "/>". */
bool SkipAttributes(const std::string& s, size_t* i) {
  char quote = 0;
  bool slash = false;
  for (; *i < s.size(); ++*i) {
    char c = s[*i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
      slash = false;
    } else if (c == '>') {
      ++*i;
      return slash;
    } else if (c == '/') {
      slash = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      slash = false;
    }
  }
  return slash;
}

/* Position after the end tag </name> (any case) from i, or the end. */
size_t SkipRawText(const std::string& s, size_t i, const std::string& name) {
  for (size_t at = s.find("</", i); at != std::string::npos; at = s.find("</", at + 2)) {
    if (strncasecmp(s.c_str() + at + 2, name.c_str(), name.size()) == 0 &&
        !IsNameChar(s.size() > at + 2 + name.size() ? s[at + 2 + name.size()] : ' '))
      return at;
  }
  return s.size();
}

}  // namespace

int EstimateNesting(const std::string& s, int limit) {
  OpenElements open;
  int deepest = 0;
  for (size_t i = s.find('<'); i != std::string::npos && i < s.size(); i = s.find('<', i)) {
    i++;
    if (s.compare(i, 3, "!--") == 0) {
      size_t end = s.find("-->", i + 3);
      i = end == std::string::npos ? s.size() : end + 3;
    } else if (i < s.size() && (s[i] == '!' || s[i] == '?')) {
      size_t end = s.find('>', i);
      i = end == std::string::npos ? s.size() : end + 1;
    } else if (i < s.size() && s[i] == '/') {
      i++;
      std::string name = TagName(s, &i);
      SkipAttributes(s, &i);
      if (!name.empty()) CloseTag(&open, name);
    } else if (i < s.size() && IsNameChar(s[i]) && !(s[i] >= '0' && s[i] <= '9')) {
      std::string name = TagName(s, &i);
      size_t attributes = i;
      bool self_closed = SkipAttributes(s, &i);
      if (name == "html" || name == "head" || name == "body") continue;
      if (InList(name, kVoid)) continue;
      bool foreign = open.Top("svg") >= 0 || open.Top("math") >= 0;
      if (self_closed && (foreign || name == "svg" || name == "math")) continue;
      if (name == "plaintext") return std::max(deepest, open.depth() + 1);
      ImplyEnds(&open, name);
      if (InList(name, kRawText)) {
        deepest = std::max(deepest, open.depth() + 1);
        i = SkipRawText(s, i, name);
        continue;
      }
      bool formatting = InList(name, kFormatting);
      open.Push(name, formatting ? open.KeyOf(name + s.substr(attributes, i - attributes)) : -1);
      deepest = std::max(deepest, open.depth());
      if (deepest > limit) return deepest;
    }
  }
  return deepest;
}

}  // namespace pub
