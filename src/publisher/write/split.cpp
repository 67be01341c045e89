/*
** Splitting large content documents (split.h). The converted XHTML is
** parsed back into a libxml2 tree; the body's content is cut into units
** (top-level blocks, or the blocks inside a wrapper too large for one part),
** the units are packed into parts, links are pointed at the parts and each
** part is written as the document's head and body around its units.
*/
#include "publisher/write/split.h"

#include <map>
#include <set>
#include <unordered_map>

#include "publisher/intake/elements.h"
#include "publisher/support/paths.h"
#include "publisher/support/xml.h"
#include "publisher/support/xmlout.h"

namespace pub {
namespace {

thread_local size_t measure_visits = 0;

const char* NameOf(xmlNodePtr n) { return reinterpret_cast<const char*>(n->name); }

bool IsHeading(xmlNodePtr n) { return n->type == XML_ELEMENT_NODE && HeadingLevel(NameOf(n)) > 0; }

/* A wrapper the split may go down into and repeat around a part's content
   (elements.h). */
bool IsWrapper(xmlNodePtr n) {
  return n->type == XML_ELEMENT_NODE && IsRepeatableWrapper(NameOf(n));
}

bool Blank(xmlNodePtr n) {
  if (n->type != XML_TEXT_NODE) return n->type == XML_COMMENT_NODE;
  return !n->content || IsBlank(reinterpret_cast<const char*>(n->content));
}

/* True when n is a heading or a wrapper whose first content is one (a
   section opening with its heading). */
bool OpensWithHeading(xmlNodePtr n) {
  while (n && n->type == XML_ELEMENT_NODE) {
    if (IsHeading(n)) return true;
    xmlNodePtr c = n->children;
    while (c && c->type != XML_ELEMENT_NODE && Blank(c)) c = c->next;
    n = c;
  }
  return false;
}

std::string QName(xmlNodePtr n) {
  std::string q;
  if (n->ns && n->ns->prefix) q = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":";
  return q + reinterpret_cast<const char*>(n->name);
}

std::string Escaped(xmlDocPtr doc, const xmlChar* value) {
  xmlChar* e = xmlEncodeSpecialChars(doc, value ? value : BAD_CAST "");
  std::string s = e ? reinterpret_cast<const char*>(e) : "";
  xmlFree(e);
  return s;
}

/* The start tag of wrapper n, with its id when keep_id. */
std::string StartTag(xmlDocPtr doc, xmlNodePtr n, bool keep_id) {
  std::string s(1, '<');
  s += QName(n);
  for (xmlNsPtr ns = n->nsDef; ns; ns = ns->next) {
    s += " xmlns";
    if (ns->prefix) {
      s += ':';
      s += reinterpret_cast<const char*>(ns->prefix);
    }
    s += "=\"" + Escaped(doc, ns->href) + "\"";
  }
  for (xmlAttrPtr a = n->properties; a; a = a->next) {
    bool id = !a->ns && xmlStrEqual(a->name, BAD_CAST "id");
    if (id && !keep_id) continue;
    std::string name = reinterpret_cast<const char*>(a->name);
    if (a->ns && a->ns->prefix) name = reinterpret_cast<const char*>(a->ns->prefix) + (":" + name);
    s += " " + name + "=\"" + Escaped(doc, BAD_CAST AttrValue(a).c_str()) + "\"";
  }
  return s + ">";
}

/* One piece of the body's content that goes whole into one part, inside
   the wrappers of its chain (Splitter::chains: outermost first, the body
   excluded). The units of one run of a wrapper's content share a chain. */
struct Unit {
  xmlNodePtr node;
  int chain;
  size_t size; /* its XHTML, with room for its links to grow */
  bool opens;  /* a heading starts here */
  bool blank;  /* white space or a comment: no content of its own */
};

/* A node's XHTML and the links in it, whole. */
struct Measured {
  size_t bytes = 0;
  size_t links = 0;
};

struct Splitter {
  xmlDocPtr doc;
  size_t budget = 0;      /* bytes of a part's body content */
  size_t least = 0;       /* the fewest bytes of content a part is left with before a cut */
  size_t link_growth = 0; /* the most a rewritten link may grow */
  std::vector<Unit> units;
  std::vector<std::vector<xmlNodePtr>> chains = {{}}; /* chains[0] is the body's: none */
  std::unordered_map<xmlNodePtr, size_t> tag_bytes;   /* a wrapper's start and end tags */
  std::unordered_map<xmlNodePtr, Measured> measured;  /* every node under the body */

  /* The bytes of element n's own tags: n written around one empty text
     node in place of its children. */
  size_t TagBytes(xmlNodePtr n, xmlNodePtr empty) {
    xmlNodePtr first = n->children, last = n->last;
    empty->parent = n;
    n->children = n->last = empty;
    size_t bytes = NodeXml(doc, n).size();
    n->children = first;
    n->last = last;
    empty->parent = nullptr;
    return bytes;
  }

  /*
  ** Measures every node under root in one pass, children before their
  ** parent: written without formatting, an element's XHTML is its own tags
  ** around its children's, so its size is theirs added to its tags'. Each
  ** node is written alone once (an element without its children), however
  ** deep the wrappers nest.
  */
  void MeasureAll(xmlNodePtr root) {
    xmlNodePtr empty = xmlNewDocText(doc, BAD_CAST "");
    std::vector<std::pair<xmlNodePtr, bool>> stack;
    for (xmlNodePtr c = root->children; c; c = c->next) stack.push_back({c, false});
    while (!stack.empty()) {
      auto [n, children_done] = stack.back();
      stack.pop_back();
      if (!children_done && n->type == XML_ELEMENT_NODE && n->children) {
        stack.push_back({n, true});
        for (xmlNodePtr c = n->children; c; c = c->next) stack.push_back({c, false});
        continue;
      }
      if (n->type == XML_ELEMENT_NODE) measure_visits++;
      Measured m;
      m.links = Named(n, "a") ? 1 : 0;
      if (!children_done) {
        m.bytes = NodeXml(doc, n).size();
      } else {
        m.bytes = TagBytes(n, empty);
        for (xmlNodePtr c = n->children; c; c = c->next) {
          const Measured& k = measured.at(c);
          m.bytes += k.bytes;
          m.links += k.links;
        }
      }
      measured[n] = m;
    }
    xmlFreeNode(empty);
  }

  size_t Measure(xmlNodePtr n) const {
    const Measured& m = measured.at(n);
    return m.bytes + m.links * link_growth;
  }

  /* Cuts the content of container into units, going down into a wrapper
     that alone is larger than a part; chain is the container's. */
  void Flatten(xmlNodePtr container, int chain) {
    for (xmlNodePtr c = container->children; c; c = c->next) {
      size_t size = Measure(c);
      if (size > budget && IsWrapper(c) && !IsHeading(c) && c->children) {
        tag_bytes[c] = StartTag(doc, c, true).size() + QName(c).size() + 3;
        std::vector<xmlNodePtr> inner = chains[chain];
        inner.push_back(c);
        chains.push_back(std::move(inner));
        size_t first = units.size();
        Flatten(c, int(chains.size()) - 1);
        /* the wrapper's heading, if it opens with one, opens its first unit */
        if (first < units.size() && OpensWithHeading(c)) units[first].opens = true;
        continue;
      }
      units.push_back({c, chain, size, OpensWithHeading(c), Blank(c)});
    }
  }

  /* How many wrappers chains a and b open alike, outermost first. */
  size_t Common(int a, int b) const {
    const std::vector<xmlNodePtr>&x = chains[a], &y = chains[b];
    if (a == b) return x.size();
    size_t k = 0;
    while (k < x.size() && k < y.size() && x[k] == y[k]) k++;
    return k;
  }

  /* What unit u adds to a part whose open wrappers are chain open. */
  size_t Cost(const Unit& u, int open) const {
    size_t cost = u.size;
    const std::vector<xmlNodePtr>& c = chains[u.chain];
    for (size_t i = Common(open, u.chain); i < c.size(); i++) cost += tag_bytes.at(c[i]);
    return cost;
  }

  /* The part of each unit: a new part starts at a heading when the
     section it opens does not fit in the current part, and at any unit
     that does not fit. White space and comments never start a part. A
     part whose content is still smaller than least is not cut before a
     heading (its few blocks go with the section that follows), and takes
     the unit that does not fit when that unit is larger than a part by
     itself or the part holds a heading alone: no part is left empty or
     with a title only (a part then exceeds the budget by its heading). */
  std::vector<int> Pack() const {
    std::vector<int> part(units.size(), 0);
    int current = 0, open = 0;
    size_t used = 0, content = 0, count = 0; /* count: the part's units that are not blank */
    bool heading_first = false;              /* the part's first such unit opens a heading */
    auto next_part = [&]() {
      current++;
      used = content = count = 0;
      open = 0;
    };
    for (size_t i = 0; i < units.size();) {
      size_t end = i + 1;
      while (end < units.size() && !units[end].opens) end++;
      size_t section = 0;
      int o = open;
      for (size_t k = i; k < end; k++) {
        section += Cost(units[k], o);
        o = units[k].chain;
      }
      if (count > 0 && content >= least && used + section > budget) next_part();
      for (; i < end; i++) {
        const Unit& u = units[i];
        size_t cost = Cost(u, open);
        bool join = content < least && (u.size > budget || heading_first);
        if (count > 0 && !u.blank && !join && used + cost > budget) {
          next_part();
          cost = Cost(u, open);
        }
        part[i] = current;
        used += cost;
        open = u.chain;
        if (u.blank) continue;
        if (count++ == 0) heading_first = u.opens;
        content += u.size;
      }
    }
    return part;
  }
};

/* The fragment of a link href when it points into the document whose href
   from here is self ("self#id", or "#id" when bare is allowed); "" else. */
std::string FragmentInto(const std::string& href, const std::string& self, bool bare) {
  if (bare && href.size() > 1 && href[0] == '#') return href.substr(1);
  if (href.size() > self.size() + 1 && href.compare(0, self.size(), self) == 0 &&
      href[self.size()] == '#')
    return href.substr(self.size() + 1);
  return "";
}

/* A document split into parts. */
struct Split {
  int doc = -1;
  std::vector<std::string> names; /* names[0] is the document's own */
  std::vector<std::string> xhtml;
  std::unordered_map<std::string, int> part_of; /* id -> part */
};

void Walk(xmlNodePtr n, int part, const std::unordered_map<xmlNodePtr, int>& owner, Split* s,
          std::vector<std::pair<xmlNodePtr, int>>* links) {
  for (; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    int p = part;
    auto o = owner.find(n);
    if (o != owner.end()) p = o->second;
    if (xmlHasNsProp(n, BAD_CAST "id", nullptr)) s->part_of.emplace(Attr(n, "id"), p);
    if (Named(n, "a")) links->push_back({n, p});
    Walk(n->children, p, owner, s, links);
  }
}

/* Splits document i of the book; false when it stays whole. */
bool SplitOne(const Book& book, int i, const std::string& text, NameClaims* names, size_t limit,
              Split* s) {
  XmlDoc owned = ReadXml(text);
  xmlDocPtr doc = owned.get();
  if (!doc) return false;
  xmlNodePtr root = xmlDocGetRootElement(doc), body = nullptr;
  for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next)
    if (Named(c, "body")) body = c;
  if (!body) return false;
  /* the document around the body's content, with a marker in its place */
  const char kMarker[] = "qv-split-here";
  xmlNodePtr marker = xmlNewDocComment(doc, BAD_CAST kMarker);
  xmlNodePtr first = body->children, last = body->last;
  marker->parent = body;
  body->children = body->last = marker;
  /* the root's and the body's ids stay in the first part */
  for (xmlNodePtr n : {root, body})
    if (xmlHasNsProp(n, BAD_CAST "id", nullptr)) s->part_of.emplace(Attr(n, "id"), 0);
  std::string outer[2];
  for (int k = 0; k < 2; k++) {
    outer[k] = DocXml(doc);
    /* later parts: the root and the body without their ids */
    xmlUnsetProp(root, BAD_CAST "id");
    xmlUnsetProp(body, BAD_CAST "id");
  }
  body->children = first;
  body->last = last;
  marker->parent = nullptr;
  xmlFreeNode(marker);
  std::string mark = std::string("<!--") + kMarker + "-->";
  size_t at = outer[0].rfind(mark), at_later = outer[1].rfind(mark);
  if (at == std::string::npos || at_later == std::string::npos || outer[0].size() >= limit)
    return false;
  const SourceDoc& d = book.docs[i];
  std::string stem = Stem(BaseName(d.out_name)), ext = BaseName(d.out_name).substr(stem.size());
  Splitter sp{doc};
  sp.budget = limit - (outer[0].size() - mark.size());
  sp.least = limit / 64; /* 4 KB of the 256 KB a reading system takes */
  sp.link_growth = BaseName(d.out_name).size() + 16;
  sp.MeasureAll(body);
  sp.Flatten(body, 0);
  std::vector<int> part = sp.Pack();
  int parts = part.empty() ? 1 : part.back() + 1;
  if (parts < 2) return false;
  /* names, then which part holds each id */
  std::string dir = DirName(d.out_name) == "." ? "" : DirName(d.out_name) + "/";
  s->doc = i;
  s->names = {d.out_name};
  for (int k = 1; k < parts; k++)
    s->names.push_back(names->Claim(book, dir, stem + "-part" + std::to_string(k + 1), ext));
  std::unordered_map<xmlNodePtr, int> owner;
  std::vector<bool> chain_seen(sp.chains.size());
  for (size_t u = 0; u < sp.units.size(); u++) {
    owner[sp.units[u].node] = part[u];
    if (chain_seen[sp.units[u].chain]) continue;
    chain_seen[sp.units[u].chain] = true;
    for (xmlNodePtr w : sp.chains[sp.units[u].chain])
      owner.emplace(w, part[u]); /* where it first opens */
  }
  std::vector<std::pair<xmlNodePtr, int>> links;
  Walk(root, 0, owner, s, &links);
  /* the document's links to its own fragments, to the part holding each */
  std::string self = BaseName(d.out_name);
  for (const auto& [a, from] : links) {
    std::string href = Attr(a, "href"), id = FragmentInto(href, self, true);
    auto to = s->part_of.find(id);
    if (id.empty() || to == s->part_of.end() || (to->second == from && href[0] == '#')) continue;
    std::string target = RelativeHref(s->names[from], s->names[to->second]) + "#" + id;
    xmlSetProp(a, BAD_CAST "href", BAD_CAST target.c_str());
  }
  /* each part: the document around its units, each in its wrappers */
  s->xhtml.assign(parts, "");
  std::vector<int> open(parts, 0); /* each part's open wrappers, a chain */
  std::set<xmlNodePtr> opened;
  for (int k = 0; k < parts; k++) s->xhtml[k] = outer[k > 0].substr(0, k > 0 ? at_later : at);
  auto close = [&](int k, size_t keep) {
    const std::vector<xmlNodePtr>& o = sp.chains[open[k]];
    for (size_t w = o.size(); w > keep; w--) s->xhtml[k] += "</" + QName(o[w - 1]) + ">";
  };
  for (size_t u = 0; u < sp.units.size(); u++) {
    int k = part[u], chain = sp.units[u].chain;
    if (open[k] != chain) {
      size_t same = sp.Common(open[k], chain);
      close(k, same);
      const std::vector<xmlNodePtr>& c = sp.chains[chain];
      for (size_t w = same; w < c.size(); w++)
        s->xhtml[k] += StartTag(doc, c[w], opened.insert(c[w]).second);
      open[k] = chain;
    }
    s->xhtml[k] += NodeXml(doc, sp.units[u].node);
  }
  for (int k = 0; k < parts; k++) {
    close(k, 0);
    const std::string& o = outer[k > 0];
    s->xhtml[k] += o.substr((k > 0 ? at_later : at) + mark.size());
  }
  return true;
}

/* Points the links of xhtml (the document named from) whose fragments now
   lie in a later part of a split document at that part; xhtml unchanged
   when none does. */
void RewriteLinks(const std::string& from, const std::vector<const Split*>& into,
                  std::string* xhtml) {
  XmlDoc doc = ReadXml(*xhtml);
  if (!doc) return;
  bool changed = false;
  std::vector<xmlNodePtr> stack = {xmlDocGetRootElement(doc.get())};
  while (!stack.empty()) {
    xmlNodePtr n = stack.back();
    stack.pop_back();
    if (!n) continue;
    for (xmlNodePtr c = n->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) stack.push_back(c);
    if (!Named(n, "a")) continue;
    std::string href = Attr(n, "href");
    for (const Split* s : into) {
      std::string id = FragmentInto(href, RelativeHref(from, s->names[0]), false);
      auto to = s->part_of.find(id);
      if (id.empty() || to == s->part_of.end() || to->second == 0) continue;
      std::string target = RelativeHref(from, s->names[to->second]) + "#" + id;
      xmlSetProp(n, BAD_CAST "href", BAD_CAST target.c_str());
      changed = true;
      break;
    }
  }
  if (changed) *xhtml = DocXml(doc.get());
}

}  // namespace

size_t LastSplitMeasureVisits() { return measure_visits; }

std::vector<DocPart> SplitLargeDocuments(const Book& book, std::vector<std::string> xhtml,
                                         NameClaims* names, BuildLog* log, size_t limit) {
  measure_visits = 0;
  std::map<int, Split> splits;
  for (int i = 0; i < int(xhtml.size()); i++) {
    if (xhtml[i].size() <= limit) continue;
    Split s;
    if (SplitOne(book, i, xhtml[i], names, limit, &s)) splits.emplace(i, std::move(s));
  }
  /* links from the other documents (and from the parts of other split
     ones) into the later parts */
  for (int i = 0; i < int(xhtml.size()) && !splits.empty(); i++) {
    std::vector<const Split*> into;
    std::set<int> seen;
    for (const auto& t : book.docs[i].targets)
      if (t.first != i && splits.count(t.first) && seen.insert(t.first).second)
        into.push_back(&splits.at(t.first));
    if (into.empty()) continue;
    auto own = splits.find(i);
    if (own == splits.end()) {
      RewriteLinks(book.docs[i].out_name, into, &xhtml[i]);
      continue;
    }
    for (size_t k = 0; k < own->second.xhtml.size(); k++)
      RewriteLinks(own->second.names[k], into, &own->second.xhtml[k]);
  }
  /* the parts in the book's order, each with its headings */
  std::vector<DocPart> parts;
  for (int i = 0; i < int(xhtml.size()); i++) {
    const SourceDoc& d = book.docs[i];
    auto sp = splits.find(i);
    if (sp == splits.end()) {
      parts.push_back({i, 0, d.out_name, d.headings, std::move(xhtml[i])});
      continue;
    }
    Split& s = sp->second;
    std::vector<std::vector<Heading>> headings(s.names.size());
    for (const Heading& h : d.headings) {
      auto p = s.part_of.find(h.id);
      headings[h.id.empty() || p == s.part_of.end() ? 0 : p->second].push_back(h);
    }
    for (size_t k = 0; k < s.names.size(); k++)
      parts.push_back({i, int(k), s.names[k], std::move(headings[k]), std::move(s.xhtml[k])});
    if (log)
      log->note("\"" + d.path() + "\" is split into " + std::to_string(s.names.size()) +
                " documents of at most " + std::to_string(limit / 1024) + " KB.");
  }
  return parts;
}

SplitDocs TakeParts(std::vector<SourceDoc> sources, std::vector<DocPart> parts) {
  SplitDocs split;
  std::vector<SourceDoc>& docs = split.docs;
  std::vector<std::string>& xhtml = split.xhtml;
  docs.reserve(parts.size());
  xhtml.reserve(parts.size());
  size_t first = 0; /* in docs, the first part of the document being taken */
  for (DocPart& p : parts) {
    SourceDoc d;
    if (p.part == 0) {
      first = docs.size();
      d = std::move(sources[size_t(p.doc)]);
    } else {
      d.title = docs[first].title;
      d.lang = docs[first].lang;
    }
    d.out_name = std::move(p.out_name);
    d.part = p.part;
    d.headings = std::move(p.headings);
    docs.push_back(std::move(d));
    xhtml.push_back(std::move(p.xhtml));
  }
  return split;
}

}  // namespace pub
