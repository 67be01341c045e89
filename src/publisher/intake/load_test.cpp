/*
** Loading a book: the output names chosen for sources and images, and
** which images are embedded, from a small fixture folder.
*/
#include "publisher/intake/load.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "publisher/intake/scan.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"

namespace {

class LoadBookTest : public ::testing::Test {
 protected:
  pub::Book Load(pub::Flavor flavor, bool flat, std::vector<std::string> sources) {
    for (std::string& s : sources) s = src_ / s;
    project_ = pubtest::MakeProject(out_.path(), sources);
    pub::Book book;
    log_ = {};
    EXPECT_TRUE(pubtest::Ok(pub::LoadBook(project_, flavor, flat, &book, &log_)));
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
  EXPECT_EQ(book.naming.stylesheet, "style.css");
}

/* Sources whose parse would cost without bound are refused before they
   are parsed, each with a sentence naming the limit. */
/* A file named several times, under several spellings and through a
   link, is read once: its documents share one text, and each name is a
   document of its own with its own output name. */
TEST_F(LoadBookTest, AFileNamedManyTimesIsReadOnce) {
  pubtest::WriteFile(src_ / "a.html", "<h1>A</h1><p>text</p>");
  pubtest::WriteFile(src_ / "b.html", "<h1>B</h1>");
  ASSERT_EQ(symlink((src_ / "a.html").c_str(), (src_ / "link.html").c_str()), 0);
  pub::Book book =
      Load(pub::Flavor::kEpub, true, {"a.html", "b.html", "a.html", "./a.html", "link.html"});
  ASSERT_EQ(book.docs.size(), 5u);
  const std::vector<std::string> kNames = {"a.xhtml", "b.xhtml", "a-2.xhtml", "a-3.xhtml",
                                           "a-4.xhtml"};
  for (size_t i = 0; i < kNames.size(); i++) EXPECT_EQ(book.docs[i].out_name, kNames[i]);
  for (size_t i : {2, 3, 4}) {
    EXPECT_EQ(book.docs[i].text.data(), book.docs[0].text.data()) << i;
    EXPECT_EQ(book.docs[i].real_path(), book.docs[0].real_path()) << i;
    EXPECT_EQ(book.docs[i].headings.size(), 1u) << i;
  }
  EXPECT_EQ(book.docs[0].text.str(), "<h1>A</h1><p>text</p>");
  EXPECT_NE(book.docs[1].text.data(), book.docs[0].text.data());
  EXPECT_EQ(book.doc_index.at(book.docs[0].real_path()), 0);
}

/* Every distinct file is parsed once however often and however it is
   named, by the load and the conversion together, in both flavours; the
   names that share a scan still get the facts their own scan gives: their
   fragment-only links target themselves, links by the file's name its
   first name, and a name in another folder resolves from there. */
TEST_F(LoadBookTest, EachFileIsParsedOnce) {
  const char* kPage =
      "<h1 id=\"top\">A</h1><p id=\"x\"><a href=\"#x\">self</a> <a href=\"a.html#top\">top</a> "
      "<a href=\"b.html#b\">b</a> <img src=\"i.png\"></p>";
  pubtest::WriteFile(src_ / "a.html", kPage);
  pubtest::WriteFile(src_ / "b.html", "<h1 id=\"b\">B</h1><p>b</p>");
  pubtest::WriteFile(src_ / "i.png", pubtest::SampleImage("roof.png"));
  ASSERT_EQ(mkdir((src_ / "sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink((src_ / "a.html").c_str(), (src_ / "sub/a.html").c_str()), 0);
  const std::vector<std::string> kNames = {"a.html",     "b.html", "a.html",     "./a.html",
                                           "sub/a.html", "a.html", "sub/a.html", "b.html"};
  long before = pub::SourceParses();
  pub::Book book = Load(pub::Flavor::kEpub, true, kNames);
  EXPECT_EQ(pub::SourceParses() - before, 2);
  ASSERT_EQ(book.docs.size(), kNames.size());
  for (int i : {0, 2, 3, 4, 5, 6}) {
    const pub::SourceDoc& d = book.docs[i];
    std::set<std::pair<int, std::string>> targets(d.targets.begin(), d.targets.end());
    /* a link to the file's name leads to its first name: from the first
       name itself, that is one of its own anchors */
    std::set<std::pair<int, std::string>> want;
    if (i != 0) want.insert({0, "top"});
    if (i != 4 && i != 6) want.insert({1, "b"}); /* sub/ holds no b.html */
    EXPECT_EQ(targets, want) << i;
    EXPECT_EQ(d.own_targets, (std::set<std::string>{"top", "x"})) << i;
    EXPECT_EQ(d.ids, (std::set<std::string>{"top", "x"})) << i;
    EXPECT_EQ(d.images.size(), i == 4 || i == 6 ? 0u : 1u) << i;
    EXPECT_EQ(d.tree, book.docs[0].tree) << i;
  }
  EXPECT_NE(book.docs[1].tree, book.docs[0].tree);
  EXPECT_EQ(book.docs[7].tree, book.docs[1].tree);
  /* the names that copy a scanned name's facts hold its ids, not a copy;
     one that changes its own gets a set of its own */
  EXPECT_EQ(&book.docs[5].ids.get(), &book.docs[2].ids.get());
  EXPECT_EQ(&book.docs[6].ids.get(), &book.docs[4].ids.get());
  for (int i : {5, 6}) {
    const pub::SourceDoc &d = book.docs[i], &from = book.docs[i == 5 ? 2 : 4];
    EXPECT_TRUE(d.headings.SameAs(from.headings)) << i;
    EXPECT_TRUE(d.targets.SameAs(from.targets)) << i;
    EXPECT_TRUE(d.own_targets.SameAs(from.own_targets)) << i;
    EXPECT_TRUE(d.images.SameAs(from.images)) << i;
  }
  pub::IdSet changed = book.docs[5].ids;
  EXPECT_TRUE(changed.insert("new").second);
  EXPECT_EQ(changed.erase("top"), 1u);
  EXPECT_EQ(changed, (std::set<std::string>{"new", "x"}));
  EXPECT_EQ(book.docs[5].ids, (std::set<std::string>{"top", "x"}));
  EXPECT_EQ(&book.docs[5].ids.get(), &book.docs[2].ids.get());
  for (bool oeb : {false, true}) {
    pub::BuildLog log;
    before = pub::SourceParses();
    EXPECT_TRUE(pubtest::Ok(oeb ? pub::WriteOeb(project_, true, &log)
                                : pub::WriteEpub(project_, &log)));
    EXPECT_EQ(pub::SourceParses() - before, 2) << oeb;
  }
}

TEST_F(LoadBookTest, HostileSourcesRefusedBeforeParsing) {
  struct {
    const char* name;
    std::string html;
    const char* why;
  } const kCases[] = {
      {"deep.html",
       [] {
         std::string s;
         for (int i = 0; i < 300000; i++) s += "<span>";
         return s;
       }(),
       "levels deep"},
      {"tables.html",
       [] {
         std::string s;
         for (int i = 0; i < 100000; i++) s += "<table><tr><td>";
         return s;
       }(),
       "levels deep"},
      {"large.html", std::string(pub::kMaxSourceBytes + 1, 'x'), "larger than 16 MB"},
  };
  for (const auto& c : kCases) {
    pubtest::WriteFile(src_ / c.name, c.html);
    project_ = pubtest::MakeProject(out_.path(), {src_ / c.name});
    pub::Book book;
    std::string error;
    {
      pub::Status st = pub::LoadBook(project_, pub::Flavor::kEpub, true, &book, &log_);
      EXPECT_FALSE(st.ok());
      error = st.message();
    }
    EXPECT_NE(error.find(c.why), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

/* A source reached through a link reads its images from the folder it was
   named in, not from beside the link's target. */
/* A source whose bytes are UTF-8 under a single-byte label is read as
   UTF-8, and the log says so; its declared charset still holds when the
   bytes could be it. */
TEST_F(LoadBookTest, Utf8BytesWinOverTheirLabelAndTheLogSaysSo) {
  pubtest::WriteFile(src_ / "u.html", "<meta charset=iso-8859-1><p>caf\xC3\xA9</p>");
  pubtest::WriteFile(src_ / "l.html", "<meta charset=iso-8859-1><p>caf\xE9</p>");
  pub::Book book = Load(pub::Flavor::kEpub, true, {"u.html", "l.html"});
  ASSERT_EQ(book.docs.size(), 2u);
  EXPECT_EQ(book.docs[0].encoding(), "utf-8");
  EXPECT_EQ(book.docs[1].encoding(), "windows-1252");
  EXPECT_TRUE(pubtest::LogHas(log_, "u.html: read as UTF-8, not as the \"windows-1252\""));
  EXPECT_FALSE(pubtest::LogHas(log_, "l.html: read as UTF-8"));
}

TEST_F(LoadBookTest, LinkedSourceReadsFromTheFolderAsWritten) {
  pubtest::WriteFile(src_ / "real/ch.html", "<img src=\"pic.png\" alt=\"p\">");
  pubtest::WriteFile(src_ / "real/pic.png", pubtest::SampleImage("roof.png"));
  pubtest::WriteFile(src_ / "book/pic.png", pubtest::SampleImage("sky.jpg"));
  ASSERT_EQ(symlink((src_ / "real/ch.html").c_str(), (src_ / "book/ch.html").c_str()), 0);
  pub::Book book = Load(pub::Flavor::kEpub, true, {"book/ch.html"});
  ASSERT_EQ(book.resources.size(), 1u);
  EXPECT_EQ(book.resources[0].real_path, src_ / "book/pic.png");
}

/* An Open eBook folder layout keeps the sources' folders, made safe. */
TEST_F(LoadBookTest, FolderLayoutNames) {
  pubtest::WriteFile(src_ / "index.html", "x");
  pubtest::WriteFile(src_ / "my part/.x/index.html", "x");
  pub::Book book = Load(pub::Flavor::kOeb, false, {"index.html", "my part/.x/index.html"});
  EXPECT_EQ(book.docs[0].out_name, "index.html");
  EXPECT_EQ(book.docs[1].out_name, "my_part/x/index.html");
  EXPECT_EQ(book.naming.stylesheet, "book.css");
}

/* Sibling-folder images (text/ch1.html showing ../images/pic.png) are
   embedded wherever they lie, by relative path, absolute path or file: URL,
   when they are regular image files; ResourceFolder confines them to one
   folder after symbolic links are resolved. Everything left out is logged
   with its reason. */
TEST_F(LoadBookTest, ImagesWhereverTheBookKeepsThem) {
  const std::string png = pubtest::SampleImage("roof.png");
  pubtest::WriteFile(src_ / "book/images/pic.png", png);
  pubtest::WriteFile(src_ / "book/images/abs.png", pubtest::SampleImage("sky.jpg"));
  pubtest::WriteFile(src_ / "book/images/text.png", "not an image");
  pubtest::WriteFile(src_ / "elsewhere/far.png", pubtest::SampleImage("leaf.gif"));
  ASSERT_EQ(symlink((src_ / "elsewhere/far.png").c_str(), (src_ / "book/images/link.png").c_str()),
            0);
  pubtest::WriteFile(src_ / "book/text/ch1.html",
                     "<img src=\"../images/pic.png\"><img src=\"file://" +
                         src_ / "book/images/abs.png\"><img src=\"" +
                         src_ /
                             "elsewhere/far.png\"><img src=\"../images/link.png\">"
                             "<img src=\"../images/text.png\"><img src=\"/dev/zero\">"
                             "<img src=\"http://example.com/r.png\">");
  struct {
    std::string folder; /* ResourceFolder */
    std::vector<std::string> embedded;
    std::vector<std::string> reasons; /* each must be logged */
  } const kCases[] = {
      {"",
       {"pic.png", "abs.jpg", "far.png"},
       {"text.png\" left out: it is not a", "/dev/zero\" left out: it is not a regular file",
        "remote images are not fetched"}},
      {src_ / "book",
       {"pic.png", "abs.jpg"},
       {"far.png\" left out: it lies outside the ResourceFolder", "text.png\" left out",
        "/dev/zero\" left out", "remote images are not fetched"}},
      {src_ / "book/text/../images", {"pic.png", "abs.jpg"}, {"outside the ResourceFolder"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    project_ = pubtest::MakeProject(out_.path(), {src_ / "book/text/ch1.html"});
    project_.resource_folder = c.folder;
    pub::Book book;
    log_ = {};
    ASSERT_TRUE(pubtest::Ok(pub::LoadBook(project_, pub::Flavor::kEpub, true, &book, &log_)));
    std::vector<std::string> names;
    for (const pub::Resource& r : book.resources) names.push_back(r.out_name);
    EXPECT_EQ(names, c.embedded);
    for (const std::string& why : c.reasons) EXPECT_TRUE(pubtest::LogHas(log_, why)) << why;
    int outside = 0;
    for (const std::string& l : log_.lines) outside += pubtest::Contains(l, "ResourceFolder");
    EXPECT_EQ(outside, c.folder.empty() ? 0 : 2) << "the far file and the link to it";
  }
  project_.resource_folder = src_ / "nowhere";
  pub::Book book;
  std::string error;
  {
    pub::Status st = pub::LoadBook(project_, pub::Flavor::kEpub, true, &book, &log_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_TRUE(pubtest::Contains(error, "ResourceFolder")) << error;
}

}  // namespace
