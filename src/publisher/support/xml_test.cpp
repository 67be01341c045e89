/*
** The XML helpers: attribute values by namespace, text content, and
** serialisation that leaves the tree as it was.
*/
#include "publisher/support/xml.h"

#include <gtest/gtest.h>

namespace {

// Parses small literal documents and checks attribute lookup, text extraction and serialisation
// against exact strings. One table runs both attribute lookups over the same element, so a mix-up
// between them shows on the attribute that only a namespace holds.
TEST(XmlTest, AttributesByNamespace) {
  pub::XmlDoc doc =
      pub::ReadXml("<r xmlns:x=\"urn:x\"><e a=\"1 &amp; &#x32;\" x:b=\"in x\" empty=\"\"/></r>");
  ASSERT_TRUE(doc);
  xmlNode* e = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
  const struct {
    const char* name;
    std::string no_ns, any_ns;
  } kCases[] = {
      {"a", "1 & 2", "1 & 2"},
      {"b", "", "in x"}, /* only in a namespace */
      {"empty", "", ""},
      {"absent", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(pub::Attr(e, c.name), c.no_ns) << c.name;
    EXPECT_EQ(pub::AttrAnyNs(e, c.name), c.any_ns) << c.name;
  }
  // The properties list keeps document order, so its head is a, whose two references resolve to
  // "&" and "2".
  EXPECT_EQ(pub::AttrValue(e->properties), "1 & 2");
}

TEST(XmlTest, TextAndSerialisation) {
  pub::XmlDoc doc = pub::ReadXml("<r><p>one <b>two</b> &lt;three&gt;</p></r>");
  ASSERT_TRUE(doc);
  xmlNode* p = xmlFirstElementChild(xmlDocGetRootElement(doc.get()));
  EXPECT_EQ(pub::TextContent(p), "one two <three>");
  EXPECT_EQ(pub::NodeXml(doc.get(), p), "<p>one <b>two</b> &lt;three&gt;</p>");
  std::string whole = pub::DocXml(doc.get());
  EXPECT_EQ(whole, pub::DocXml(doc.get())) << "the document is still there, unchanged";
  // The declaration is 38 bytes long, so only the opening of the output is compared.
  EXPECT_EQ(whole.compare(0, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0) << whole;
  // XML_PARSE_NOERROR just silences libxml2's message; the mismatched tag still makes the result
  // null.
  EXPECT_FALSE(pub::ReadXml("<r><unclosed></r>", pub::kXmlReadBack | XML_PARSE_NOERROR));
}

}  // namespace
