/*
** Loading a book: the output names chosen for sources and images, and
** which images are embedded, from a small fixture folder.
*/
#include "publisher/load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "publisher/testing/booktest.h"

namespace {

class LoadBookTest : public ::testing::Test {
 protected:
  pub::Book Load(pub::Flavor flavor, bool flat, std::vector<std::string> sources) {
    for (std::string& s : sources) s = src_ / s;
    project_ = pubtest::MakeProject(out_.path(), sources);
    pub::Book book;
    std::string error;
    log_ = {};
    EXPECT_TRUE(pub::LoadBook(project_, flavor, flat, &book, &log_, &error)) << error;
    return book;
  }
  pubtest::ScratchDir src_, out_;
  pub::Project project_;
  pub::BuildLog log_;
};

/* The writer's own files keep their names; sources and images are named
   after their files, made safe and unique. */
TEST_F(LoadBookTest, OutputNames) {
  const std::string png = pubtest::SampleImage("roof.png"), jpg = pubtest::SampleImage("sky.jpg");
  for (const char* name :
       {"nav.html", "toc.html", "a/index.html", "b/index.html", "Caf\xC3\xA9.htm"})
    pubtest::WriteFile(src_ / name,
                       "<img src=\"../p.jpeg\"><img src=\"p.JPEG\"><img src=\"q.gif\">");
  pubtest::WriteFile(src_ / "p.JPEG", jpg);
  pubtest::WriteFile(src_ / "q.gif", png); /* a PNG by its bytes */
  pub::Book book =
      Load(pub::Flavor::kEpub, true,
           {"nav.html", "toc.html", "a/index.html", "b/index.html", "Caf\xC3\xA9.htm"});
  const char* const kDocs[] = {"nav-2.xhtml", "toc.xhtml", "index.xhtml", "index-2.xhtml",
                               "Caf__.xhtml"};
  ASSERT_EQ(book.docs.size(), 5u);
  for (size_t i = 0; i < book.docs.size(); i++) EXPECT_EQ(book.docs[i].out_name, kDocs[i]) << i;
  ASSERT_EQ(book.resources.size(), 2u);
  EXPECT_EQ(book.resources[0].out_name, "p.jpeg") << "a right extension is kept, in lower case";
  EXPECT_EQ(book.resources[1].out_name, "q.png") << "a wrong one is replaced";
  EXPECT_EQ(book.stylesheet, "style.css");
}

/* An Open eBook folder layout keeps the sources' folders, made safe. */
TEST_F(LoadBookTest, FolderLayoutNames) {
  pubtest::WriteFile(src_ / "index.html", "x");
  pubtest::WriteFile(src_ / "my part/.x/index.html", "x");
  pub::Book book = Load(pub::Flavor::kOeb, false, {"index.html", "my part/.x/index.html"});
  EXPECT_EQ(book.docs[0].out_name, "index.html");
  EXPECT_EQ(book.docs[1].out_name, "my_part/x/index.html");
  EXPECT_EQ(book.stylesheet, "book.css");
}

/* An image is embedded only from inside its source's folder tree, whatever
   way the reference or the file system leads out of it. */
TEST_F(LoadBookTest, ImagesOutsideTheFolderAreLeftOut) {
  const std::string png = pubtest::SampleImage("roof.png");
  pubtest::WriteFile(src_ / "../outside.png", png);
  pubtest::WriteFile(src_ / "book/in.png", png);
  ASSERT_EQ(symlink((src_.path() + "/../outside.png").c_str(), (src_ / "book/link.png").c_str()),
            0);
  pubtest::WriteFile(src_ / "book/doc.html",
                     "<img src=in.png><img src=link.png><img src=\"%2e%2e/../outside.png\">"
                     "<img src=\"" +
                         src_.path() + "/../outside.png\"><img src=\"/dev/zero\">");
  pub::Book book = Load(pub::Flavor::kEpub, true, {"book/doc.html"});
  ASSERT_EQ(book.resources.size(), 1u);
  EXPECT_EQ(book.resources[0].out_name, "in.png");
  int outside = 0;
  for (const std::string& l : log_.lines) outside += pubtest::Contains(l, "lies outside");
  EXPECT_EQ(outside, 4) << "the link, the escape and both absolute paths";
  remove((src_.path() + "/../outside.png").c_str());
}

}  // namespace
