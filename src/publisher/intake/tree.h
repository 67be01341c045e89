/*
** A parsed source kept between the first pass and the conversion: gumbo's
** tree as one compact byte stream (a fraction of the size of the text it
** holds on to), rebuilt into real gumbo nodes just before the conversion
** walks them.
*/
#ifndef QV_PUBLISHER_TREE_H
#define QV_PUBLISHER_TREE_H

#include <gumbo.h>
#include <stddef.h>

#include <memory>
#include <string>

#include "publisher/book.h"

namespace pub {

/* Every field of gumbo's nodes (types, tags and namespaces, parse flags,
   positions, attributes with their namespaces, texts, the document's
   doctype), in document order. The original_* pieces point into the
   source's text, which the stored tree holds on to. Immutable: the names
   of one file share it. */
class StoredTree {
 public:
  /* The tree gumbo parsed from text (out), stored; out can be destroyed. */
  StoredTree(const GumboOutput* out, const SourceText& text);

  /* What the stored form holds in memory, in bytes. */
  size_t bytes() const { return stream_.capacity() + sizeof(*this); }

 private:
  friend class RebuiltTree;
  SourceText text_;    /* the parsed text: the pieces point into it */
  std::string stream_; /* the nodes in document order, each followed by its children */
  size_t nodes_ = 0, attrs_ = 0;
  size_t slots_ = 0;  /* children of all nodes: the pointers their vectors hold */
  size_t copied_ = 0; /* the bytes of the strings the stream takes from the text */
  size_t root_ = 0;   /* the index of out->root among the nodes, in document order */
};

/* gumbo's tree made again from a stored one, with no parsing: the same
   nodes with the same fields, in a few blocks of memory freed with this.
   Texts the source spells as the parser gave them are copied from it, the
   others point into the stored tree, which must outlive this. */
class RebuiltTree {
 public:
  explicit RebuiltTree(const StoredTree& tree);
  RebuiltTree(const RebuiltTree&) = delete;
  RebuiltTree& operator=(const RebuiltTree&) = delete;

  const GumboOutput* output() const { return &out_; }

 private:
  std::unique_ptr<GumboNode[]> nodes_;
  std::unique_ptr<GumboAttribute[]> attrs_;
  std::unique_ptr<void*[]> slots_; /* the children and attribute vectors' arrays */
  std::unique_ptr<char[]> copies_; /* the strings the stored tree took from the text */
  GumboOutput out_{};
};

}  // namespace pub

#endif /* QV_PUBLISHER_TREE_H */
