/*
** XML output (xmlout.h).
*/
#include "publisher/support/xmlout.h"

#include <libxml/tree.h>
#include <string.h>

#include "publisher/support/xml.h"

namespace pub {

// Writes XML in two ways, through libxml2 trees and through a text stream, with one filter,
// XmlText, in front of both. Tree helpers hand the filtered text to libxml2, which escapes it when
// the tree is serialised; the stream has no such step, so AppendEscaped filters and escapes before
// anything reaches the output string. The stream's flags describe the innermost open element and
// decide where line breaks, indents and the end of a start tag go. DumpXml takes ownership of its
// document, which is freed even when serialising throws.
std::string DumpXml(xmlDocPtr doc) {
  XmlDoc owned(doc);
  return DocXml(doc);
}

/* The length of the well-formed UTF-8 sequence at p (n bytes left), and
   its code point in *cp; 0 when the bytes there are not one. */
static size_t Utf8Sequence(const unsigned char* p, size_t n, unsigned long* cp) {
  // Indexed by sequence length. The bytes C0 AF decode to 0x2f, below the 0x80 that two bytes must
  // reach, so they are refused.
  static const unsigned long kMin[5] = {0, 0, 0x80, 0x800, 0x10000}; /* below: overlong */
  size_t len = p[0] < 0x80         ? 1
               : (p[0] >> 5) == 6  ? 2
               : (p[0] >> 4) == 14 ? 3
               : (p[0] >> 3) == 30 ? 4
                                   : 0;
  // Checking len against n first keeps the loop below from reading past the end of a sequence cut
  // short.
  if (len == 0 || len > n) return 0;
  // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0x0f, and v goes 0x2,
  // 0x82, 0x20AC.
  unsigned long v = len == 1 ? p[0] : (p[0] & (0x7f >> len));
  for (size_t k = 1; k < len; k++) {
    if ((p[k] & 0xc0) != 0x80) return 0;
    v = (v << 6) | (p[k] & 0x3f);
  }
  if (v < kMin[len] || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
  *cp = v;
  return len;
}

std::string XmlText(std::string_view text) {
  /* the kept bytes go out in runs: a run ends where a character is left
     out or replaced */
  std::string out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size(), run = 0, i = 0;
  while (i < n) {
    unsigned char b = p[i];
    if ((b >= 0x20 && b < 0x7f) || b == '\t' || b == '\n' || b == '\r') {
      i++;
      continue;
    }
    unsigned long cp = b;
    // On failure cp keeps the byte's own value, so the outcome below has to be chosen by len, not
    // by control.
    size_t len = b < 0x80 ? 1 : Utf8Sequence(p + i, n - i, &cp);
    bool control = (cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') ||
                   (cp >= 0x7f && cp <= 0x9f) || cp == 0xfffe || cp == 0xffff;
    if (len != 0 && !control) {
      i += len;
      continue;
    }
    // Every cut moves run forward by at least one byte, so run is 0 only until the first cut. Text
    // that needs no change skips the buffer and is copied whole at the end.
    if (run == 0) out.reserve(n);
    out.append(text.data() + run, i - run);
    if (len == 0) out += "\xEF\xBF\xBD";
    // After a bad byte the scan resumes at the very next one, so the surrogate ED A0 80 becomes
    // three U+FFFD, not one.
    i += len == 0 ? 1 : len;
    run = i;
  }
  if (run == 0) return std::string(text);
  out.append(text.data() + run, n - run);
  return out;
}

/* Appends element name in namespace ns to parent, with text. */
static xmlNodePtr AddText(xmlNodePtr parent, xmlNsPtr ns, const char* name,
                          const std::string& text) {
  xmlNodePtr n = xmlNewChild(parent, ns, BAD_CAST name, nullptr);
  std::string clean = XmlText(text);
  // xmlNodeAddContent takes the string as literal text, whereas the content argument of
  // xmlNewChild would have its "&" read as the start of a reference. Empty text adds no node, so
  // the element serialises as <name/>.
  if (!clean.empty()) xmlNodeAddContent(n, BAD_CAST clean.c_str());
  return n;
}

xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const std::string& text) {
  return AddText(parent, parent->ns, name, text);
}

void Prop(xmlNodePtr n, const char* name, const std::string& value) {
  xmlSetProp(n, BAD_CAST name, BAD_CAST XmlText(value).c_str());
}

xmlNodePtr AddDc(xmlNodePtr meta, xmlNsPtr dc, const char* name, const std::string& text) {
  return AddText(meta, dc, name, text);
}

void AppendEscaped(std::string* out, std::string_view text, bool attribute) {
  std::string clean = XmlText(text);
  size_t run = 0;
  // Going byte by byte is enough: the characters escaped are ASCII, and no byte of a longer UTF-8
  // sequence has an ASCII value.
  for (size_t i = 0; i < clean.size(); i++) {
    const char* ref = nullptr;
    switch (clean[i]) {
      case '&':
        ref = "&amp;";
        break;
      case '<':
        ref = "&lt;";
        break;
      case '>':
        ref = "&gt;";
        break;
      case '"':
        ref = attribute ? "&quot;" : nullptr;
        break;
      case '\t':
        ref = attribute ? "&#9;" : nullptr;
        break;
      case '\n':
        ref = attribute ? "&#10;" : nullptr;
        break;
      case '\r':
        ref = "&#13;";
        break; /* a literal one reads back as a line feed */
      default:
        break;
    }
    if (!ref) continue;
    out->append(clean, run, i - run);
    *out += ref;
    run = i + 1;
  }
  out->append(clean, run, std::string::npos);
}

XmlStream::XmlStream(std::string_view doctype) {
  out_ = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!doctype.empty()) {
    out_ += doctype;
    out_ += '\n';
  }
  has_children_ = true; /* the document holds its root */
}

void XmlStream::EndStartTag() {
  if (!in_start_) return;
  out_ += '>';
  in_start_ = false;
}

XmlStream& XmlStream::Open(const char* name) {
  // Only the first child ends its parent's start tag and line; before later children, Close has
  // already written the line break. At the top level there is no parent tag to end.
  if (!open_.empty() && !has_children_) {
    EndStartTag();
    out_ += '\n';
  }
  has_children_ = true; /* of the parent, noted before this element's own state */
  // The indent is taken before the push, so the root gets none and its children two spaces.
  out_.append(2 * open_.size(), ' ');
  out_ += '<';
  out_ += name;
  // Only the pointer is kept, so name has to stay valid until the element is closed.
  open_.push_back(name);
  in_start_ = true;
  has_text_ = has_children_ = false;
  return *this;
}

XmlStream& XmlStream::Attr(const char* name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendEscaped(&out_, value, true);
  out_ += '"';
  return *this;
}

XmlStream& XmlStream::Text(std::string_view text) {
  EndStartTag();
  AppendEscaped(&out_, text, false);
  has_text_ = true;
  return *this;
}

XmlStream& XmlStream::Close() {
  // Needs an open element: back() on an empty vector is undefined.
  const char* name = open_.back();
  open_.pop_back();
  if (in_start_) {
    out_ += "/>\n";
    in_start_ = false;
  } else {
    // After child elements the end tag stands on a line of its own and needs the indent; after
    // text it follows directly, as in <item>t</item>.
    if (has_children_) out_.append(2 * open_.size(), ' ');
    out_ += "</";
    out_ += name;
    out_ += ">\n";
  }
  /* back in the parent, which holds elements */
  has_text_ = false;
  has_children_ = true;
  return *this;
}

XmlStream& XmlStream::Leaf(const char* name, std::string_view text) {
  Open(name);
  if (!text.empty()) Text(text);
  return Close();
}

XmlStream& XmlStream::Empty(const char* name,
                            std::initializer_list<std::pair<const char*, std::string_view>> attrs) {
  Open(name);
  for (const auto& [attr, value] : attrs) Attr(attr, value);
  return Close();
}

std::string XmlStream::Take() {
  while (!open_.empty()) Close();
  // Moving out_ away ends the use of the stream, as its content is unspecified afterwards.
  return std::move(out_);
}

bool Named(xmlNodePtr n, const char* name) {
  // The type is tested first because other node kinds use name differently or leave it null. The
  // namespace is not compared.
  return n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

}  // namespace pub
