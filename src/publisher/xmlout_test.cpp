/*
** The XML helpers: elements in their parent's namespace, text and
** attributes escaped, Dublin Core prefixed, and UTF-8 with a declaration.
*/
#include "publisher/xmlout.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

namespace {

TEST(XmlOutTest, BuildsAndSerialises) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "package", nullptr);
  xmlDocSetRootElement(doc, root);
  // The root gets urn:x as its default namespace before any child exists, since AddElement copies
  // parent->ns at the moment of the call. metadata therefore shares it and needs no xmlns of its
  // own.
  xmlSetNs(root, xmlNewNs(root, BAD_CAST "urn:x", nullptr));
  xmlNodePtr meta = pub::AddElement(root, "metadata");
  xmlNsPtr dc = xmlNewNs(meta, BAD_CAST "http://purl.org/dc/elements/1.1/", BAD_CAST "dc");
  pub::Prop(pub::AddDc(meta, dc, "title", "Fish & <chips> caf\xC3\xA9"), "id", "a\"b");
  pub::AddElement(meta, "empty");
  std::string xml = pub::DumpXml(doc);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
  EXPECT_NE(xml.find("<package xmlns=\"urn:x\"><metadata xmlns:dc="), std::string::npos) << xml;
  // The two bytes of the accented letter must come out unchanged, not as a character reference.
  EXPECT_NE(xml.find("<dc:title id=\"a&quot;b\">Fish &amp; &lt;chips&gt; caf\xC3\xA9</dc:title>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<empty/>"), std::string::npos) << xml;
}

}  // namespace
