/*
** The stored tree (tree.h): gumbo's nodes written into one byte stream in
** document order, numbers as variable-length integers, positions as
** differences from the one before and strings that the source spells as
** the parser gave them as a mark only (most texts and attribute values),
** and read back into an arena of nodes.
** Neither direction recurses: a tree as deep as the parser allows costs no
** stack.
*/
#include "publisher/intake/tree.h"

#include <stdint.h>
#include <string.h>

#include <utility>
#include <vector>

namespace pub {
namespace {

uint64_t Zigzag(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
int64_t Unzigzag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

bool IsElementNode(const GumboNode* n) {
  return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE;
}

bool HasChildren(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT || n->type == GUMBO_NODE_ELEMENT ||
         n->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector& ChildrenOf(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

/* Appends the fields of nodes to a stream. */
struct Writer {
  std::string* s;
  const char* base; /* the parsed text, which the pieces point into */
  size_t size;
  GumboSourcePosition last{}; /* the position written last */

  void Var(uint64_t v) {
    for (; v >= 0x80; v >>= 7) s->push_back(char(v | 0x80));
    s->push_back(char(v));
  }
  size_t copied = 0; /* the bytes the rebuilt strings taken from pieces need */

  /* a C string: 0 for a null pointer; 1 when it is the bytes of the piece
     written just before (where the source spells it as the parser gave
     it), 2 when they are that piece without its quotes (the rebuilt tree
     copies them); else its length plus three, its bytes and its
     terminator, so that the rebuilt node points into the stream */
  void Str(const char* p, const GumboStringPiece* piece = nullptr) {
    if (!p) return Var(0);
    size_t n = strlen(p);
    if (piece && Inside(*piece)) {
      const char* q = piece->data;
      size_t k = piece->length;
      if (k == n && memcmp(q, p, n) == 0) {
        copied += n + 1;
        return Var(1);
      }
      if (k == n + 2 && (q[0] == '"' || q[0] == '\'') && q[k - 1] == q[0] &&
          memcmp(q + 1, p, n) == 0) {
        copied += n + 1;
        return Var(2);
      }
    }
    Var(n + 3);
    s->append(p, n + 1);
  }
  bool Inside(const GumboStringPiece& p) const {
    return p.data && p.data >= base && p.data + p.length <= base + size;
  }
  /* a piece: 0 for none, 1 for bytes from elsewhere (written here), else
     an even number for where it lies in the text, from the position
     written last (where the parser's pieces start); then its length */
  void Piece(const GumboStringPiece& p) {
    bool inside = Inside(p);
    Var(!p.data ? 0 : inside ? 2 * (Zigzag(int64_t(p.data - base) - last.offset) + 1) : 1);
    Var(p.length);
    if (p.data && !inside) s->append(p.data, p.length);
  }
  /* a position: how far it lies from the last one, and whether its line
     and column are other than the same line that far on (then both) */
  void Pos(const GumboSourcePosition& p) {
    int64_t ahead = int64_t(p.offset) - int64_t(last.offset);
    bool other = p.line != last.line || int64_t(p.column) != int64_t(last.column) + ahead;
    Var(Zigzag(ahead) * 2 + other);
    if (other) {
      Var(Zigzag(int64_t(p.line) - int64_t(last.line)));
      Var(p.column);
    }
    last = p;
  }
  void Attribute(const GumboAttribute* a) {
    Var(a->attr_namespace);
    Pos(a->name_start);
    Piece(a->original_name);
    Str(a->name, &a->original_name);
    Pos(a->name_end);
    Pos(a->value_start);
    Piece(a->original_value);
    Str(a->value, &a->original_value);
    Pos(a->value_end);
  }
  /* the node's own fields, and how many children follow it; index is
     where it stands among its parent's children */
  void Node(const GumboNode* n, size_t index) {
    bool flags = n->parse_flags != 0, moved = n->index_within_parent != index;
    Var(n->type | flags << 3 | moved << 4);
    if (flags) Var(n->parse_flags);
    if (moved) Var(n->index_within_parent);
    switch (n->type) {
      case GUMBO_NODE_DOCUMENT: {
        const GumboDocument& d = n->v.document;
        Var(d.has_doctype);
        Str(d.name);
        Str(d.public_identifier);
        Str(d.system_identifier);
        Var(d.doc_type_quirks_mode);
        break;
      }
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& e = n->v.element;
        Var(e.tag);
        Var(e.tag_namespace);
        Pos(e.start_pos);
        Piece(e.original_tag);
        Pos(e.end_pos);
        Piece(e.original_end_tag);
        Var(e.attributes.length);
        for (unsigned i = 0; i < e.attributes.length; i++)
          Attribute(static_cast<const GumboAttribute*>(e.attributes.data[i]));
        break;
      }
      default: /* text, white space, CDATA, comments */
        Pos(n->v.text.start_pos);
        Piece(n->v.text.original_text);
        Str(n->v.text.text, &n->v.text.original_text);
        break;
    }
    if (HasChildren(n)) Var(ChildrenOf(n).length);
  }
};

/* Reads the stream back, in the order Writer wrote it. */
struct Reader {
  const char* p;
  const char* base;
  GumboSourcePosition last{};

  uint64_t Var() {
    uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      unsigned char b = static_cast<unsigned char>(*p++);
      v |= uint64_t(b & 0x7f) << shift;
      if (b < 0x80) return v;
    }
  }
  char* copies; /* where the strings taken from pieces go */

  /* a string written by Writer::Str, piece the one read just before */
  const char* Str(const GumboStringPiece* piece = nullptr) {
    uint64_t n = Var();
    if (n == 0) return nullptr;
    if (n <= 2) {
      size_t k = piece->length - (n == 2 ? 2 : 0);
      char* s = copies;
      memcpy(s, piece->data + (n == 2), k);
      s[k] = '\0';
      copies += k + 1;
      return s;
    }
    const char* s = p;
    p += n - 2;
    return s;
  }
  GumboStringPiece Piece() {
    uint64_t at = Var();
    GumboStringPiece piece{nullptr, size_t(Var())};
    if (at == 1) {
      piece.data = p;
      p += piece.length;
    } else if (at != 0) {
      piece.data = base + (int64_t(last.offset) + Unzigzag(at / 2 - 1));
    }
    return piece;
  }
  GumboSourcePosition Pos() {
    uint64_t v = Var();
    int64_t ahead = Unzigzag(v / 2);
    GumboSourcePosition pos{last.line, unsigned(int64_t(last.column) + ahead),
                            unsigned(int64_t(last.offset) + ahead)};
    if (v & 1) {
      pos.line = unsigned(int64_t(last.line) + Unzigzag(Var()));
      pos.column = unsigned(Var());
    }
    return last = pos;
  }
  void Attribute(GumboAttribute* a) {
    a->attr_namespace = GumboAttributeNamespaceEnum(Var());
    a->name_start = Pos();
    a->original_name = Piece();
    a->name = Str(&a->original_name);
    a->name_end = Pos();
    a->value_start = Pos();
    a->original_value = Piece();
    a->value = Str(&a->original_value);
    a->value_end = Pos();
  }
};

}  // namespace

StoredTree::StoredTree(const GumboOutput* out, const SourceText& text) : text_(text) {
  stream_.reserve(text.size() + 64);
  Writer w{&stream_, text.data(), text.size()};
  std::vector<std::pair<const GumboNode*, unsigned>> open; /* nodes whose children follow */
  const GumboNode* next = out->document;
  size_t index = 0; /* next's place among its parent's children */
  while (next) {
    if (next == out->root) root_ = nodes_;
    w.Node(next, index);
    nodes_++;
    if (IsElementNode(next)) attrs_ += next->v.element.attributes.length;
    if (HasChildren(next)) {
      slots_ += ChildrenOf(next).length;
      open.push_back({next, 0});
    }
    next = nullptr;
    while (!open.empty() && !next) {
      auto& [parent, k] = open.back();
      const GumboVector& kids = ChildrenOf(parent);
      if (k < kids.length) {
        index = k;
        next = static_cast<const GumboNode*>(kids.data[k++]);
      } else
        open.pop_back();
    }
  }
  copied_ = w.copied;
  /* the stream lives until the conversion: it keeps no spare capacity. A
     copy, not shrink_to_fit, which would hide a failed allocation */
  if (stream_.capacity() > stream_.size() + stream_.size() / 8) stream_ = std::string(stream_);
}

RebuiltTree::RebuiltTree(const StoredTree& tree)
    : nodes_(new GumboNode[tree.nodes_]()),
      attrs_(new GumboAttribute[tree.attrs_]()),
      slots_(new void*[tree.slots_ + tree.attrs_]()),
      copies_(new char[tree.copied_]) {
  Reader r{tree.stream_.data(), tree.text_.data(), {}, copies_.get()};
  size_t node = 0, attr = 0, slot = 0;
  /* the next node of the stream, its children's slots set aside */
  auto read = [&](GumboNode* parent, size_t index) {
    GumboNode* n = &nodes_[node++];
    uint64_t head = r.Var();
    n->type = GumboNodeType(head & 7);
    n->parse_flags = GumboParseFlags(head & 8 ? r.Var() : 0);
    n->index_within_parent = head & 16 ? size_t(r.Var()) : index;
    n->parent = parent;
    GumboVector* kids = nullptr;
    switch (n->type) {
      case GUMBO_NODE_DOCUMENT: {
        GumboDocument& d = n->v.document;
        d.has_doctype = r.Var() != 0;
        d.name = r.Str();
        d.public_identifier = r.Str();
        d.system_identifier = r.Str();
        d.doc_type_quirks_mode = GumboQuirksModeEnum(r.Var());
        kids = &d.children;
        break;
      }
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        GumboElement& e = n->v.element;
        e.tag = GumboTag(r.Var());
        e.tag_namespace = GumboNamespaceEnum(r.Var());
        e.start_pos = r.Pos();
        e.original_tag = r.Piece();
        e.end_pos = r.Pos();
        e.original_end_tag = r.Piece();
        unsigned count = unsigned(r.Var());
        e.attributes = {count ? &slots_[slot] : nullptr, count, count};
        slot += count;
        for (unsigned i = 0; i < count; i++) {
          GumboAttribute* a = &attrs_[attr++];
          r.Attribute(a);
          e.attributes.data[i] = a;
        }
        kids = &e.children;
        break;
      }
      default:
        n->v.text.start_pos = r.Pos();
        n->v.text.original_text = r.Piece();
        n->v.text.text = r.Str(&n->v.text.original_text);
        break;
    }
    if (kids) {
      unsigned count = unsigned(r.Var());
      *kids = {count ? &slots_[slot] : nullptr, count, count};
      slot += count;
    }
    return n;
  };
  std::vector<std::pair<GumboNode*, unsigned>> open;
  out_.document = read(nullptr, 0);
  open.push_back({out_.document, 0});
  while (!open.empty()) {
    auto [parent, k] = open.back();
    const GumboVector& kids = ChildrenOf(parent);
    if (k == kids.length) {
      open.pop_back();
      continue;
    }
    open.back().second++;
    GumboNode* kid = read(parent, k);
    kids.data[k] = kid;
    if (HasChildren(kid)) open.push_back({kid, 0});
  }
  out_.root = &nodes_[tree.root_];
}

}  // namespace pub
