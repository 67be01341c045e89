/*
** The book's images processed (ProcessImages): whole books for every
** profile and switch combination, checked image by image and by
** epubcheck, and the Open eBook package against the DTDs.
*/
#include "publisher/images/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "publisher/images/profiles.h"
#include "publisher/images/spool.h"
#include "publisher/testing/booktest.h"
#include "publisher/testing/imagefixtures.h"
#include "publisher/write/writers.h"
#include "publisher/testing/statustest.h"

namespace {

using imgtest::Bmp;
using imgtest::ClaimingPng;
using imgtest::Decoded;
using imgtest::ExifBlock;
using imgtest::Gif;
using imgtest::Halves;
using imgtest::Jpeg;
using imgtest::Noise;
using imgtest::Png;
using imgtest::Read;
using imgtest::TransparentPng;
using imgtest::TypeOf;
using pubtest::Contains;
using pubtest::LogHas;

/* The fixtures of the image book, each with what it is. */
struct Fixture {
  const char* file;
  int w, h;        /* as displayed; 0 for what is left out */
  bool jpeg_src;   /* a JPEG source: always JPEG */
  bool flat;       /* transparent or flat: PNG even with ConvertToJPEG */
  bool gif;        /* a GIF source */
  const char* why; /* left out: a part of the log line */
};

const Fixture kFixtures[] = {
    {"big.jpg", 2400, 1800, true, false, false, nullptr},
    {"tall.png", 900, 3000, false, false, false, nullptr},
    {"rotated.jpg", 200, 300, true, false, false, nullptr},
    {"alpha.png", 64, 64, false, true, false, nullptr},
    {"palette.gif", 40, 30, false, true, true, nullptr},
    {"animated.gif", 20, 20, false, true, true, nullptr},
    {"small.jpg", 64, 40, true, false, false, nullptr},
    {"photo.bmp", 50, 40, false, false, false, nullptr},
    {"truncated.jpg", 0, 0, true, false, false, "it is truncated"},
    {"text.png", 0, 0, false, false, false, "it is not a JPEG, PNG, GIF"},
    {"bomb.png", 0, 0, false, false, false, "claims 60000 x 60000 pixels"},
};

class ImageBookTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    src_ = new pubtest::ScratchDir;
    const pubtest::ScratchDir& s = *src_;
    std::string big = Jpeg(2400, 1800, Noise, ExifBlock(1));
    pubtest::WriteFile(s / "big.jpg", big);
    pubtest::WriteFile(s / "tall.png", Png(900, 3000, 3, Noise(900, 3000, 3)));
    pubtest::WriteFile(s / "rotated.jpg", Jpeg(300, 200, Halves, ExifBlock(6)));
    pubtest::WriteFile(s / "alpha.png", TransparentPng(64, 64));
    pubtest::WriteFile(s / "palette.gif", Gif(40, 30, 1));
    pubtest::WriteFile(s / "animated.gif", Gif(20, 20, 2));
    pubtest::WriteFile(s / "small.jpg", Jpeg(64, 40, Noise));
    pubtest::WriteFile(s / "photo.bmp", Bmp(50, 40));
    pubtest::WriteFile(s / "truncated.jpg", big.substr(0, big.size() / 2));
    pubtest::WriteFile(s / "text.png", "this is text, not an image\n");
    pubtest::WriteFile(s / "bomb.png", ClaimingPng(60000, 60000));
    pubtest::WriteFile(s / "art.svg",
                       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" "
                       "onload=\"steal()\"><script>steal()</script><rect width=\"5\" "
                       "height=\"5\"/></svg>");
    std::string ch1 = "<html><head><title>One</title></head><body><h1>One</h1>";
    for (const Fixture& f : kFixtures)
      ch1 += std::string("<p>Figure ") + f.file + ": <img src=\"" + f.file + "\" alt=\"alt " +
             f.file + "\"></p>";
    ch1 += "<p><img src=\"art.svg\" alt=\"alt svg\"></p></body></html>";
    pubtest::WriteFile(s / "ch1.html", ch1);
    pubtest::WriteFile(s / "ch2.html",
                       "<html><head><title>Two</title></head><body><h1>Two</h1>"
                       "<p>The first photograph again, smaller: <img src=\"big.jpg\" alt=\"again\" "
                       "width=\"300\"></p></body></html>");
  }
  static void TearDownTestSuite() { delete src_; }
  static pubtest::ScratchDir* src_;
};
pubtest::ScratchDir* ImageBookTest::src_ = nullptr;

/* The written image of a fixture: its entry name from the chapter's img. */
std::string ImgAttr(const std::string& xhtml, const std::string& alt, const char* attr) {
  std::smatch m;
  std::regex re("<img [^>]*alt=\"" + alt + "\"[^>]*/>");
  if (!std::regex_search(xhtml, m, re)) return "";
  std::smatch a;
  std::string tag = m.str();
  if (!std::regex_search(tag, a, std::regex(std::string(" ") + attr + "=\"([^\"]*)\""))) return "";
  return a[1];
}

TEST_F(ImageBookTest, EveryProfileAndSwitch) {
  pubtest::ScratchDir out;
  std::vector<std::string> books;
  struct Combo {
    int target;
    bool prescale, convert;
    std::string path;
    pub::BuildLog log;
  };
  std::vector<Combo> combos;
  for (int target : {1, 2, 3})
    for (bool prescale : {true, false})
      for (bool convert : {true, false}) combos.push_back({target, prescale, convert, "", {}});
  for (Combo& c : combos) {
    std::string name =
        "b" + std::to_string(c.target) + (c.prescale ? "s" : "n") + (c.convert ? "j" : "n");
    pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch1.html", *src_ / "ch2.html"});
    p.book_file_name = name;
    p.build_target = c.target;
    p.prescale_images = c.prescale;
    p.convert_to_jpeg = c.convert;
    std::string error;
    ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &c.log)));
    c.path = out / (name + ".epub");
    books.push_back(c.path);
  }
  std::map<std::string, std::string> images_1200;
  for (Combo& c : combos) {
    SCOPED_TRACE(c.path);
    const pub::Profile& prof = pub::ProfileFor(c.target);
    std::map<std::string, std::string> m = pubtest::ZipMap(c.path);
    std::string ch1 = m["EPUB/ch1.xhtml"], ch2 = m["EPUB/ch2.xhtml"];
    for (const Fixture& f : kFixtures) {
      SCOPED_TRACE(f.file);
      std::string alt = std::string("alt ") + f.file, src = ImgAttr(ch1, alt, "src");
      if (f.why) {
        EXPECT_EQ(src, "");
        EXPECT_TRUE(Contains(ch1, alt)) << "the alt text stays";
        bool logged = false;
        for (const std::string& l : c.log.lines)
          logged |= Contains(l, std::string(f.file) + "\" left out: ") && Contains(l, f.why);
        EXPECT_TRUE(logged) << ::testing::PrintToString(c.log.lines);
        continue;
      }
      ASSERT_NE(src, "") << ::testing::PrintToString(c.log.lines);
      std::string data = m["EPUB/" + src];
      if (c.target == 1) images_1200[f.file] = data;
      Decoded d = Read(data);
      bool grey = c.prescale && prof.greyscale;
      bool kept_gif = f.gif && !c.convert && !grey;
      std::string want = f.jpeg_src                       ? "image/jpeg"
                         : kept_gif                       ? "image/gif"
                         : c.convert && !f.flat && !f.gif ? "image/jpeg"
                                                          : "image/png";
      EXPECT_EQ(TypeOf(data), want);
      if (c.prescale) {
        EXPECT_LE(d.w, prof.screen_width);
        EXPECT_LE(d.h, prof.screen_height);
        EXPECT_TRUE(d.w == f.w || d.w == prof.screen_width || d.h == prof.screen_height);
      } else {
        EXPECT_EQ(d.w, f.w);
        EXPECT_EQ(d.h, f.h);
      }
      EXPECT_LE(d.w, f.w) << "never enlarged";
      EXPECT_NEAR(double(d.w) / d.h, double(f.w) / f.h, 0.01) << "aspect kept";
      EXPECT_EQ(ImgAttr(ch1, alt, "width"), std::to_string(d.w));
      EXPECT_EQ(ImgAttr(ch1, alt, "height"), std::to_string(d.h));
      if (grey && want != "image/gif") {
        EXPECT_LE(d.channels, 2) << "written in grey";
      }
      if (!grey && std::string(f.file) == "big.jpg") {
        EXPECT_EQ(d.channels, 3);
      }
      EXPECT_FALSE(Contains(data, "Exif") || Contains(data, "WHERE-CAMERA"));
      EXPECT_FALSE(Contains(data, "SECRET-COMMENT"));
      if (std::string(f.file) == "rotated.jpg") {
        /* red is lighter grey than blue */
        const unsigned char *top = d.at(d.w / 2, d.h / 8), *low = d.at(d.w / 2, d.h * 7 / 8);
        EXPECT_GT(top[0], grey ? low[0] + 20 : 180) << "red on top";
        EXPECT_LT(low[0], grey ? top[0] - 20 : 100) << "blue below";
      }
    }
    /* one image for two chapters; the second asks for a smaller width */
    EXPECT_EQ(ImgAttr(ch1, "alt big.jpg", "src"), ImgAttr(ch2, "again", "src"));
    std::string bw = ImgAttr(ch1, "alt big.jpg", "width");
    EXPECT_EQ(ImgAttr(ch2, "again", "width"), "300");
    EXPECT_EQ(ImgAttr(ch2, "again", "height"), "225");
    EXPECT_NE(bw, "300");
    int jpegs = 0;
    for (const auto& [name, data] : m)
      jpegs += name.size() > 4 && name != "EPUB/cover.jpg" && TypeOf(data) == "image/jpeg";
    EXPECT_EQ(jpegs, c.convert ? 5 : 3) << "big.jpg written once (the drawn cover aside)";
    /* the SVG is made safe and kept */
    std::string svg = m["EPUB/" + ImgAttr(ch1, "alt svg", "src")];
    EXPECT_TRUE(Contains(svg, "<rect"));
    EXPECT_FALSE(Contains(svg, "script") || Contains(svg, "onload") || Contains(svg, "steal"));
    EXPECT_TRUE(LogHas(c.log, "art.svg\": removed "));
  }
  if (pubtest::HaveEpubcheck()) {
    std::vector<std::string> reports = pubtest::Epubcheck(books);
    ASSERT_EQ(reports.size(), books.size());
    for (const std::string& r : reports) EXPECT_EQ(r.substr(0, 3), "OK\n") << r;
  }
}

/* The three device books differ where the profiles do: the 1200 book is in
   colour at its size, the 1100 book smaller and grey. */
TEST_F(ImageBookTest, DeviceBooksDiffer) {
  pubtest::ScratchDir out;
  std::map<int, std::map<std::string, std::string>> books;
  for (int target : {1, 2, 3}) {
    pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch2.html"});
    p.book_file_name = "t" + std::to_string(target);
    p.build_target = target;
    pub::BuildLog log;
    std::string error;
    ASSERT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log)));
    books[target] = pubtest::ZipMap(out / (p.book_file_name + ".epub"));
  }
  Decoded d1 = Read(books[1]["EPUB/big.jpg"]), d2 = Read(books[2]["EPUB/big.jpg"]),
          d3 = Read(books[3]["EPUB/big.jpg"]);
  EXPECT_EQ(d1.w, 1072);
  EXPECT_EQ(d1.channels, 3);
  EXPECT_EQ(d2.w, 758);
  EXPECT_EQ(d2.channels, 1);
  EXPECT_EQ(d3.w, 600);
  EXPECT_EQ(d3.h, 450);
  EXPECT_EQ(d3.channels, 1);
}

/* Open eBook output takes JPEG and PNG: the GIFs become PNG, the SVG stays
   out with a log line, and the documents pass the DTDs. */
TEST_F(ImageBookTest, OpenEbook) {
  pubtest::ScratchDir out;
  pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch1.html", *src_ / "ch2.html"});
  p.build_target = 0;
  p.convert_to_jpeg = false;
  pub::BuildLog log;
  std::string error;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log)));
  std::string ch1 = pubtest::ReadFile(out / "ch1.html");
  EXPECT_EQ(TypeOf(pubtest::ReadFile(out / ImgAttr(ch1, "alt palette.gif", "src"))), "image/png");
  EXPECT_EQ(TypeOf(pubtest::ReadFile(out / ImgAttr(ch1, "alt animated.gif", "src"))), "image/png");
  EXPECT_EQ(ImgAttr(ch1, "alt svg", "src"), "");
  EXPECT_TRUE(LogHas(log, "art.svg\" left out: Open eBook documents"));
  Decoded big = Read(pubtest::ReadFile(out / ImgAttr(ch1, "alt big.jpg", "src")));
  EXPECT_EQ(big.w, 1072);
  if (pubtest::HaveEpubcheck()) {
    std::string catalog = pubtest::OebCatalog(out / "dtd");
    EXPECT_EQ(pubtest::XmllintValid(catalog, {out / "ch1.html", out / "ch2.html"}), "");
  }
}

/* Every file below dir with its bytes, by path relative to dir. */
std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[std::filesystem::relative(e.path(), dir).string()] = pubtest::ReadFile(e.path());
  return files;
}

/* Images kept out of memory (every one of them, with the limit at 0) give
   the same books, byte for byte, as images held in memory: the EPUB, the
   Open eBook folder and its zip. */
TEST_F(ImageBookTest, SpooledImagesGiveTheSameBooks) {
  struct Kind {
    const char* name;
    bool epub, compress;
  };
  for (Kind k :
       {Kind{"epub", true, false}, Kind{"oeb", false, false}, Kind{"oeb+zip", false, true}}) {
    SCOPED_TRACE(k.name);
    std::map<std::string, std::string> books[2];
    for (int spooled = 0; spooled < 2; spooled++) {
      pub::SetImageMemoryLimit(spooled ? 0 : pub::kImageMemoryBytes);
      pubtest::ScratchDir out;
      pub::Project p = pubtest::MakeProject(out.path(), {*src_ / "ch1.html", *src_ / "ch2.html"});
      p.build_target = k.epub ? 1 : 0;
      p.compress = k.compress;
      pub::BuildLog log;
      std::string error;
      ASSERT_TRUE(pubtest::Ok(k.epub ? pub::WriteEpub(p, &log) : pub::WriteOeb(p, true, &log)));
      books[spooled] = Tree(out.path());
    }
    pub::SetImageMemoryLimit(pub::kImageMemoryBytes);
    ASSERT_FALSE(books[0].empty());
    EXPECT_EQ(books[0].size(), books[1].size());
    for (const auto& [name, bytes] : books[0]) EXPECT_TRUE(bytes == books[1][name]) << name;
  }
}

/* An image is checked against ResourceFolder when it is registered and
   read again when it is processed; the folder it lies in swapped for a
   link to a folder outside in between (the race made deterministic:
   register, swap, process) must not bring the outside image in. */
TEST(ResourceFolderTest, FolderSwappedForALinkAfterRegistration) {
  pubtest::ScratchDir scratch;
  std::string root = std::filesystem::canonical(scratch.path()).string();
  pubtest::WriteFile(root + "/book/pics/pic.png", TransparentPng(8, 8));
  pubtest::WriteFile(root + "/book/pics/other.png", TransparentPng(4, 4));
  pubtest::WriteFile(root + "/outside/pic.png", Png(16, 16, 3, Noise(16, 16, 3)));
  std::filesystem::create_directory(root + "/out");
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "in place");
    pub::Project p = pubtest::MakeProject(root + "/out", {root + "/book/ch.html"});
    pub::Book book;
    book.project = &p;
    book.out_dir = root + "/out";
    book.resource_root = root + "/book";
    book.docs.resize(1);
    book.docs[0].file = std::make_shared<const pub::SourceFile>(pub::SourceFile{"ch.html"});
    pub::BuildLog log;
    ASSERT_EQ(pub::AddImage(book, 0, root + "/book/pics/pic.png", &book.resources, &log), 0);
    ASSERT_EQ(pub::AddImage(book, 0, root + "/book/pics/other.png", &book.resources, &log), 1);
    if (swapped) {
      std::filesystem::rename(root + "/book/pics", root + "/pics-away");
      std::filesystem::create_directory_symlink(root + "/outside", root + "/book/pics");
      /* the other image is reachable through the link too: the link, not
         the name, is what is refused */
      std::filesystem::copy_file(root + "/pics-away/other.png", root + "/outside/other.png");
    }
    pub::Spool spool(book.out_dir);
    pub::ProcessImages(book, &book.resources, &spool, &log);
    if (!swapped) {
      ASSERT_EQ(book.resources.size(), 2u);
      EXPECT_EQ(book.resources[0].width, 8);
      continue;
    }
    EXPECT_TRUE(book.resources.empty());
    EXPECT_TRUE(LogHas(log, "ch.html: image \"" + root +
                                "/book/pics/pic.png\" left out: a folder on its path became a "
                                "symbolic link while the book was built"));
    EXPECT_TRUE(LogHas(log, "other.png\" left out: a folder on its path became"));
  }
}

}  // namespace

/* The index follows the resources: an added path finds its resource, a
   path added twice the first, and pruning renumbers what stays. */
TEST(ResourceSetTest, IndexFollowsAddAndRetain) {
  pub::ResourceSet set;
  EXPECT_EQ(set.add({"/a.png", "a.png"}), 0);
  EXPECT_EQ(set.add({"/b.png", "b.png"}), 1);
  EXPECT_EQ(set.add({"/c.css", "c.css"}), 2);
  EXPECT_EQ(set.add({"/a.png", "a-2.png"}), 3);
  EXPECT_EQ(set.find("/a.png"), 0) << "a path added twice finds the first";
  EXPECT_EQ(set.find("/missing.png"), -1);
  EXPECT_EQ(set.get("/missing.png"), nullptr);
  set.retain([](pub::Resource& r) {
    r.media_type = "kept";
    return r.real_path != "/b.png" && r.out_name != "a.png";
  });
  ASSERT_EQ(set.size(), 2u);
  EXPECT_FALSE(set.contains("/b.png"));
  EXPECT_EQ(set.find("/c.css"), 0);
  ASSERT_NE(set.get("/a.png"), nullptr);
  EXPECT_EQ(set.get("/a.png")->out_name, "a-2.png") << "the one kept under the path";
  EXPECT_EQ(set[0].media_type, "kept");
}
