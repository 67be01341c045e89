/*
** The SVG sanitiser, on libxml2: the document is parsed without loading
** anything from outside (no DTD, no entities, no network), then cleaned.
*/
#include "publisher/svg.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <string.h>

#include <algorithm>

#include "publisher/text.h"
#include "publisher/xmlout.h"

namespace pub {
namespace {

constexpr const char* kSvgNs = "http://www.w3.org/2000/svg";

/* What was removed, counted per kind. */
struct Removals {
  int scripts = 0, handlers = 0, foreign = 0, references = 0, instructions = 0;
};

std::string Lower(const xmlChar* text) {
  return pub::Lower(text ? reinterpret_cast<const char*>(text) : "");
}

/* True when a style text refers outside the image: a url() that is not a
   fragment, or an @import. */
bool StyleReachesOut(const std::string& style) {
  std::string s = style;
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return IsSpace(c) || c == '\v'; }),
          s.end());
  s = pub::Lower(s);
  if (s.find("@import") != std::string::npos) return true;
  for (size_t at = s.find("url("); at != std::string::npos; at = s.find("url(", at + 4)) {
    size_t v = at + 4;
    if (v < s.size() && (s[v] == '"' || s[v] == '\'')) v++;
    if (v >= s.size() || s[v] != '#') return true;
  }
  /* escapes could spell url( in another way: refuse them in styles */
  return s.find('\\') != std::string::npos;
}

void CleanAttributes(xmlNodePtr n, Removals* r) {
  for (xmlAttrPtr a = n->properties; a;) {
    xmlAttrPtr next = a->next;
    std::string name = Lower(a->name);
    xmlChar* value = xmlNodeListGetString(n->doc, a->children, 1);
    std::string v = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    size_t start = v.find_first_not_of(" \t\r\n");
    bool fragment = start != std::string::npos && v[start] == '#';
    bool drop = false;
    if (name.compare(0, 2, "on") == 0) {
      drop = true;
      r->handlers++;
    } else if ((name == "href" || name == "src") && !fragment) {
      drop = true;
      r->references++;
    } else if (name == "style" && StyleReachesOut(v)) {
      drop = true;
      r->references++;
    } else if (StyleReachesOut(v) && v.find("url(") != std::string::npos) {
      /* presentation attributes such as fill="url(http://...)" */
      drop = true;
      r->references++;
    }
    if (drop) xmlRemoveProp(a);
    a = next;
  }
}

/* True when an animation element sets a link or an event handler, which
   could give a link a script or a remote target. */
bool AnimatesReference(xmlNodePtr n) {
  xmlChar* target = xmlGetProp(n, BAD_CAST "attributeName");
  std::string name = Lower(target);
  xmlFree(target);
  size_t colon = name.rfind(':');
  if (colon != std::string::npos) name = name.substr(colon + 1);
  return name == "href" || name == "src" || name.compare(0, 2, "on") == 0;
}

/* Removes what a book must not carry from n's subtree. */
void Clean(xmlNodePtr n, Removals* r) {
  for (xmlNodePtr k = n->children; k;) {
    xmlNodePtr next = k->next;
    bool drop = false;
    if (k->type == XML_PI_NODE) {
      drop = true;
      r->instructions++;
    } else if (Named(k, "script")) {
      drop = true;
      r->scripts++;
    } else if (Named(k, "foreignObject")) {
      drop = true;
      r->foreign++;
    } else if ((Named(k, "set") || Named(k, "animate")) && AnimatesReference(k)) {
      drop = true;
      r->references++;
    } else if (Named(k, "style")) {
      xmlChar* text = xmlNodeGetContent(k);
      drop = StyleReachesOut(text ? reinterpret_cast<const char*>(text) : "");
      xmlFree(text);
      if (drop) r->references++;
    }
    if (drop) {
      xmlUnlinkNode(k);
      xmlFreeNode(k);
    } else if (k->type == XML_ELEMENT_NODE) {
      CleanAttributes(k, r);
      Clean(k, r);
    }
    k = next;
  }
}

}  // namespace

bool SanitizeSvg(const std::string& data, std::string* out, std::vector<std::string>* removed,
                 std::string* why) {
  if (data.size() > size_t(INT32_MAX)) {
    *why = "it is too large";
    return false;
  }
  /* no DTD loading, no entity substitution, no network: nothing outside the
     file is read; libxml2's own limits bound the tree */
  xmlDocPtr doc = xmlReadMemory(data.data(), int(data.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root || !Named(root, "svg") || !root->ns ||
      strcmp(reinterpret_cast<const char*>(root->ns->href), kSvgNs) != 0) {
    *why = "it is not an SVG document";
    xmlFreeDoc(doc);
    return false;
  }
  if (doc->intSubset || doc->extSubset) {
    xmlDtdPtr dtd = doc->intSubset;
    if (dtd && (dtd->entities || dtd->pentities)) {
      *why = "it declares XML entities";
      xmlFreeDoc(doc);
      return false;
    }
    if (dtd) {
      xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(dtd));
      xmlFreeDtd(dtd);
      doc->intSubset = nullptr;
    }
  }
  Removals r;
  /* processing instructions before the root element */
  for (xmlNodePtr k = doc->children; k;) {
    xmlNodePtr next = k->next;
    if (k->type == XML_PI_NODE) {
      xmlUnlinkNode(k);
      xmlFreeNode(k);
      r.instructions++;
    }
    k = next;
  }
  CleanAttributes(root, &r);
  Clean(root, &r);
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  xmlFreeDoc(doc);
  if (!mem) {
    *why = "the engine ran out of memory";
    return false;
  }
  out->assign(reinterpret_cast<char*>(mem), size_t(size));
  xmlFree(mem);
  const std::pair<int, const char*> kKinds[] = {
      {r.scripts, "script element(s)"},
      {r.handlers, "event handler attribute(s)"},
      {r.foreign, "foreignObject element(s)"},
      {r.references, "reference(s) to outside the image"},
      {r.instructions, "processing instruction(s)"},
  };
  for (const auto& k : kKinds)
    if (k.first) removed->push_back(std::to_string(k.first) + " " + k.second);
  return true;
}

}  // namespace pub
