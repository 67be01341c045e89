/*
** Tests of the Open eBook 1.2 writer through pub::WriteOeb: flat and folder
** layouts, the zip, image rules, overwrite protection, atomic replacement,
** and validation against the OEB 1.2 DTDs and epubcheck's OPF 2.0 mode.
*/
#include <gtest/gtest.h>
#include <png.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"
#include "publisher/testing/xmlfault.h"
#include "publisher/write/writers.h"

namespace {

using pubtest::Contains;
using pubtest::Exists;
using pubtest::LogHas;
using pubtest::ReadFile;
using pubtest::WriteFile;

/* Two sources named index.html in different folders, images of each kind,
   and markup the OEB 1.2 Basic document type does not allow. */
class OebWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two tables meet two OEB rules: the first has a thead and no tbody, the second a tfoot
    // after its tbody, which must come first. The empty ul has no item, which that document type
    // does not allow either.
    WriteFile(src_ / "index.html",
              "<html><head><title>Start</title></head><body>Loose text <b>in body</b>"
              "<h1>Start</h1><p><img src=\"pics/roof.png\"><img src=\"leaf.gif\" alt=\"leaf\">"
              "<img src=\"art.svg\" alt=\"sun\"><a href=\"part/index.html#end\">on</a>"
              "<blockquote>quoted</blockquote><pre>x<img src=\"pics/roof.png\" alt=\"p\"> "
              "<sub>2</sub></pre><s>old</s><u>under</u><form><input>field <b>label</b></form>"
              "<iframe src=\"x.html\"></iframe><ul></ul><table><thead><tr><th>h</th></tr>"
              "</thead></table><table><tbody><tr><td>b</td></tr></tbody><tfoot><tr><td>f</td>"
              "</tr></tfoot></table></body></html>");
    // A bare fragment without html or body. It links up to the other index.html, takes an image
    // from a sibling folder, and is the one source that uses sky.jpg, so dropping or emptying this
    // source also drops that image from the book.
    WriteFile(src_ / "part/index.html",
              "<h2>Part</h2><p>Back <a href=\"../index.html\">home</a>"
              "<img src=\"../pics/roof.png\" alt=\"outside\"><img src=\"sky.jpg\" alt=\"sky\">"
              "<a id=\"end\">end</a>");
    WriteFile(src_ / "pics/roof.png", pubtest::SampleImage("roof.png"));
    WriteFile(src_ / "part/sky.jpg", pubtest::SampleImage("sky.jpg"));
    WriteFile(src_ / "leaf.gif", pubtest::SampleImage("leaf.gif"));
    WriteFile(src_ / "art.svg", pubtest::SampleImage("art.svg"));
  }
  // The order of the sources decides the names in the flat layout: the first index.html keeps its
  // name and the one in part/ becomes index-2.html.
  pub::Project Project() {
    return pubtest::MakeProject(out_.path(), {src_ / "index.html", src_ / "part/index.html"});
  }
  // Clears the log first, so that LogHas sees the last build alone. A failed ASSERT_TRUE leaves
  // this helper and not the test that called it, which runs on.
  void Build(const pub::Project& p, bool flat) {
    std::string error;
    log_ = {};
    ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, flat, &log_)));
  }
  pubtest::ScratchDir src_, out_;
  pub::BuildLog log_;
};

TEST_F(OebWriterTest, FlatLayoutPutsEveryFileBesideThePackage) {
  Build(Project(), true);
  // Compared as a whole list, so a file too many fails as well as one missing. There is no entry
  // for art.svg, and leaf.gif appears as leaf.png.
  std::vector<std::string> files = pubtest::ListDir(out_.path());
  std::vector<std::string> want = {"book.css",     "book.opf",   "cover.html", "cover.jpg",
                                   "index-2.html", "index.html", "leaf.png",   "roof.png",
                                   "sky.jpg",      "titlepage.html"};
  EXPECT_EQ(files, want);
  std::string opf = ReadFile(out_ / "book.opf");
  EXPECT_TRUE(Contains(opf, "href=\"index-2.html\" media-type=\"text/x-oeb1-document\"")) << opf;
  EXPECT_TRUE(Contains(opf, "href=\"book.css\" media-type=\"text/x-oeb1-css\""));
  EXPECT_TRUE(
      Contains(opf, "<dc:Creator role=\"aut\" file-as=\"Writer, Ada\">Ada Writer</dc:Creator>"));
  // With no ISBN in the project, AddMetadata writes the generated identifier under the scheme
  // UUID.
  EXPECT_TRUE(Contains(opf, "scheme=\"UUID\">urn:uuid:"));
  EXPECT_TRUE(Contains(opf, "<reference type=\"text\" title=\"Start\" href=\"index.html\"/>"));
  // The source says part/index.html#end: the link must follow the file to its new name and keep
  // its fragment.
  EXPECT_TRUE(Contains(ReadFile(out_ / "index.html"), "<a href=\"index-2.html#end\">on</a>"));
  EXPECT_TRUE(Contains(ReadFile(out_ / "index-2.html"), "<a href=\"index.html\">home</a>"));
}

TEST_F(OebWriterTest, FolderLayoutKeepsRelativeFolders) {
  Build(Project(), false);
  EXPECT_TRUE(Exists(out_ / "book.opf"));
  // The package file stays beside the folder, so its hrefs carry the prefix "book/". Links between
  // documents are relative to the document itself and do not carry it.
  for (const char* f : {"book/index.html", "book/part/index.html", "book/pics/roof.png",
                        "book/part/sky.jpg", "book/book.css"})
    EXPECT_TRUE(Exists(out_ / f)) << f;
  std::string opf = ReadFile(out_ / "book.opf");
  EXPECT_TRUE(Contains(opf, "href=\"book/part/index.html\"")) << opf;
  std::string part = ReadFile(out_ / "book/part/index.html");
  EXPECT_TRUE(Contains(part, "<a href=\"../index.html\">home</a>")) << part;
  EXPECT_TRUE(Contains(part, "href=\"../book.css\""));
  // The source gives neither width nor height; both come from the image.
  EXPECT_TRUE(Contains(part, "<img src=\"sky.jpg\" alt=\"sky\" width=\"64\" height=\"40\"/>"));
  EXPECT_TRUE(
      Contains(part, "<img src=\"../pics/roof.png\" alt=\"outside\" width=\"48\" height=\"32\"/>"))
      << "a sibling folder's image is embedded";
  // The source has no alt on this image, and the document type requires one, so an empty alt is
  // written.
  EXPECT_TRUE(Contains(ReadFile(out_ / "book/index.html"),
                       "<img src=\"pics/roof.png\" alt=\"\" width=\"48\" height=\"32\"/>"));
}

TEST_F(OebWriterTest, OnlyJpegAndPngImages) {
  Build(Project(), true);
  EXPECT_TRUE(LogHas(log_, "art.svg\" left out: Open eBook documents here take JPEG and PNG"));
  std::string index = ReadFile(out_ / "index.html");
  EXPECT_FALSE(Contains(index, "art.svg"));
  EXPECT_TRUE(Contains(index, "sun")) << "the alt text stands in";
  EXPECT_TRUE(Contains(index, "<img src=\"leaf.png\" alt=\"leaf\" width=\"16\" height=\"16\"/>"))
      << "GIF converted to PNG";
  // The eight bytes of the PNG signature: the content must have been converted, not just the name
  // and media type.
  EXPECT_EQ(ReadFile(out_ / "leaf.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_TRUE(Contains(ReadFile(out_ / "book.opf"), "href=\"leaf.png\" media-type=\"image/png\""));
}

TEST_F(OebWriterTest, CompressAlsoWritesOneZip) {
  pub::Project p = Project();
  p.compress = true;
  // The second round builds the folder layout over the flat package of the first. Both use
  // book.opf and book.zip, so each is replaced and the flat files are removed.
  for (bool flat : {true, false}) {
    Build(p, flat);
    std::map<std::string, std::string> zip = pubtest::ZipMap(out_ / "book.zip");
    std::string prefix = flat ? "" : "book/";
    // Write puts one and the same package string in the folder and in the zip.
    EXPECT_EQ(zip["book.opf"], ReadFile(out_ / "book.opf"));
    EXPECT_EQ(zip[prefix + "index.html"], ReadFile(out_ / (prefix + "index.html")));
    // A layout has just one of these two entries. Indexing the map for the other gives an empty
    // string, so the sum is the bytes of the one that exists.
    EXPECT_EQ(zip[prefix + "roof.png"] + zip[prefix + "pics/roof.png"],
              ReadFile(out_ / (prefix + (flat ? "roof.png" : "pics/roof.png"))));
  }
}

TEST_F(OebWriterTest, NeverOverwritesItsOwnSources) {
  // The output folder is the source folder, so index.html is already taken by a file the engine
  // did not write.
  pub::Project p = pubtest::MakeProject(src_.path(), {src_ / "index.html"});
  std::string before = ReadFile(src_ / "index.html");
  Build(p, true);
  EXPECT_EQ(ReadFile(src_ / "index.html"), before);
  EXPECT_TRUE(Contains(ReadFile(src_ / "book.opf"), "href=\"index-2.html\""));
  // In the folder layout this name asks for the folder part/, which exists. Its index.html is not
  // among the project's sources yet, so the refusal is for a folder that is no earlier build.
  p.book_file_name = "part";
  std::string error;
  {
    pub::Status st = pub::WriteOeb(p, false, &log_);
    EXPECT_FALSE(st.ok()) << "the book folder would replace part/";
    error = st.message();
  }
  EXPECT_TRUE(Contains(error, "is not an earlier build of this book")) << error;
  // Now the same folder holds a source, and the refusal must give that as its reason.
  p.sources.push_back(src_ / "part/index.html");
  {
    pub::Status st = pub::WriteOeb(p, false, &log_);
    EXPECT_FALSE(st.ok());
    error = st.message();
  }
  EXPECT_TRUE(Contains(error, "holds the book's own sources")) << error;
  EXPECT_TRUE(Exists(src_ / "part/index.html"));
  EXPECT_FALSE(Exists(src_ / "part.opf"));
}

/* Every file below dir (relative, '/' separated), sorted. */
std::vector<std::string> FilesBelow(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  // Given ec, a folder that cannot be opened yields an empty list instead of an exception. The
  // iterator's order is unspecified, hence the sort before lists are compared.
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) files.push_back(e.path().lexically_relative(dir).string());
  std::sort(files.begin(), files.end());
  return files;
}

/* A stylesheet empty once filtered builds; out of memory while converting
   (on the writer threads) fails the build as such, keeping the earlier
   package and leaving no temporary file. */
TEST_F(OebWriterTest, EmptySheetsBuildAndOutOfMemoryIsSaid) {
  WriteFile(src_ / "custom.css", "/* This file intentionally left blank. */");
  WriteFile(src_ / "blank.html",
            "<html><head><link rel=\"stylesheet\" href=\"custom.css\"><style>/* x */</style>"
            "</head><body><h1>Blank</h1><p>text</p></body></html>");
  pub::Project p = pubtest::MakeProject(out_.path(), {src_ / "blank.html"});
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
  std::vector<std::string> before = FilesBelow(out_.path());
  std::string opf = ReadFile(out_ / "book.opf");
  for (const std::string& f : pubtest::PackageFiles(out_ / "book.opf", "book.opf"))
    EXPECT_TRUE(Exists(out_ / f)) << f;
  std::string big = "<h1>Big</h1>";
  // The p elements are left open, as HTML allows. The 20000 of them make a source of about 729,000
  // bytes, far more than the first build had to convert.
  for (int i = 0; i < 20000; i++) big += "<p>A paragraph of words, number " + std::to_string(i);
  WriteFile(src_ / "blank.html", big);
  {
    // Lives for this block alone, so the checks below run with normal allocation.
    pubtest::XmlAllocationFailure fail(size_t(512) << 10);
    {
      pub::Status st = pub::WriteOeb(p, true, &log_);
      EXPECT_FALSE(st.ok());
      error = st.message();
    }
  }
  // StageOeb makes this sentence where it catches std::bad_alloc.
  EXPECT_TRUE(
      Contains(error, "ran out of memory while writing the Open eBook package \"book.opf\""))
      << error;
  EXPECT_EQ(ReadFile(out_ / "book.opf"), opf);
  EXPECT_EQ(FilesBelow(out_.path()), before);
}

/* A rebuild of the same book leaves everything as it was; a changed book
   replaces the package and removes the earlier package's files it no
   longer has, but never a file the engine did not write; a failed build
   keeps the package whole. */
TEST_F(OebWriterTest, RebuildReplacesOnlyItsOwnFilesAndFailureKeepsIt) {
  for (bool flat : {false, true}) {
    SCOPED_TRACE(flat ? "flat" : "folder");
    out_.Empty();
    Build(Project(), flat);
    std::string opf = ReadFile(out_ / "book.opf");
    // Put where the book's own files lie, so that a cleanup by folder rather than by record would
    // take it.
    WriteFile(out_ / (flat ? "mine.html" : "book/mine.html"), "the user's");
    // Nothing changed, so each file that would take an earlier name has the recorded bytes,
    // NamesStand agrees and the names are kept.
    Build(Project(), flat);
    EXPECT_EQ(ReadFile(out_ / "book.opf"), opf) << "the same book keeps its names";
    // The document would now change under its old name, so NamesStand refuses and the book is
    // named anew. The image sky.jpg is no longer used and has to go.
    WriteFile(src_ / "part/index.html", "<h2>Part, revised</h2>");
    Build(Project(), flat);
    EXPECT_NE(ReadFile(out_ / "book.opf"), opf);
    std::vector<std::string> want = pubtest::PackageFiles(out_ / "book.opf", "book.opf");
    want.push_back(flat ? "mine.html" : "book/mine.html");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FilesBelow(out_.path()), want) << "the earlier package's other files are gone";
    EXPECT_EQ(ReadFile(out_ / (flat ? "mine.html" : "book/mine.html")), "the user's");

    opf = ReadFile(out_ / "book.opf");
    pub::Project p = Project();
    // A source that does not exist makes the build fail.
    p.sources.push_back(src_ / "gone.html");
    std::string error;
    {
      pub::Status st = pub::WriteOeb(p, flat, &log_);
      EXPECT_FALSE(st.ok());
      error = st.message();
    }
    EXPECT_EQ(ReadFile(out_ / "book.opf"), opf);
    EXPECT_EQ(FilesBelow(out_.path()), want) << "no temporary files left";
    // The sources outlive the round: the next layout needs the first text back for its own change
    // to be one.
    WriteFile(src_ / "part/index.html", "<h2>Part</h2>");
  }
}

/* A rebuild removes a file of the earlier package only while the package's
   record vouches for it: a file changed since stays, and a package without
   a record (an older build's, or another program's wearing our mark) loses
   nothing. Each is logged. */
TEST_F(OebWriterTest, RebuildRemovesOnlyWhatTheRecordVouchesFor) {
  const struct {
    const char* name;
    // Changes the output folder between the two builds. It is a plain function pointer, so the
    // lambdas below capture nothing and are given the folder.
    void (*plant)(const std::string& out);
    std::vector<std::string> kept; /* with the bytes they had before the rebuild */
    bool sky_removed;              /* the earlier package's image only part/ used */
    const char* log;
  } kCases[] = {
      {"a file changed since",
       [](const std::string& out) { WriteFile(out + "/index-2.html", "the user's own now"); },
       {"index-2.html"},
       true,
       "\"index-2.html\" of the earlier package was kept"},
      {"a package without its record",
       [](const std::string& out) {
         // Removes every file record but leaves the generator mark, so the package still looks
         // like the engine's and has no hash to act on.
         std::regex record("<meta name=\"SBPublisher-file\"[^>]*/>");
         WriteFile(out + "/book.opf", std::regex_replace(ReadFile(out + "/book.opf"), record, ""));
       },
       {"index-2.html", "sky.jpg"},
       false,
       "records no content hash for"},
      {"another program's package with our mark",
       [](const std::string& out) {
         WriteFile(out + "/notes.txt", "my notes");
         WriteFile(out + "/photo.jpg", "my photo");
         // Lists sky.jpg too, which the engine did write in the first build: without a record it
         // must stay as well.
         WriteFile(out + "/book.opf",
                   "<package xmlns=\"http://openebook.org/namespaces/oeb-package/1.0/\"><metadata>"
                   "<x-metadata><meta name=\"generator\" content=\"SBPublisher\"/></x-metadata>"
                   "</metadata><manifest><item href=\"notes.txt\"/><item href=\"photo.jpg\"/>"
                   "<item href=\"sky.jpg\"/></manifest></package>");
       },
       {"notes.txt", "photo.jpg", "sky.jpg"},
       false,
       "\"notes.txt\", which no package"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    out_.Empty();
    Build(Project(), true);
    c.plant(out_.path());
    std::map<std::string, std::string> before;
    // Read after the planting, since it is the planted bytes that must survive.
    for (const std::string& f : c.kept) before[f] = ReadFile(out_ / f);
    // With part/index.html left out, the new book needs neither index-2.html nor sky.jpg, which
    // makes both candidates for removal.
    Build(pubtest::MakeProject(out_.path(), {src_ / "index.html"}), true);
    for (const auto& [f, bytes] : before) EXPECT_EQ(ReadFile(out_ / f), bytes) << f;
    EXPECT_EQ(Exists(out_ / "sky.jpg"), !c.sky_removed);
    EXPECT_TRUE(LogHas(log_, c.log));
    for (const std::string& f : pubtest::PackageFiles(out_ / "book.opf", "book.opf"))
      EXPECT_TRUE(Exists(out_ / f)) << f;
  }
}

/* Files in the output folder that the engine did not write keep their
   names and bytes: the book's files take other names. */
TEST_F(OebWriterTest, FlatLayoutNeverReplacesFilesItDidNotWrite) {
  // The two names that the flat layout would otherwise give the first document and the stylesheet.
  WriteFile(out_ / "index.html", "HOME");
  WriteFile(out_ / "book.css", "body { color: red }");
  Build(Project(), true);
  EXPECT_EQ(ReadFile(out_ / "index.html"), "HOME");
  EXPECT_EQ(ReadFile(out_ / "book.css"), "body { color: red }");
  std::string opf = ReadFile(out_ / "book.opf");
  EXPECT_FALSE(Contains(opf, "href=\"index.html\"")) << opf;
  EXPECT_FALSE(Contains(opf, "href=\"book.css\"")) << opf;
  for (const std::string& f : pubtest::PackageFiles(out_ / "book.opf", "book.opf"))
    EXPECT_TRUE(Exists(out_ / f)) << f;
}

/* Builds of one book at the same time run one after the other: whenever
   the package file is read twice with the same bytes, every file it lists
   exists in between, and at the end one whole package is in place. */
TEST_F(OebWriterTest, ConcurrentBuildsAlwaysShowAWholePackage) {
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      // Empty until the first build has put its package in place.
      std::string before = ReadFile(out_ / "book.opf");
      if (before.empty()) continue;
      bool whole = true;
      for (const std::string& f : pubtest::PackageFiles(out_ / "book.opf", "book.opf"))
        whole = whole && Exists(out_ / f);
      // A missing file counts only if the package file is still the same. If it changed, a build
      // switched packages during the check and may rightly have removed the file.
      if (!whole && ReadFile(out_ / "book.opf") == before) torn++;
    }
  });
  std::vector<std::thread> builders;
  // Three threads of four builds each, all into one output folder. Every thread has its own source
  // folder and its own log, as log_ is shared.
  for (int t = 0; t < 3; t++) {
    builders.emplace_back([this, t] {
      for (int round = 0; round < 4; round++) {
        std::string dir = src_ / ("t" + std::to_string(t));
        // Each build has a heading of its own, 0 to 3, 10 to 13 and 20 to 23, so no two books are
        // alike.
        WriteFile(dir + "/a.html", "<h1>" + std::to_string(t * 10 + round) + "</h1>");
        pub::Project p = pubtest::MakeProject(out_.path(), {dir + "/a.html"});
        pub::BuildLog log;
        std::string error;
        EXPECT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log)));
      }
    });
  }
  // The reader is stopped only after the last builder has ended, so it watches all twelve
  // switches.
  for (std::thread& b : builders) b.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // Equality also shows that the files of the replaced packages and the staging folders' files are
  // gone.
  EXPECT_EQ(FilesBelow(out_.path()), pubtest::PackageFiles(out_ / "book.opf", "book.opf"));
}

/* The package validates against the OEB 1.2 package DTD and the documents
   against the OEB 1.2 document DTD (both from the epubcheck jar), and
   epubcheck's OPF 2.0 mode accepts the package. */
TEST_F(OebWriterTest, ValidAgainstTheOebDtds) {
  if (!pubtest::HaveEpubcheck()) GTEST_SKIP() << "epubcheck not installed";
  pubtest::ScratchDir dtd;
  std::string catalog = pubtest::OebCatalog(dtd.path());
  ASSERT_FALSE(catalog.empty());
  // Two folders, because both builds use the name book.opf and the second would replace the first.
  pubtest::ScratchDir flat_out, folder_out;
  pub::Project p = Project();
  p.output_directory = flat_out.path();
  Build(p, true);
  p.output_directory = folder_out.path();
  // Set after the flat build, so one package is validated with a UUID and the other with an ISBN,
  // which is written without its hyphens as 0306406152.
  p.isbn = "0-306-40615-2";
  Build(p, false);
  std::vector<std::string> files = {
      flat_out / "book.opf",   flat_out / "index.html",        flat_out / "index-2.html",
      folder_out / "book.opf", folder_out / "book/index.html", folder_out / "book/part/index.html"};
  EXPECT_EQ(pubtest::XmllintValid(catalog, files), "");
  EXPECT_TRUE(Contains(ReadFile(folder_out / "book.opf"), "scheme=\"ISBN\">0306406152<"));
  std::vector<std::string> reports =
      pubtest::Epubcheck({flat_out / "book.opf", folder_out / "book.opf"}, "--mode opf -v 2.0");
  ASSERT_EQ(reports.size(), 2u);
  // A report that does not begin with the line OK is shown in full.
  for (const std::string& r : reports) EXPECT_EQ(r.substr(0, 3), "OK\n") << r;
}

}  // namespace
