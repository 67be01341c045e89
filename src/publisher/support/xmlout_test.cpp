/*
** The XML helpers: elements in their parent's namespace, text and
** attributes escaped, Dublin Core prefixed, UTF-8 with a declaration, and
** only the characters XML 1.0 allows, whatever the text.
*/
#include "publisher/support/xmlout.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <new>

#include "publisher/testing/xmlfault.h"

namespace {

TEST(XmlOutTest, BuildsAndSerialises) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "package", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlSetNs(root, xmlNewNs(root, BAD_CAST "urn:x", nullptr));
  xmlNodePtr meta = pub::AddElement(root, "metadata");
  xmlNsPtr dc = xmlNewNs(meta, BAD_CAST "http://purl.org/dc/elements/1.1/", BAD_CAST "dc");
  pub::Prop(pub::AddDc(meta, dc, "title", "Fish & <chips> caf\xC3\xA9"), "id", "a\"b");
  pub::AddElement(meta, "empty");
  std::string xml = pub::DumpXml(doc);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u) << xml;
  EXPECT_NE(xml.find("<package xmlns=\"urn:x\"><metadata xmlns:dc="), std::string::npos) << xml;
  EXPECT_NE(xml.find("<dc:title id=\"a&quot;b\">Fish &amp; &lt;chips&gt; caf\xC3\xA9</dc:title>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<empty/>"), std::string::npos) << xml;
}

/* A streamed document reads back as the elements, attributes and texts
   written, escaped and cleaned as the tree helpers do, one element a line. */
TEST(XmlOutTest, StreamWritesWhatReadsBack) {
  pub::XmlStream x("<!DOCTYPE package>");
  x.Open("package").Attr("xmlns", "urn:x").Attr("v", "a\"b&<c>\td\r\ne");
  x.Open("list");
  x.Leaf("item", "Fish & <chips> caf\xC3\xA9\x01 cr\r");
  x.Empty("item", {{"id", "e"}});
  x.Open("deep").Open("deeper").Text("t").Close();
  std::string xml = x.Take(); /* closes deep, list and package */
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE package>\n"
            "<package xmlns=\"urn:x\" v=\"a&quot;b&amp;&lt;c&gt;&#9;d&#13;&#10;e\">\n"
            "  <list>\n"
            "    <item>Fish &amp; &lt;chips&gt; caf\xC3\xA9 cr&#13;</item>\n"
            "    <item id=\"e\"/>\n"
            "    <deep>\n"
            "      <deeper>t</deeper>\n"
            "    </deep>\n"
            "  </list>\n"
            "</package>\n");
  xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << xml;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  xmlChar* v = xmlGetProp(root, BAD_CAST "v");
  EXPECT_STREQ(reinterpret_cast<char*>(v), "a\"b&<c>\td\r\ne");
  xmlFree(v);
  xmlNodePtr item = xmlFirstElementChild(xmlFirstElementChild(root));
  xmlChar* text = xmlNodeGetContent(item);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "Fish & <chips> caf\xC3\xA9 cr\r");
  xmlFree(text);
  xmlFreeDoc(doc);
}

TEST(XmlOutTest, XmlTextKeepsOnlyWhatXmlAllows) {
  struct {
    std::string in, out;
  } const kCases[] = {
      {"plain text", "plain text"},
      {"tab\tLF\nCR\r", "tab\tLF\nCR\r"},
      {"a\x01\x08\x0b\x0c\x1f"
       "b",
       "ab"},                                                           /* C0 controls */
      {std::string("nul\0inside", 10), "nulinside"},                    /* NUL */
      {"del\x7f", "del"},                                               /* DEL */
      {"c1\xC2\x80\xC2\x85\xC2\x9F", "c1"},                             /* C1 controls */
      {"\xC2\xA0\xC3\xA9\xE2\x82\xAC", "\xC2\xA0\xC3\xA9\xE2\x82\xAC"}, /* NBSP, e acute, euro */
      {"\xEF\xBF\xBE\xEF\xBF\xBFx", "x"},                               /* U+FFFE, U+FFFF */
      {"\xEF\xBF\xBD\xF0\x9F\x98\x80", "\xEF\xBF\xBD\xF0\x9F\x98\x80"}, /* U+FFFD, an emoji */
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                         /* U+10FFFF */
      {"cut\xC3", "cut\xEF\xBF\xBD"},                                   /* a sequence cut short */
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 /* overlong: two bad bytes */
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, /* a surrogate */
      {"\xFF", "\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::XmlText(c.in), c.out) << c.in;
}

/* Whatever text and attribute values the helpers are given, the document
   they make parses again as well-formed XML 1.0 and holds the text with
   only the forbidden characters gone. */
TEST(XmlOutTest, HostileTextStillGivesWellFormedXml) {
  std::string hostile = "x";
  for (int c = 1; c < 0x20; c++) hostile += char(c);
  hostile += "\x7f\xC2\x85\xEF\xBF\xBE\xEF\xBF\xBF\xFF<&>\"'y";
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "package", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNsPtr dc = xmlNewNs(root, BAD_CAST "http://purl.org/dc/elements/1.1/", BAD_CAST "dc");
  pub::Prop(pub::AddElement(root, "label", hostile), "title", hostile);
  pub::AddDc(root, dc, "creator", hostile);
  std::string xml = pub::DumpXml(doc);
  xmlDocPtr again = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  ASSERT_NE(again, nullptr) << xml;
  xmlNodePtr label = xmlDocGetRootElement(again)->children;
  xmlChar* values[] = {xmlNodeGetContent(label), xmlGetProp(label, BAD_CAST "title"),
                       xmlNodeGetContent(label->next)};
  for (xmlChar* v : values) {
    std::string got = v ? reinterpret_cast<char*>(v) : "";
    /* the blanks may come back as blanks of another kind (line ends and
       attribute values are normalised); nothing else is changed */
    EXPECT_EQ(got.substr(0, 1), "x") << got;
    EXPECT_NE(got.find("\xEF\xBF\xBD<&>\"'y"), std::string::npos) << got;
    EXPECT_EQ(pub::XmlText(got), got) << got;
    EXPECT_EQ(got.size(), 1 + 3 + 3 + 6u) << got;
    xmlFree(v);
  }
  xmlFreeDoc(again);
}

/* Out of memory while serialising is said as such, whether libxml2 could
   not start its buffer (every allocation refused) or could not grow it
   (the output would be cut short): never a document cut short, never an
   empty one taken for a result. The document is freed either way. */
TEST(XmlOutTest, OutOfMemoryWhileSerialisingThrows) {
  for (size_t min_bytes : {size_t(0), size_t(64) << 10}) {
    SCOPED_TRACE(min_bytes);
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "book", nullptr);
    xmlDocSetRootElement(doc, root);
    for (int i = 0; i < 4000; i++) pub::AddElement(root, "p", "a paragraph of some words");
    pubtest::XmlAllocationFailure fail(min_bytes);
    EXPECT_THROW(pub::DumpXml(doc), std::bad_alloc);
  }
  /* and with memory again, the same document serialises whole */
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlDocSetRootElement(doc, xmlNewDocNode(doc, nullptr, BAD_CAST "book", nullptr));
  EXPECT_EQ(pub::DumpXml(doc), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book/>\n");
}

}  // namespace
