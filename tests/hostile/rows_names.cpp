/*
** Hostile rows of the names area: a file named tens of thousands of times
** costs little memory a name in the Open eBook package too, whose package
** file is written as text, a line an element, rather than as a tree of a
** node per element and attribute, and still reads back valid.
*/

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "hostile/hostile.h"
#include "publisher/testing/scratch.h"

namespace hostile {
namespace {

/* fewer names under the sanitizers */
const int kNames = kSanitized ? 10000 : 50000;

/* list.txt names n.html kNames times; a title and an author with
   characters to escape, and a link of n.html to its own first name. */
void NamedOften(const Scene& s) {
  s.Write("n.html",
          "<html><head><title>N</title></head><body><h1 id=\"top\">Named &amp; &lt;cut&gt;</h1>"
          "<p>Hello <a href=\"n.html#top\">top</a>.</p></body></html>\n");
  s.Write("list.txt", Repeat("n.html\n", kNames));
  StartMeasuring();
}

/* The elements called name under n, at any depth. */
int CountElements(xmlNode* n, const char* name) {
  int count = 0;
  for (xmlNode* c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE)
      count += (xmlStrcmp(c->name, BAD_CAST name) == 0) + CountElements(c, name);
  return count;
}

/* 50,000 names: about 1 s of user CPU, 4 s of system CPU (a file a
   name) and 120 MB; while the package file was built as a tree, the run
   took twice the memory. */
void PackageOfManyNames(const Scene& s, const Outcome& run) {
  ExpectCostBelow(60, 400);
  EXPECT_EQ(run.out, "");
  ASSERT_TRUE(s.Has("o/ebook.opf"));
  std::string opf = s.Read("o/ebook.opf");
  xmlDoc* doc = xmlReadMemory(opf.data(), int(opf.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr) << "the package reads back";
  xmlNode* root = xmlDocGetRootElement(doc);
  EXPECT_EQ(CountElements(root, "item"), kNames + 4)
      << "a document a name, the stylesheet, the cover page, its image and the title page";
  EXPECT_EQ(CountElements(root, "itemref"), kNames + 2) << "the cover and title pages first";
  xmlFreeDoc(doc);
  EXPECT_TRUE(Contains(opf, "<dc:Title>A &amp; &lt;B&gt; \"C\"</dc:Title>"));
  EXPECT_TRUE(Contains(opf, "href=\"n-" + std::to_string(kNames) + ".html\""));
  EXPECT_TRUE(Contains(s.Read("o/n-" + std::to_string(kNames) + ".html"), "href=\"n.html#top\""));
  if (!pubtest::HaveEpubcheck()) return; /* the DTDs come from its jar */
  pubtest::ScratchDir dtd;
  std::string catalog = pubtest::OebCatalog(dtd.path());
  ASSERT_FALSE(catalog.empty());
  EXPECT_EQ(pubtest::XmllintValid(catalog, {s.Path("o/ebook.opf")}), "");
}

const Row kRows[] = {
    {"n01_oeb_one_file_named_50000_times",
     NamedOften,
     {"--oeb", "-d", "o", "-t", "A & <B> \"C\"", "-f", "list.txt"},
     {},
     0,
     PackageOfManyNames},
};

}  // namespace

QV_HOSTILE_ROWS(Names, kRows);

}  // namespace hostile
