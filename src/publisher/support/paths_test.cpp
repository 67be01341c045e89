/*
** The rules that keep a book safe, case by case: which paths lie inside a
** folder, what an href resolves to (hostile ones included), how URLs are
** escaped and decoded, and how output names are claimed.
*/
#include "publisher/support/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "publisher/testing/scratch.h"

namespace {

TEST(PathsTest, Containment) {
  struct {
    const char *path, *dir;
    bool inside;
  } const kCases[] = {
      {"/a/b/c.png", "/a/b", true},
      {"/a/b/x/y/c.png", "/a/b", true},
      {"/a/b", "/a/b", false},        /* the folder itself is not inside it */
      {"/a/bc/d.png", "/a/b", false}, /* a sibling that shares the prefix */
      {"/a/c.png", "/a/b", false},
      {"/a", "/a/b", false},
      {"/etc/passwd", "/", true},
      {"/", "/", true}, /* the root's own "/" is its prefix */
      {"", "/a", false},
      {"a/b.png", "a", true}, /* relative texts compare as texts */
      /* the test is on the text: ".." is not resolved, so callers pass
         canonical paths (RealPath) */
      {"/a/b/../../etc/passwd", "/a/b", true},
      {"/a/b/./c.png", "/a/b", true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(pub::Inside(c.path, c.dir), c.inside) << c.path << " in " << c.dir;
}

TEST(PathsTest, NamesOfPaths) {
  struct {
    const char *path, *dir, *base, *stem;
  } const kCases[] = {
      {"/a/b/c.html", "/a/b", "c.html", "c"},
      {"/c.html", "/", "c.html", "c"},
      {"c.html", ".", "c.html", "c"},
      {"/a/.hidden", "/a", ".hidden", ".hidden"},
      {"/a/b.tar.gz", "/a", "b.tar.gz", "b.tar"},
      {"/a/noext", "/a", "noext", "noext"},
      {"/a/dir/", "/a/dir", "", ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(pub::DirName(c.path), c.dir) << c.path;
    EXPECT_EQ(pub::BaseName(c.path), c.base) << c.path;
    EXPECT_EQ(pub::Stem(pub::BaseName(c.path)), c.stem) << c.path;
  }
}

/* Whatever a source's file name holds, the name made of it is one plain
   part of letters, digits, '-', '_' and inner dots. */
TEST(PathsTest, SafeNames) {
  const std::string kLong(300, 'a');
  struct {
    std::string raw, safe;
  } const kCases[] = {
      {"chapter-1_a.b", "chapter-1_a.b"},
      {"a b", "a_b"},
      {"../../etc", "_.._etc"},
      {"..", "file"},
      {"...", "file"},
      {"", "file"},
      {".hidden", "hidden"},
      {"a/b", "a_b"},
      {"a\\b", "a_b"},
      {std::string("a\0b", 3), "a_b"},
      {"caf\xC3\xA9", "caf__"},
      {"%2e%2e", "_2e_2e"},
      {"CON", "CON"}, /* kept: no file system of ours reserves it */
      {kLong, kLong}, /* kept whole: the length is not bounded here */
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::SafeName(c.raw), c.safe) << c.raw;
}

TEST(PathsTest, PercentDecodingAndEscaping) {
  struct {
    std::string raw, decoded;
  } const kDecode[] = {
      {"%41b", "Ab"},     {"%2e%2e/x", "../x"}, {"%2E%2E%2Fx", "../x"},        {"%4", "%4"},
      {"%zz", "%zz"},     {"a%", "a%"},         {"%00", std::string(1, '\0')}, {"%5c", "\\"},
      {"100%25", "100%"},
  };
  for (const auto& c : kDecode) EXPECT_EQ(pub::PercentDecode(c.raw), c.decoded) << c.raw;
  struct {
    std::string raw, escaped;
  } const kEscape[] = {
      {"http://x/a b", "http://x/a%20b"},
      {"http://x/%41", "http://x/%41"},
      {"http://x/%4", "http://x/%254"},
      {"http://x/%zz", "http://x/%25zz"},
      {"http://x/100%", "http://x/100%25"},
      {"http://x/caf\xC3\xA9", "http://x/caf%C3%A9"},
      {"http://x/\"<>\\^`{|}", "http://x/%22%3C%3E%5C%5E%60%7B%7C%7D"},
      {std::string("http://x/\x01\x7f\0", 12), "http://x/%01%7F%00"},
      {"mailto:a@b?subject=x&y=z#f", "mailto:a@b?subject=x&y=z#f"},
  };
  for (const auto& c : kEscape) EXPECT_EQ(pub::EscapeUrl(c.raw), c.escaped) << c.raw;
}

TEST(PathsTest, RelativeHrefs) {
  const char* const kCases[][3] = {
      {"a.xhtml", "b.xhtml", "b.xhtml"},           {"a.xhtml", "a.xhtml", "a.xhtml"},
      {"sub/a.html", "b.html", "../b.html"},       {"a.html", "sub/b.html", "sub/b.html"},
      {"x/y/a.html", "x/z/b.html", "../z/b.html"}, {"x/y/a.html", "x/y/img/p.png", "img/p.png"},
      {"ab/c.html", "a/d.html", "../a/d.html"}, /* "a" is no common folder of "ab" */
      {"a/b/c/d.html", "e.css", "../../../e.css"},
  };
  for (const auto& c : kCases) EXPECT_EQ(pub::RelativeHref(c[0], c[1]), c[2]) << c[0];
}

/* Three sources, an image beside them, a file outside their folder and
   symbolic links from inside it to the outside. */
class ResolveHrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"src/a.html", "src/b.html", "src/sub/c.html"})
      pubtest::WriteFile(dir_ / name, "<p>x</p>");
    pubtest::WriteFile(dir_ / "src/img.png", "png");
    pubtest::WriteFile(dir_ / "src/a b.png", "png");
    pubtest::WriteFile(dir_ / "outside/secret.png", "secret");
    ASSERT_EQ(symlink("../outside/secret.png", (dir_ / "src/link.png").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (dir_ / "src/linkdir").c_str()), 0);
    ASSERT_EQ(symlink("b.html", (dir_ / "src/alias.html").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir_ / "src/subdir").c_str()), 0);
    root_ = pub::RealPath(dir_.path());
    for (const char* name : {"src/a.html", "src/b.html", "src/sub/c.html"}) {
      pub::SourceDoc d;
      std::string real = root_ + "/" + name;
      d.file = std::make_shared<const pub::SourceFile>(
          pub::SourceFile{name, real, pub::DirName(real)});
      book_.doc_index[d.real_path()] = int(book_.docs.size());
      book_.docs.push_back(d);
    }
  }
  pubtest::ScratchDir dir_;
  std::string root_;
  pub::Book book_;
};

TEST_F(ResolveHrefTest, EveryKindOfReference) {
  using pub::Href;
  const std::string kLong(5000, 'a');
  struct {
    int from;
    std::string href;
    Href::Kind kind;
    int doc;              /* kDoc */
    std::string fragment; /* kDoc */
    std::string url;      /* kExternal: as is; kFile: below the fixture's root */
    std::string why;      /* kDropped: part of the reason */
  } const kCases[] = {
      /* within the book */
      {0, "", Href::kDoc, 0, "", "", ""},
      {0, "#top", Href::kDoc, 0, "top", "", ""},
      {0, "#%41b", Href::kDoc, 0, "Ab", "", ""},
      {0, "#a b:c", Href::kDoc, 0, "a_b_c", "", ""},
      {0, "?q=1", Href::kDoc, 0, "", "", ""},
      {0, "b.html", Href::kDoc, 1, "", "", ""},
      {0, "b.html#sec", Href::kDoc, 1, "sec", "", ""},
      {0, "b.html?q=1#s", Href::kDoc, 1, "s", "", ""},
      {0, "  b.html\n", Href::kDoc, 1, "", "", ""},
      {0, "./b.html", Href::kDoc, 1, "", "", ""},
      {0, "sub/../b.html", Href::kDoc, 1, "", "", ""},
      {0, "sub/c.html", Href::kDoc, 2, "", "", ""},
      {2, "../a.html", Href::kDoc, 0, "", "", ""},
      {2, "%2e%2e/a.html", Href::kDoc, 0, "", "", ""},
      {0, ".//b.html", Href::kDoc, 1, "", "", ""},
      {0, "alias.html", Href::kDoc, 1, "", "", ""}, /* a link to a source is that source */
      {0, "subdir/c.html", Href::kDoc, 2, "", "", ""},
      /* ".." leaves the folder a link leads to, not the one it stands in */
      {0, "linkdir/../a.html", Href::kDropped, -1, "", "", "no such file"},
      {0, "b.html/", Href::kDropped, -1, "", "", "no such file"},
      /* files: resolution follows "..", absolute paths and symbolic links
         out of the source's folder; containment is the caller's test */
      {0, "img.png", Href::kFile, -1, "", "/src/img.png", ""},
      {0, "a%20b.png", Href::kFile, -1, "", "/src/a b.png", ""},
      {0, "a b.png", Href::kFile, -1, "", "/src/a b.png", ""},
      {0, "../outside/secret.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      {0, "%2e%2e/outside/secret.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      {0, "%2e%2e%2foutside%2fsecret.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      {0, "link.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      {0, "linkdir/secret.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      {0, root_ + "/outside/secret.png", Href::kFile, -1, "", "/outside/secret.png", ""},
      /* a %00 cuts the path where the system reads it */
      {0, "b.html%00.png", Href::kDoc, 1, "", "", ""},
      {0, "img.png%00.html", Href::kFile, -1, "", "/src/img.png", ""},
      /* dropped */
      {0, "missing.png", Href::kDropped, -1, "", "", "no such file"},
      {0, "B.HTML", Href::kDropped, -1, "", "", "no such file"},
      {0, "sub\\c.html", Href::kDropped, -1, "", "", "no such file"},
      {0, "..\\..\\etc\\passwd", Href::kDropped, -1, "", "", "no such file"},
      {0, kLong + ".png", Href::kDropped, -1, "", "", "no such file"},
      {0, "javascript:alert(1)", Href::kDropped, -1, "", "", "javascript: URL"},
      {0, " JavaScript:x", Href::kDropped, -1, "", "", "javascript: URL"},
      {0, "file:///etc/passwd", Href::kDropped, -1, "", "", "\"file:\" URLs are not followed"},
      {0, "data:text/html,x", Href::kDropped, -1, "", "", "\"data:\" URLs"},
      {0, "c:\\windows\\win.ini", Href::kDropped, -1, "", "", "\"c:\" URLs"},
      /* external */
      {0, "http://example.com/a b", Href::kExternal, -1, "", "http://example.com/a%20b", ""},
      {0, "HTTPS://X/y", Href::kExternal, -1, "", "HTTPS://X/y", ""},
      {0, "//example.com/x", Href::kExternal, -1, "", "https://example.com/x", ""},
      {0, "mailto:a@b", Href::kExternal, -1, "", "mailto:a@b", ""},
      {0, "ftp://h/f", Href::kExternal, -1, "", "ftp://h/f", ""},
      {0, "tel:+1", Href::kExternal, -1, "", "tel:+1", ""},
      {0, "http://u:p@example.com:8080/x", Href::kExternal, -1, "", "http://u:p@example.com:8080/x", ""},
      {0, "http://[::1]:8080/", Href::kExternal, -1, "", "http://[::1]:8080/", ""},
      {0, "http://example.com./", Href::kExternal, -1, "", "http://example.com./", ""},
      {0, "http://b\xC3\xBC" "cher.example", Href::kExternal, -1, "", "http://b%C3%BCcher.example", ""},
      /* URLs that name no host a reader can reach lose their link */
      {0, "http://", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "https:///example.org/x", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "ftp://[user@]host/path", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "http://..", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "http://www..example.org/", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "http://<user>@<server>/x", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "http:example.com", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "http://h:8x/", Href::kDropped, -1, "", "", "not a valid URL"},
      {0, "//", Href::kDropped, -1, "", "", "not a valid URL"},
  };
  for (const auto& c : kCases) {
    Href h = pub::ResolveHref(book_, c.from, c.href);
    SCOPED_TRACE(c.href.substr(0, 80));
    EXPECT_EQ(h.kind, c.kind);
    if (c.kind == Href::kDoc) {
      EXPECT_EQ(h.doc, c.doc);
      EXPECT_EQ(h.fragment, c.fragment);
    } else if (c.kind == Href::kFile) {
      EXPECT_EQ(h.url, root_ + c.url);
      bool in_src = c.url.compare(0, 5, "/src/") == 0;
      EXPECT_EQ(pub::Inside(h.url, book_.docs[c.from].dir()), in_src) << h.url;
    } else if (c.kind == Href::kExternal) {
      EXPECT_EQ(h.url, c.url);
    } else {
      EXPECT_NE(h.why.find(c.why), std::string::npos) << h.why;
    }
  }
}

/* Images, stylesheets and fonts may also be named by a file: URL of this
   machine; other references resolve as links do. */
TEST_F(ResolveHrefTest, ResourceReferencesTakeFileUrls) {
  using pub::Href;
  struct {
    std::string ref;
    Href::Kind kind;
    std::string url; /* kFile: below the fixture's root */
    std::string why; /* kDropped: part of the reason */
  } const kCases[] = {
      {"img.png", Href::kFile, "/src/img.png", ""},
      {"file://" + root_ + "/src/img.png", Href::kFile, "/src/img.png", ""},
      {"FILE://localhost" + root_ + "/src/a%20b.png", Href::kFile, "/src/a b.png", ""},
      {"file:" + root_ + "/outside/secret.png", Href::kFile, "/outside/secret.png", ""},
      {"file://" + root_ + "/src/link.png", Href::kFile, "/outside/secret.png", ""},
      {"file://elsewhere" + root_ + "/src/img.png", Href::kDropped, "", "another host"},
      {"file:img.png", Href::kDropped, "", "absolute path"},
      {"file://", Href::kDropped, "", "absolute path"},
      {"file:///nowhere/x.png", Href::kDropped, "", "no such file"},
      {"http://example.com/x.png", Href::kExternal, "", ""},
  };
  for (const auto& c : kCases) {
    Href h = pub::ResolveResource(book_, 0, c.ref);
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(h.kind, c.kind);
    if (c.kind == Href::kFile) {
      EXPECT_EQ(h.url, root_ + c.url);
    } else if (c.kind == Href::kDropped) {
      EXPECT_NE(h.why.find(c.why), std::string::npos) << h.why;
    }
  }
}

/* The containment rule: a regular file anywhere, unless ResourceFolder
   confines it; the path given is already canonical, links resolved. */
TEST_F(ResolveHrefTest, MayEmbedRegularFilesInsideTheResourceFolder) {
  struct {
    std::string root; /* Book::resource_root */
    std::string path;
    bool ok;
    const char* why;
  } const kCases[] = {
      {"", root_ + "/src/img.png", true, ""},
      {"", root_ + "/outside/secret.png", true, ""},
      {"", root_ + "/src", false, "not a regular file"},
      {"", "/dev/zero", false, "not a regular file"},
      {"", root_ + "/src/missing.png", false, "not a regular file"},
      {root_ + "/src", root_ + "/src/img.png", true, ""},
      {root_ + "/src", root_ + "/outside/secret.png", false, "outside the ResourceFolder"},
      {root_ + "/sr", root_ + "/src/img.png", false, "outside the ResourceFolder"},
      {"/", root_ + "/outside/secret.png", true, ""},
  };
  for (const auto& c : kCases) {
    book_.resource_root = c.root;
    std::string why;
    EXPECT_EQ(pub::MayEmbed(book_, c.path, &why), c.ok) << c.path << " in " << c.root;
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
  }
}

/* Output names are unique without regard to case; a taken name gets -2,
   -3, ...; a flat Open eBook book never takes the name of one of its
   inputs in the output folder. Each row claims after the rows above it. */
TEST(ClaimNameTest, UniqueAndNeverAnInput) {
  struct {
    pub::Flavor flavor;
    bool flat;
    const char *dir, *base, *ext, *claimed;
  } const kSteps[] = {
      {pub::Flavor::kEpub, true, "", "ch", ".xhtml", "ch.xhtml"},
      {pub::Flavor::kEpub, true, "", "ch", ".xhtml", "ch-2.xhtml"},
      {pub::Flavor::kEpub, true, "", "CH", ".xhtml", "CH-3.xhtml"},
      {pub::Flavor::kEpub, true, "", "ch-4", ".xhtml", "ch-4.xhtml"},
      {pub::Flavor::kEpub, true, "", "ch", ".xhtml", "ch-5.xhtml"},
      {pub::Flavor::kEpub, true, "", "ch", ".png", "ch.png"},
      {pub::Flavor::kEpub, true, "", "package", ".opf", "package-2.opf"},
      {pub::Flavor::kEpub, true, "", "index", ".html", "index.html"}, /* EPUB: no input check */
      {pub::Flavor::kOeb, false, "part/", "ch", ".html", "part/ch.html"},
      {pub::Flavor::kOeb, false, "PART/", "Ch", ".html", "PART/Ch-2.html"},
      {pub::Flavor::kOeb, false, "", "notes", ".html", "notes.html"}, /* folder: no input check */
      {pub::Flavor::kOeb, true, "", "notes", ".html", "notes-2.html"},
      {pub::Flavor::kOeb, true, "", "intro", ".html", "intro-2.html"},
      /* a stem's numbers only grow: claiming stays constant time */
      {pub::Flavor::kOeb, false, "", "intro", ".html", "intro-3.html"},
      {pub::Flavor::kOeb, true, "", "cover", ".html", "cover.html"},
  };
  pub::Book book;
  book.out_dir = "/out";
  book.naming.claims.Take("package.opf");
  book.inputs = {"/out/index.html", "/out/notes.html", "/out/intro.html", "/src/cover.html"};
  for (const auto& s : kSteps) {
    book.flavor = s.flavor;
    book.flat = s.flat;
    EXPECT_EQ(book.naming.claims.Claim(book, s.dir, s.base, s.ext), s.claimed) << s.base << s.ext;
  }
  EXPECT_TRUE(book.naming.claims.taken().count("part/ch.html") &&
              book.naming.claims.taken().count("part/ch-2.html"))
      << "names are recorded in lower case";
}

}  // namespace
