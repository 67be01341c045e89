/*
** The markup pre-scan: a tokenizer that keeps only the parser's stack of
** open elements and its list of active formatting elements, so that depth,
** the elements created and the parser's work are known before parsing.
*/
#include "publisher/intake/nesting.h"

#include <string.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "publisher/intake/elements.h"
#include "publisher/support/text.h"

namespace pub {
namespace {

/* What an HTML tag name means to the tree builder. */
enum : unsigned {
  kSpecial = 1u << 0,     /* a block an end tag of an inline element does not cross */
  kScope = 1u << 1,       /* a boundary of "in scope" */
  kClosesP = 1u << 2,     /* its start tag closes an open p */
  kVoid = 1u << 3,        /* never has content */
  kRawText = 1u << 4,     /* its content is text up to its own end tag */
  kFormatting = 1u << 5,  /* kept in the list of active formatting elements */
  kBreakout = 1u << 6,    /* its start tag ends foreign (svg, math) content */
  kMarker = 1u << 7,      /* puts a marker on the list of active formatting elements */
  kTablePart = 1u << 8,   /* ignored outside a table */
  kReconstruct = 1u << 9, /* its start tag reopens the active formatting elements */
  kListStop = 1u << 10,   /* special, but not address, div or p: li and dd look no further */
  kBlockEnd = 1u << 11,   /* its end tag closes it when it is in scope */
};

const std::unordered_map<std::string_view, unsigned>& Flags() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, unsigned>;
    auto add = [t](unsigned flag, std::initializer_list<const char*> names) {
      for (const char* n : names) (*t)[n] |= flag;
    };
    add(kSpecial,
        {"address",  "applet",     "area",     "article",  "aside",      "base",    "basefont",
         "bgsound",  "blockquote", "body",     "br",       "button",     "caption", "center",
         "col",      "colgroup",   "dd",       "details",  "dialog",     "dir",     "div",
         "dl",       "dt",         "embed",    "fieldset", "figcaption", "figure",  "footer",
         "form",     "frame",      "frameset", "h1",       "h2",         "h3",      "h4",
         "h5",       "h6",         "head",     "header",   "hgroup",     "hr",      "html",
         "iframe",   "img",        "input",    "isindex",  "keygen",     "li",      "link",
         "listing",  "main",       "marquee",  "menu",     "meta",       "nav",     "noembed",
         "noframes", "noscript",   "object",   "ol",       "p",          "param",   "plaintext",
         "pre",      "script",     "section",  "select",   "source",     "style",   "summary",
         "table",    "tbody",      "td",       "template", "textarea",   "tfoot",   "th",
         "thead",    "title",      "tr",       "track",    "ul",         "wbr",     "xmp"});
    add(kScope,
        {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"});
    add(kClosesP, {"address", "article",   "aside", "blockquote", "center",     "details", "dialog",
                   "dir",     "div",       "dl",    "fieldset",   "figcaption", "figure",  "footer",
                   "header",  "hgroup",    "main",  "menu",       "nav",        "ol",      "p",
                   "section", "summary",   "ul",    "h1",         "h2",         "h3",      "h4",
                   "h5",      "h6",        "pre",   "listing",    "form",       "li",      "dd",
                   "dt",      "plaintext", "hr",    "xmp"});
    add(kVoid, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
    add(kRawText, {"script", "style", "xmp", "iframe", "noembed", "noframes", "textarea", "title"});
    add(kFormatting, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike",
                      "strong", "tt", "u"});
    add(kBreakout,
        {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
         "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
         "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
         "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
         "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var"});
    add(kBlockEnd,
        {"address", "article", "aside",   "blockquote", "button",   "center",     "details",
         "dialog",  "dir",     "div",     "dl",         "fieldset", "figcaption", "figure",
         "footer",  "header",  "hgroup",  "listing",    "main",     "menu",       "nav",
         "ol",      "pre",     "section", "summary",    "ul",       "dd",         "dt"});
    add(kMarker, {"applet", "marquee", "object", "template", "td", "th", "caption"});
    add(kTablePart, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"});
    add(kReconstruct,
        {"area", "br", "embed", "img", "image", "keygen", "wbr", "input", "xmp", "select", "option",
         "optgroup", "math", "svg", "applet", "marquee", "object", "button"});
    for (auto& [name, f] : *t)
      if ((f & kSpecial) && name != "address" && name != "div" && name != "p") f |= kListStop;
    return t;
  }();
  return *table;
}

unsigned FlagsOf(const std::string& name) {
  auto it = Flags().find(name);
  return it == Flags().end() ? 0 : it->second;
}

/* The elements a table's rows are made of. */
bool IsTablePart(std::string_view n) {
  return n == "table" || n == "tbody" || n == "thead" || n == "tfoot" || n == "tr";
}

bool IsHeading(std::string_view n) { return HeadingLevel(n) > 0; }

/* An open element. */
struct Node {
  std::string name;
  unsigned flags;
  bool foreign;    /* of svg or math */
  bool math;       /* of math */
  int active = -1; /* serial of its entry in the active formatting list */
  int marker = -1; /* serial of the marker it put on that list */
};

/* The elements of svg and of math that hold HTML again (and that are
   special and scope boundaries there). */
/* The element's name when an implied end tag closes it, else null. */
const char* ImpliedEnd(const Node& n) {
  if (n.foreign) return nullptr;
  for (const char* e : {"dd", "dt", "li", "option", "optgroup", "p", "rb", "rp", "rt", "rtc"})
    if (n.name == e) return e;
  return nullptr;
}

bool IsIntegrationPoint(const Node& n) {
  const std::string& s = n.name;
  if (!n.math) return s == "foreignobject" || s == "desc" || s == "title";
  return s == "mi" || s == "mo" || s == "mn" || s == "ms" || s == "mtext" || s == "annotation-xml";
}

/* An entry of the list of active formatting elements: a marker, or a
   formatting element, open (its node on the stack) or not (the parser
   reopens it at the next text or inline start tag). */
struct Active {
  int serial;
  bool marker;
  int key; /* the tag and its attributes */
  std::string name;
  bool open;
};

/* The tree builder's state, as far as depth and cost go. */
class Builder {
 public:
  explicit Builder(size_t bytes, int depth_limit)
      : depth_limit_(depth_limit),
        element_budget_(kElementsBase + (long long)bytes / kBytesPerElement),
        work_budget_(kWorkBase + kWorkPerByte * (long long)bytes) {
    cost.depth = 2;
  }

  MarkupCost cost;

  /* Whether a limit is exceeded: the scan stops. */
  bool Over() const {
    return cost.depth > depth_limit_ || cost.work > work_budget_ ||
           cost.elements > element_budget_ || cost.attributes > kMaxAttributes;
  }

  /* A token: it may walk the open elements and the active list. */
  void Step(long long extra = 0) {
    cost.work += 1 + (long long)stack_.size() + (long long)active_.size() + extra;
  }

  /* The deepest the tree is now or may get by reopening, counting html and
     body, plus extra elements inserted and closed at once. */
  void Touch(int extra = 0) {
    int d = 2 + int(stack_.size()) + dormant_ + extra;
    if (d > cost.depth) cost.depth = d;
  }

  /* Elements inserted and closed at once, n deep. */
  void Leaf(int n) {
    cost.elements += n;
    Touch(n);
  }

  void StartTag(const std::string& name, int key, bool self_closed, bool font_breaks, bool* raw);
  void EndTag(const std::string& name);
  void Text() {
    Step();
    cost.elements += template_formatting_;
    if (!stack_.empty() && ForeignContent()) return;
    Reconstruct();
  }

 private:
  bool ForeignContent() const {
    const Node& n = stack_.back();
    return n.foreign && !IsIntegrationPoint(n);
  }

  int Top() const { return int(stack_.size()) - 1; }

  void Push(const std::string& name, unsigned flags, bool foreign, int key = -1) {
    /* foreign content keeps the language of the element it is in */
    bool inside = foreign && !stack_.empty() && ForeignContent();
    bool math = inside ? stack_.back().math : name == "math";
    Node n{name, flags, foreign, math};
    if (key >= 0) n.active = AddActive(name, key);
    if ((flags & kMarker) && !foreign) {
      n.marker = serial_++;
      active_.push_back({n.marker, true, -1, "", false});
    }
    if (name == "template" && !foreign) templates_++;
    stack_.push_back(std::move(n));
    cost.elements++;
    Touch();
  }

  /* The topmost open HTML element name before a boundary of the scope
     (boundaries, plus extra names), -1 when none. */
  int InScope(std::string_view name, std::initializer_list<const char*> extra = {}) const {
    for (int i = Top(); i >= 0; i--) {
      const Node& n = stack_[i];
      if (n.name == name && !n.foreign) return i;
      if (n.foreign ? IsIntegrationPoint(n) : (n.flags & kScope) != 0) return -1;
      for (const char* e : extra)
        if (!n.foreign && n.name == e) return -1;
    }
    return -1;
  }
  int InButtonScope(std::string_view name) const { return InScope(name, {"button"}); }
  int InTableScope(std::string_view name) const {
    for (int i = Top(); i >= 0; i--) {
      const Node& n = stack_[i];
      if (n.name == name && !n.foreign) return i;
      if (!n.foreign && (n.name == "table" || n.name == "template" || n.name == "html")) return -1;
    }
    return -1;
  }
  /* The innermost table or template, -1 when there is none. */
  int TableContext() const {
    for (int i = Top(); i >= 0; i--)
      if (!stack_[i].foreign && (stack_[i].name == "table" || stack_[i].name == "template"))
        return i;
    return -1;
  }

  /* Pops the node at position at and every node above it. */
  void PopTo(int at) {
    while (Top() >= at && at >= 0) PopTop(false);
  }
  void PopTop(bool own_end) {
    Node n = std::move(stack_.back());
    stack_.pop_back();
    if (n.name == "template" && !n.foreign && --templates_ == 0) template_formatting_ = 0;
    if (n.active >= 0) {
      int a = FindActive(n.active);
      if (a >= 0) {
        active_[a].open = false;
        dormant_++;
      }
    }
    /* cells and captions always clear to their marker; applets, marquees,
       objects and templates only when their own end tag closes them */
    bool cell = (n.name == "td" || n.name == "th" || n.name == "caption") && !closing_template_;
    if (n.marker >= 0 && (cell || own_end)) ClearToMarker();
    DropGhosts();
  }
  /* A ghost with nothing open above it is the parent of nothing open. */
  void DropGhosts() {
    while (!stack_.empty() && stack_.back().name.empty()) stack_.pop_back();
  }
  /* Takes the node at position at out of the stack alone. The parser may
     leave it the parent of the elements above it, so it keeps its level
     as a ghost that no tag matches, until a node below it closes. */
  void Ghost(int at) {
    Node& n = stack_[at];
    if (n.name == "template" && !n.foreign && --templates_ == 0) template_formatting_ = 0;
    n.name.clear();
    n.flags = 0;
    n.foreign = false;
    n.active = -1;
    n.marker = -1;
  }

  int FindActive(int serial) const {
    for (int i = int(active_.size()) - 1; i >= 0; i--)
      if (active_[i].serial == serial) return i;
    return -1;
  }
  void RemoveActive(int at) {
    if (!active_[at].marker && !active_[at].open) dormant_--;
    active_.erase(active_.begin() + at);
  }
  int LastMarker() const {
    for (int i = int(active_.size()) - 1; i >= 0; i--)
      if (active_[i].marker) return i;
    return -1;
  }
  void ClearToMarker() {
    while (!active_.empty()) {
      bool marker = active_.back().marker;
      RemoveActive(int(active_.size()) - 1);
      if (marker) break;
    }
  }

  /* Adds a formatting element, keeping at most three identical ones after
     the last marker; returns its serial. */
  int AddActive(const std::string& name, int key) {
    int same = 0, first = -1;
    for (int i = int(active_.size()) - 1; i >= 0 && !active_[i].marker; i--)
      if (active_[i].key == key) {
        same++;
        first = i;
      }
    if (same >= 3) {
      if (active_[first].open) ClearNodeActive(active_[first].serial);
      RemoveActive(first);
    }
    int serial = serial_++;
    active_.push_back({serial, false, key, name, true});
    return serial;
  }
  void ClearNodeActive(int serial) {
    for (int i = Top(); i >= 0; i--)
      if (stack_[i].active == serial) stack_[i].active = -1;
  }

  /* Reopens the active formatting elements that are not open, after the
     last marker or open entry. */
  void Reconstruct() {
    if (active_.empty() || active_.back().marker || active_.back().open) return;
    int i = int(active_.size()) - 1;
    while (i > 0 && !active_[i - 1].marker && !active_[i - 1].open) i--;
    for (; i < int(active_.size()); i++) {
      Active& a = active_[i];
      a.open = true;
      dormant_--;
      Node n{a.name, FlagsOf(a.name), false, false};
      n.active = a.serial;
      stack_.push_back(std::move(n));
      cost.elements++;
    }
    Step();
    Touch();
  }

  void CloseP() {
    int p = InButtonScope("p");
    if (p >= 0) PopTo(p);
  }
  void CloseListItem(std::initializer_list<const char*> names);
  void InTemplate(const std::string& name, unsigned flags, int key, bool self_closed, bool* raw);
  int OpenSelect() const;
  bool SelectInTable(int select) const;
  bool StartInSelect(const std::string& name, int select, bool* raw);
  bool EndInSelect(const std::string& name, int select);
  void StartInBody(const std::string& name, unsigned flags, int key, bool self_closed, bool* raw);
  void AnyOtherEnd(const std::string& name);
  void Adoption(const std::string& name);

  std::vector<Node> stack_;
  std::vector<Active> active_;
  int dormant_ = 0;   /* entries of active_ that are neither markers nor open */
  int templates_ = 0; /* template elements open */
  bool closing_template_ = false;
  int template_formatting_ = 0; /* formatting elements opened in them */
  int serial_ = 0;
  int depth_limit_;
  long long element_budget_, work_budget_;
};

/* An li, dd or dt start tag closes one of names that is open with no
   special element other than address, div and p above it. */
void Builder::CloseListItem(std::initializer_list<const char*> names) {
  for (int i = Top(); i >= 0; i--) {
    const Node& n = stack_[i];
    for (const char* name : names)
      if (!n.foreign && n.name == name) return PopTo(i);
    if (n.foreign ? IsIntegrationPoint(n) : (n.flags & kListStop) != 0) return;
  }
}

/* The adoption agency: the end tag of a formatting element that blocks
   were opened inside. Elements between the formatting element and the
   block are taken out or cloned in place, the formatting element leaves
   the stack and a clone opens above the block. */
void Builder::Adoption(const std::string& name) {
  if (!stack_.empty() && stack_.back().name == name && stack_.back().active < 0 &&
      !stack_.back().foreign)
    return PopTop(false);
  for (int outer = 0; outer < 8; outer++) {
    Step();
    int fe = -1, i = int(active_.size()) - 1;
    for (; i >= 0 && !active_[i].marker; i--)
      if (active_[i].name == name) {
        fe = i;
        break;
      }
    /* the parser ignores the tag when a marker comes first */
    if (fe < 0) {
      if (outer == 0 && i < 0) AnyOtherEnd(name);
      return;
    }
    if (!active_[fe].open) return RemoveActive(fe);
    int serial = active_[fe].serial;
    int at = -1;
    for (int i = Top(); i >= 0; i--)
      if (stack_[i].active == serial) {
        at = i;
        break;
      }
    if (at < 0) return RemoveActive(fe);
    for (int i = Top(); i > at; i--)
      if (stack_[i].foreign ? IsIntegrationPoint(stack_[i]) : (stack_[i].flags & kScope)) return;
    int block = -1;
    for (int i = at + 1; i <= Top(); i++)
      if (stack_[i].foreign ? IsIntegrationPoint(stack_[i]) : (stack_[i].flags & kSpecial)) {
        block = i;
        break;
      }
    if (block < 0) {
      PopTo(at);
      int a = FindActive(serial);
      if (a >= 0) RemoveActive(a);
      return;
    }
    int inner = 0;
    for (int i = block - 1; i > at; i--) {
      inner++;
      if (stack_[i].active >= 0 && inner > 3) {
        int a = FindActive(stack_[i].active);
        if (a >= 0) RemoveActive(a);
        stack_[i].active = -1;
      }
      if (stack_[i].active < 0)
        Ghost(i);
      else
        cost.elements++;
    }
    Node clone = stack_[at];
    Ghost(at);
    cost.work += (long long)stack_.size();
    stack_.insert(stack_.begin() + block + 1, std::move(clone));
    cost.elements++;
    Touch();
  }
}

/* An end tag that no rule of its own covers: closes back to the matching
   element unless a special element is above it. */
void Builder::AnyOtherEnd(const std::string& name) {
  for (int i = Top(); i >= 0; i--) {
    const Node& n = stack_[i];
    if (n.name == name && !n.foreign) return PopTo(i);
    if (n.foreign ? IsIntegrationPoint(n) : (n.flags & kSpecial) != 0) return;
  }
}

/* The select the parser is in, its position, when it is the current node
   but for its options; -1 when the parser is in no select. */
int Builder::OpenSelect() const {
  for (int i = Top(); i >= 0; i--) {
    const Node& n = stack_[i];
    if (n.foreign) return -1;
    if (n.name == "select") return i;
    if (n.name != "option" && n.name != "optgroup") return -1;
  }
  return -1;
}

/* Whether the table parts that end a select in a table end this one. */
bool Builder::SelectInTable(int select) const {
  for (int i = select - 1; i >= 0; i--)
    if (!stack_[i].foreign && (stack_[i].name == "table" || stack_[i].name == "template"))
      return stack_[i].name == "table";
  return false;
}

bool IsSelectTablePart(std::string_view n) {
  return n == "caption" || n == "table" || n == "tbody" || n == "tfoot" || n == "thead" ||
         n == "tr" || n == "td" || n == "th";
}

/* A start tag in a select: options open, a select closes it, a few tags
   close it and are processed again (true), everything else is ignored. */
bool Builder::StartInSelect(const std::string& name, int select, bool* raw) {
  if (name == "option" || name == "optgroup") {
    if (stack_.back().name == "option") PopTop(false);
    if (name == "optgroup" && stack_.back().name == "optgroup") PopTop(false);
    Push(name, FlagsOf(name), false);
    return false;
  }
  if (name == "select") {
    PopTo(select);
    return false;
  }
  if (name == "input" || name == "keygen" || name == "textarea" ||
      (SelectInTable(select) && IsSelectTablePart(name))) {
    PopTo(select);
    return true;
  }
  if (name == "script" || name == "style" || name == "template") return true;
  *raw = false;
  return false;
}

/* An end tag in a select: its own and those of its options close, a table
   part of the table it is in closes it and is processed again (true). */
bool Builder::EndInSelect(const std::string& name, int select) {
  if (name == "option") {
    if (stack_.back().name == "option") PopTop(false);
  } else if (name == "optgroup") {
    if (stack_.back().name == "option" && Top() > 0 && stack_[Top() - 1].name == "optgroup")
      PopTop(false);
    if (stack_.back().name == "optgroup") PopTop(false);
  } else if (name == "select") {
    PopTo(select);
  } else if (SelectInTable(select) && IsSelectTablePart(name) && InTableScope(name) >= 0) {
    PopTo(select);
    return true;
  }
  return name == "template" || name == "script" || name == "style";
}

void Builder::StartTag(const std::string& name, int key, bool self_closed, bool font_breaks,
                       bool* raw) {
  Step();
  unsigned flags = FlagsOf(name);
  *raw = false;
  if (templates_ > 0) return InTemplate(name, flags, key, self_closed, raw);
  if (int select = OpenSelect(); select >= 0 && !StartInSelect(name, select, raw)) return;
  if (!stack_.empty() && ForeignContent()) {
    bool breakout = (flags & kBreakout) || (name == "font" && font_breaks);
    if (!breakout) {
      if (self_closed) return Leaf(1);
      return Push(name, 0, true);
    }
    while (!stack_.empty() && ForeignContent()) PopTop(false);
  }
  StartInBody(name, flags, key, self_closed, raw);
}

void Builder::StartInBody(const std::string& name, unsigned flags, int key, bool self_closed,
                          bool* raw) {
  if (name == "html" || name == "head" || name == "body") return;
  int table = TableContext();
  if (flags & kTablePart) {
    bool foreign_top = stack_.empty() ? false : stack_.back().foreign;
    if (table < 0 && foreign_top) return Push(name, flags & ~kMarker, false);
    if (table < 0) return;
    /* under svg or math in a table the parser follows other rules: the
       part only opens, and a cell puts no marker */
    for (int i = table + 1; i <= Top(); i++)
      if (stack_[i].foreign) return name == "col" ? Leaf(2) : Push(name, flags & ~kMarker, false);
    /* a new part closes the open cell or caption, and what the parser
       opened above the table's rows and row groups */
    int cell = std::max({InTableScope("td"), InTableScope("th"), InTableScope("caption")});
    if (cell >= 0) PopTo(cell);
    int part = table;
    for (int i = table + 1; i <= Top(); i++)
      if (!stack_[i].foreign && IsTablePart(stack_[i].name)) part = i;
    if (name == "tr" && stack_[part].name == "tr") part--;
    if (name != "td" && name != "th" && name != "tr") part = table;
    PopTo(part + 1);
    const std::string& top = stack_.back().name;
    bool in_table = top == "table";
    if ((name == "td" || name == "th" || name == "tr") && in_table)
      Push("tbody", FlagsOf("tbody"), false);
    if ((name == "td" || name == "th") && stack_.back().name != "tr" &&
        stack_[table].name == "table")
      Push("tr", FlagsOf("tr"), false);
    if (name == "col") return Leaf(2); /* in a column group the parser inserts */
    return Push(name, flags, false);
  }
  if (name == "svg" || name == "math") {
    Reconstruct();
    if (self_closed) return Leaf(1);
    return Push(name, flags, true);
  }
  /* li, dd and dt look for an item to close before they close a p */
  bool item = name == "li" || name == "dd" || name == "dt";
  if ((flags & kClosesP) && !item) CloseP();
  if (name == "li") {
    CloseListItem({"li"});
    CloseP();
  } else if (name == "dd" || name == "dt") {
    CloseListItem({"dd", "dt"});
    CloseP();
  } else if (IsHeading(name) && IsHeading(stack_.empty() ? "" : stack_.back().name)) {
    PopTop(false);
  } else if (name == "a") {
    for (int i = int(active_.size()) - 1; i >= 0 && !active_[i].marker; i--)
      if (active_[i].name == "a") {
        int serial = active_[i].serial;
        Adoption("a");
        int a = FindActive(serial);
        if (a >= 0) RemoveActive(a);
        for (int j = Top(); j >= 0; j--)
          if (stack_[j].active == serial) Ghost(j);
        DropGhosts();
        break;
      }
  } else if (name == "nobr") {
    Reconstruct();
    if (InScope("nobr") >= 0) Adoption("nobr");
  } else if (name == "button") {
    int b = InScope("button");
    if (b >= 0) PopTo(b);
  } else if (name == "option" || name == "optgroup") {
    if (!stack_.empty() && stack_.back().name == "option") PopTop(false);
  } else if (name == "isindex") {
    return Leaf(3); /* a form, label and input */
  } else if (name == "plaintext") {
    Push(name, flags, false);
    *raw = true;
    return;
  }
  if (flags & kVoid) {
    if (flags & kReconstruct) Reconstruct();
    return Leaf(1);
  }
  if (name == "table" && table >= 0 && stack_[table].name == "table") {
    /* a table straight in a table (not in a cell) ends the first one */
    bool cell = false;
    for (int i = table + 1; i <= Top(); i++)
      cell |= !stack_[i].foreign &&
              (stack_[i].name == "td" || stack_[i].name == "th" || stack_[i].name == "caption");
    if (!cell) PopTo(table);
  }
  bool reopens = (flags & (kFormatting | kReconstruct)) || !(flags & (kSpecial | kClosesP));
  if (reopens && name != "table") Reconstruct();
  if (flags & kRawText) {
    *raw = true;
    Push(name, flags, false);
    return;
  }
  Push(name, flags, false, (flags & kFormatting) ? key : -1);
}

/* Template content, whose insertion modes move elements between tables
   and bodies: there the stack only grows, every formatting element counts
   as reopened at each text, and only the template's end tag closes. */
void Builder::InTemplate(const std::string& name, unsigned flags, int key, bool self_closed,
                         bool* raw) {
  bool breakout = (flags & kBreakout) || name == "font";
  bool foreign = (ForeignContent() && !breakout) || name == "svg" || name == "math";
  if ((flags & kVoid) || (self_closed && foreign)) return Leaf(name == "col" ? 2 : 1);
  if (flags & kFormatting) template_formatting_++;
  if (name == "a" || name == "nobr") cost.elements += 8 * (long long)stack_.size();
  *raw = !foreign && (flags & kRawText);
  /* the row group and row a cell or row may get */
  if (name == "td" || name == "th" || name == "tr") Push("tbody", 0, false);
  if (name == "td" || name == "th") Push("tr", 0, false);
  Push(name, foreign ? 0 : flags, foreign, !foreign && (flags & kFormatting) ? key : -1);
}

void Builder::EndTag(const std::string& name) {
  Step();
  unsigned flags = FlagsOf(name);
  if (templates_ > 0 && name == "template") {
    for (int i = Top(); i >= 0; i--)
      if (stack_[i].name == "template" && !stack_[i].foreign) {
        /* the template's end closes the cells in it without clearing
           their formatting elements; its own clearing follows */
        closing_template_ = true;
        PopTo(i + 1);
        closing_template_ = false;
        return PopTop(true);
      }
  }
  if (templates_ > 0) {
    /* the clones an adoption there may make, eight rounds at most */
    if (flags & kFormatting) cost.elements += 8 * (long long)stack_.size();
    if (name == "p" || name == "br") Leaf(1);
    return;
  }
  if (int select = OpenSelect(); select >= 0 && !EndInSelect(name, select)) return;
  if (!stack_.empty() && stack_.back().foreign) {
    for (int i = Top(); i >= 0 && stack_[i].foreign; i--)
      if (stack_[i].name == name) return PopTo(i);
  }
  if (name == "html" || name == "body" || name == "head") return;
  if (name == "p") {
    int p = InButtonScope("p");
    if (p < 0) return Leaf(1); /* the parser opens and closes an empty p */
    return PopTo(p);
  }
  if (name == "br") return Leaf(1);
  if (flags & kFormatting) return Adoption(name);
  if (name == "form") {
    int f = InScope("form");
    if (f < 0) return;
    /* the implied end tags first: items, options, paragraphs */
    for (const char* implied = ImpliedEnd(stack_.back()); implied;
         implied = ImpliedEnd(stack_.back()))
      PopTop(false);
    Ghost(f);
    DropGhosts();
    return;
  }
  if (name == "li") {
    int li = InScope("li", {"ol", "ul"});
    if (li >= 0) PopTo(li);
    return;
  }
  if (IsHeading(name)) {
    int h = -1;
    for (const char* n : {"h1", "h2", "h3", "h4", "h5", "h6"}) h = std::max(h, InScope(n));
    if (h >= 0) PopTo(h);
    return;
  }
  if (flags & kTablePart) {
    int at = InTableScope(name);
    if (at >= 0 && TableContext() >= 0) PopTo(at);
    return;
  }
  if (name == "table") {
    int t = InTableScope("table");
    if (t >= 0) PopTo(t);
    return;
  }
  if (flags & kMarker) {
    /* the parser looks for these up to the table, not the scope */
    int at = InTableScope(name);
    if (at < 0) return;
    PopTo(at + 1);
    PopTop(true);
    return;
  }
  if (flags & kBlockEnd) {
    int at = InScope(name);
    if (at >= 0) PopTo(at);
    return;
  }
  AnyOtherEnd(name);
}


/* The tag name at s[i...] as the tokenizer reads it (up to a blank, '/' or
   '>'), in lower case; i moves past it. */
std::string TagName(const std::string& s, size_t* i) {
  std::string name;
  while (*i < s.size() && !IsSpace(s[*i]) && s[*i] != '/' && s[*i] != '>') {
    char c = s[*i];
    name.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    ++*i;
  }
  return name;
}

/* A tag's attributes up to its '>' as the tokenizer reads them (quotes
   count only where a value starts); i moves past the '>'. */
struct Attributes {
  int count = 0;
  bool self_closed = false;
  bool font_breaks = false; /* a color, face or size attribute */
};
Attributes ReadAttributes(const std::string& s, size_t* i) {
  Attributes a;
  size_t n = s.size();
  while (*i < n) {
    char c = s[*i];
    if (IsSpace(c)) {
      ++*i;
    } else if (c == '>') {
      ++*i;
      return a;
    } else if (c == '/') {
      ++*i;
      a.self_closed = *i < n && s[*i] == '>';
    } else {
      size_t start = *i;
      ++*i; /* the first character is the name's, even '=' */
      while (*i < n && !IsSpace(s[*i]) && s[*i] != '/' && s[*i] != '>' && s[*i] != '=') ++*i;
      std::string_view name(s.data() + start, *i - start);
      a.count++;
      for (const char* breaks : {"color", "face", "size"})
        a.font_breaks |=
            name.size() == strlen(breaks) && strncasecmp(name.data(), breaks, name.size()) == 0;
      a.self_closed = false;
      size_t j = *i;
      while (j < n && IsSpace(s[j])) j++;
      if (j >= n || s[j] != '=') continue;
      j++;
      while (j < n && IsSpace(s[j])) j++;
      if (j < n && (s[j] == '"' || s[j] == '\'')) {
        size_t end = s.find(s[j], j + 1);
        *i = end == std::string::npos ? n : end + 1;
      } else {
        while (j < n && !IsSpace(s[j]) && s[j] != '>') j++;
        *i = j;
      }
    }
  }
  return a;
}

/* Position of the end tag </name> (any case) that ends raw text from i, or
   the end. */
size_t SkipRawText(const std::string& s, size_t i, const std::string& name) {
  for (size_t at = s.find("</", i); at != std::string::npos; at = s.find("</", at + 2)) {
    size_t after = at + 2 + name.size();
    if (strncasecmp(s.c_str() + at + 2, name.c_str(), name.size()) == 0 &&
        (after >= s.size() || IsSpace(s[after]) || s[after] == '/' || s[after] == '>'))
      return at;
  }
  return s.size();
}

/* The end of a comment that starts at i (just after "<!--"). */
size_t CommentEnd(const std::string& s, size_t i) {
  if (s.compare(i, 1, ">") == 0) return i + 1;
  if (s.compare(i, 2, "->") == 0) return i + 2;
  for (size_t at = s.find("--", i); at != std::string::npos; at = s.find("--", at + 1)) {
    if (s.compare(at + 2, 1, ">") == 0) return at + 3;
    if (s.compare(at + 2, 2, "!>") == 0) return at + 4;
  }
  return s.size();
}

}  // namespace

MarkupCost MeasureMarkup(const std::string& s, int depth_limit) {
  Builder b(s.size(), depth_limit);
  std::unordered_map<std::string, int> keys;
  size_t i = 0;
  while (i < s.size() && !b.Over()) {
    size_t lt = s.find('<', i);
    if (lt != i) b.Text();
    if (lt == std::string::npos) break;
    i = lt + 1;
    if (s.compare(i, 3, "!--") == 0) {
      i = CommentEnd(s, i + 3);
    } else if (i < s.size() && (s[i] == '!' || s[i] == '?')) {
      size_t end = s.find('>', i);
      i = end == std::string::npos ? s.size() : end + 1;
    } else if (i < s.size() && s[i] == '/') {
      i++;
      if (i < s.size() && IsAlpha(s[i])) {
        std::string name = TagName(s, &i);
        Attributes a = ReadAttributes(s, &i);
        b.cost.work += (long long)a.count * a.count;
        b.EndTag(name);
      } else {
        size_t end = s.find('>', i);
        i = end == std::string::npos ? s.size() : end + 1;
      }
    } else if (i < s.size() && IsAlpha(s[i])) {
      std::string name = TagName(s, &i);
      size_t attributes = i;
      Attributes a = ReadAttributes(s, &i);
      if (a.count > b.cost.attributes) b.cost.attributes = a.count;
      /* the parser checks each attribute against those before it */
      b.cost.work += (long long)a.count * a.count;
      int key = -1;
      if (FlagsOf(name) & kFormatting) {
        std::string tag = name + ' ' + s.substr(attributes, i - attributes);
        key = keys.emplace(std::move(tag), int(keys.size())).first->second;
      }
      bool raw = false;
      b.StartTag(name == "image" ? "img" : name, key, a.self_closed, a.font_breaks, &raw);
      if (raw && name == "plaintext") break;
      if (raw) i = SkipRawText(s, i, name);
    } else {
      b.Text(); /* a '<' that starts no tag is text */
    }
  }
  return b.cost;
}

int EstimateNesting(const std::string& html, int limit) { return MeasureMarkup(html, limit).depth; }

std::string MarkupProblem(const std::string& html) {
  MarkupCost c = MeasureMarkup(html);
  long long bytes = (long long)html.size();
  if (c.attributes > kMaxAttributes)
    return "has an element with more than " + std::to_string(kMaxAttributes) +
           " attributes; no page needs so many: remove the surplus attributes.";
  if (c.depth > kMaxNesting)
    return "nests elements more than " + std::to_string(kMaxNesting) +
           " levels deep; no reading system shows such a document.";
  if (c.elements > kElementsBase + bytes / kBytesPerElement)
    return "would make the HTML parser create more than " +
           std::to_string(kElementsBase + bytes / kBytesPerElement) +
           " elements: formatting elements (such as <b> or <i>) left open are opened again in "
           "every following paragraph or cell; close them where they end.";
  if (c.work > kWorkBase + kWorkPerByte * bytes)
    return "keeps so many elements open over so much of its text that parsing it would take "
           "too long; close its elements (lists, list items, formatting) where they end, or "
           "split it into several files.";
  return "";
}

const GumboOptions* ParseOptions() {
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  return &options;
}

}  // namespace pub
