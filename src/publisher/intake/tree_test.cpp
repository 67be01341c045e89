/*
 * Parses HTML with gumbo, packs the result into a StoredTree, makes a RebuiltTree from that and
 * checks the two trees against each other. Both tests keep one order: the text goes into a
 * SourceText, gumbo parses that same text, the stored tree is made while gumbo's output still
 * exists, and the output is destroyed only after the last comparison with it. The first test
 * compares whole trees recursively through the ExpectSame helpers; the second follows a single
 * path down two large inputs and bounds the stored size.
 */
#include "publisher/intake/tree.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "publisher/intake/nesting.h"

namespace {

void ExpectSamePos(const GumboSourcePosition& a, const GumboSourcePosition& b) {
  EXPECT_EQ(a.line, b.line);
  EXPECT_EQ(a.column, b.column);
  EXPECT_EQ(a.offset, b.offset);
}

/* the same bytes where the parser's piece lies outside the text, else the
   same place in it */
void ExpectSamePiece(const GumboStringPiece& a, const GumboStringPiece& b, const char* base,
                     size_t size) {
  // A failed ASSERT returns from this helper only, so the caller carries on with its next field.
  // It has to stop here, since the strings built below read a.length bytes from both pieces.
  ASSERT_EQ(a.data == nullptr, b.data == nullptr);
  ASSERT_EQ(a.length, b.length);
  if (!a.data) return;
  // With a text of 10 bytes, a piece at offset 4 of length 3 ends at 7 and must have the same
  // address in both trees; an empty piece right at the end also counts as inside.
  if (a.data >= base && a.data + a.length <= base + size)
    EXPECT_EQ(a.data, b.data);
  else
    EXPECT_EQ(std::string(a.data, a.length), std::string(b.data, b.length));
}

void ExpectSameString(const char* a, const char* b) {
  // A null string and an empty one count as different.
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (a) {
    EXPECT_STREQ(a, b);
  }
}

/* Every field gumbo fills in, compared node by node. */
void ExpectSameNode(const GumboNode* a, const GumboNode* b, const GumboNode* b_parent,
                    const std::string& text) {
  const char* base = text.data();
  size_t size = text.size();
  // The type selects the member of the union v read below, so nodes of different types must not be
  // compared further.
  ASSERT_EQ(a->type, b->type);
  // The parent is checked against the rebuilt node the recursion came from, as the two trees have
  // different node addresses.
  EXPECT_EQ(b->parent, b_parent);
  EXPECT_EQ(a->index_within_parent, b->index_within_parent);
  EXPECT_EQ(a->parse_flags, b->parse_flags);
  // These stay null for the node types kept in v.text, which have no children, and the function
  // then returns before the recursion.
  const GumboVector *ka = nullptr, *kb = nullptr;
  if (a->type == GUMBO_NODE_DOCUMENT) {
    const GumboDocument &x = a->v.document, &y = b->v.document;
    EXPECT_EQ(x.has_doctype, y.has_doctype);
    ExpectSameString(x.name, y.name);
    ExpectSameString(x.public_identifier, y.public_identifier);
    ExpectSameString(x.system_identifier, y.system_identifier);
    EXPECT_EQ(x.doc_type_quirks_mode, y.doc_type_quirks_mode);
    ka = &x.children, kb = &y.children;
  } else if (a->type == GUMBO_NODE_ELEMENT || a->type == GUMBO_NODE_TEMPLATE) {
    const GumboElement &x = a->v.element, &y = b->v.element;
    EXPECT_EQ(x.tag, y.tag);
    EXPECT_EQ(x.tag_namespace, y.tag_namespace);
    ExpectSamePiece(x.original_tag, y.original_tag, base, size);
    ExpectSamePiece(x.original_end_tag, y.original_end_tag, base, size);
    ExpectSamePos(x.start_pos, y.start_pos);
    ExpectSamePos(x.end_pos, y.end_pos);
    ASSERT_EQ(x.attributes.length, y.attributes.length);
    for (unsigned i = 0; i < x.attributes.length; i++) {
      auto* p = static_cast<const GumboAttribute*>(x.attributes.data[i]);
      auto* q = static_cast<const GumboAttribute*>(y.attributes.data[i]);
      EXPECT_EQ(p->attr_namespace, q->attr_namespace);
      ExpectSameString(p->name, q->name);
      ExpectSameString(p->value, q->value);
      ExpectSamePiece(p->original_name, q->original_name, base, size);
      ExpectSamePiece(p->original_value, q->original_value, base, size);
      ExpectSamePos(p->name_start, q->name_start);
      ExpectSamePos(p->name_end, q->name_end);
      ExpectSamePos(p->value_start, q->value_start);
      ExpectSamePos(p->value_end, q->value_end);
    }
    ka = &x.children, kb = &y.children;
  } else {
    ExpectSameString(a->v.text.text, b->v.text.text);
    ExpectSamePiece(a->v.text.original_text, b->v.text.original_text, base, size);
    ExpectSamePos(a->v.text.start_pos, b->v.text.start_pos);
  }
  if (!ka) return;
  // The loop indexes both vectors by the first one's length, so unequal lengths must end the
  // comparison of this subtree.
  ASSERT_EQ(ka->length, kb->length);
  for (unsigned i = 0; i < ka->length; i++)
    ExpectSameNode(static_cast<const GumboNode*>(ka->data[i]),
                   static_cast<const GumboNode*>(kb->data[i]), b, text);
}

/* The rebuilt tree is gumbo's, field for field, for markup that exercises
   what the parser fills in: doctypes and quirks, elements it inserts or
   moves, unknown and foreign tags with their original names, namespaced
   attributes, entities, comments, CDATA and templates. */
TEST(StoredTreeTest, RebuildsEveryFieldTheParserFilledIn) {
  // The last case gives its length because it holds NULs: 12 takes the eleven characters written
  // and the literal's own terminator, so the text ends in two NULs.
  const std::string kCases[] = {
      "",
      "plain text & more",
      "<!DOCTYPE html><html lang=\"fr\"><head><title>T</title></head><body><p>x</p></body></html>",
      "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\" "
      "\"http://www.w3.org/TR/html4/strict.dtd\"><p class=a id='b' data-x=c>one<p>two",
      "<!DOCTYPE foo><table><tr><td>cell</td></tr>stray<b>bold</table>",
      "<p>a<b>b<i>c</b>d</i>e</p><frob x=1>unknown</frob><custom-el>z</custom-el>",
      "<svg viewBox=\"0 0 1 1\" xlink:href=\"#a\" xml:lang=en><foreignObject><p>in</p>"
      "</foreignObject><linearGradient/><![CDATA[raw <data>]]><clipPath></clipPath></svg>",
      "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>x</mi><mo>&InvisibleTimes;</mo>"
      "<annotation-xml encoding=\"text/html\"><b>h</b></annotation-xml></math>",
      "<!-- a comment --><template><li>t</li></template>&amp;&lt;&#x1F600;&nosuch; &copy",
      "<ul>\n\t<li>one\n\t<li>two\r\n</ul><pre>\n\nkept</pre><textarea>\n<x></textarea>",
      "<form><input name=a><form><input name=b></form><select><option>o<option>p</select>",
      "\xEF\xBB\xBF<p title=\"\xC3\xA9t\xC3\xA9\" \xFF\xFE=bad>\xC3\xA9</p>",
      std::string("<p>a\0b</p>\0", 12),
  };
  for (const std::string& c : kCases) {
    pub::SourceText shared(c);
    // gumbo must parse held and not c: the address checks in ExpectSamePiece hold only if its
    // pieces point into the text given to StoredTree.
    const std::string& held = shared;
    GumboOutput* out = gumbo_parse_with_options(pub::ParseOptions(), held.data(), held.size());
    pub::StoredTree stored(out, shared);
    // The constant covers the object itself and the elements gumbo inserts even for an empty
    // source, where the bound is just 200 bytes.
    EXPECT_LT(stored.bytes(), 200 + 2 * held.size()) << c;
    pub::RebuiltTree rebuilt(stored);
    const GumboOutput* again = rebuilt.output();
    ExpectSameNode(out->document, again->document, nullptr, held);
    ASSERT_NE(again->root, nullptr);
    EXPECT_EQ(again->root->type, GUMBO_NODE_ELEMENT);
    EXPECT_EQ(again->root->v.element.tag, GUMBO_TAG_HTML);
    EXPECT_EQ(again->root->parent, again->document);
    EXPECT_EQ(again->errors.length, 0u);
    // Freed before the second rebuild, so that a stored tree still relying on gumbo's memory could
    // show up there.
    gumbo_destroy_output(pub::ParseOptions(), out);
    /* the rebuilt tree needs only the stored one */
    pub::RebuiltTree later(stored);
    EXPECT_EQ(later.output()->document->v.document.children.length,
              again->document->v.document.children.length);
  }
}

/* A deep tree is stored and rebuilt without recursion, and the stored
   form stays near the size of the text (gumbo's own tree is ten to thirty
   times it). */
TEST(StoredTreeTest, DeepAndLargeTrees) {
  std::string deep;
  for (int i = 0; i < 350; i++) deep += "<div>";
  deep += "x";
  std::string wide;
  for (int i = 0; i < 20000; i++) wide += "<p class=\"c\">Some words of text, <em>some</em>.</p>\n";
  for (const std::string* text : {&deep, &wide}) {
    pub::SourceText shared(*text);
    const std::string& held = shared;
    GumboOutput* out = gumbo_parse_with_options(pub::ParseOptions(), held.data(), held.size());
    pub::StoredTree stored(out, shared);
    /* markup that is all tags costs a few bytes an element */
    EXPECT_LT(stored.bytes(), text == &deep ? 16 * 350 : 3 * held.size() / 2);
    pub::RebuiltTree rebuilt(stored);
    const GumboNode* a = out->root;
    const GumboNode* b = rebuilt.output()->root;
    size_t depth = 0;
    // Both trees go down by their last child in step. In deep the path runs from html through body
    // and 350 divs to the text, 352 steps; in wide it ends after two, at the newline behind the
    // last paragraph.
    while (a->type == GUMBO_NODE_ELEMENT && a->v.element.children.length) {
      ASSERT_EQ(a->v.element.children.length, b->v.element.children.length);
      ASSERT_EQ(a->v.element.tag, b->v.element.tag);
      unsigned last = a->v.element.children.length - 1;
      a = static_cast<const GumboNode*>(a->v.element.children.data[last]);
      b = static_cast<const GumboNode*>(b->v.element.children.data[last]);
      depth++;
    }
    EXPECT_EQ(a->type, b->type);
    EXPECT_GE(depth, text == &deep ? 350u : 2u);
    gumbo_destroy_output(pub::ParseOptions(), out);
  }
}

}  // namespace
