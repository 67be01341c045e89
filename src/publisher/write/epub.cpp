/*
** The EPUB 3 writer: OCF container, package document, navigation document,
** EPUB 2 NCX, one content document per source and the book's stylesheet.
*/
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>

#include "publisher/css/css.h"
#include "publisher/pipeline.h"
#include "publisher/support/paths.h"
#include "publisher/support/xmlout.h"
#include "publisher/write/creator.h"
#include "publisher/write/frontmatter.h"
#include "publisher/write/outfolder.h"
#include "publisher/write/outputnames.h"
#include "publisher/write/toc.h"
#include "publisher/write/writers.h"
#include "publisher/write/xhtml.h"
#include "publisher/write/zipout.h"

namespace pub {
namespace {

constexpr const char* kOpfNs = "http://www.idpf.org/2007/opf";
constexpr const char* kNcxNs = "http://www.daisy.org/z3986/2005/ncx/";
constexpr const char* kRoot = "EPUB/";
constexpr const char* kContents = "nav.xhtml#toc"; /* the navigation document's list */

const char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

/*
** The package, the navigation document and the NCX are written as text
** (XmlStream): each lists every document of the book, and a book may name
** a file hundreds of thousands of times.
*/

std::string ImageId(size_t i) { return "img-" + std::to_string(i + 1); }

void AddMetadata(const Book& b, XmlStream* x) {
  const Project& p = *b.project;
  x->Open("metadata").Attr("xmlns:dc", kDcNs);
  x->Open("dc:identifier").Attr("id", "bookid").Text(b.meta.identifier).Close();
  x->Leaf("dc:title", p.book_title.empty() ? p.book_file_name : p.book_title);
  x->Leaf("dc:language", b.meta.language);
  if (!p.author_first_name.empty()) {
    x->Open("dc:creator").Attr("id", "creator").Text(p.author_first_name).Close();
    x->Open("meta")
        .Attr("refines", "#creator")
        .Attr("property", "role")
        .Attr("scheme", "marc:relators")
        .Text("aut")
        .Close();
    std::string file_as = CreatorFileAs(p.author_first_name, p.author_file_as);
    if (!file_as.empty())
      x->Open("meta")
          .Attr("refines", "#creator")
          .Attr("property", "file-as")
          .Text(file_as)
          .Close();
  }
  if (!p.category.empty()) x->Leaf("dc:subject", p.category);
  if (!p.publisher.empty()) x->Leaf("dc:publisher", p.publisher);
  if (!p.publish_date.empty()) x->Leaf("dc:date", p.publish_date);
  x->Open("meta").Attr("property", "dcterms:modified").Text(b.meta.modified).Close();
  /* for EPUB 2 reading systems, which know the cover image by this */
  if (b.front.cover >= 0) x->Empty("meta", {{"name", "cover"}, {"content", ImageId(size_t(b.front.cover))}});
  x->Close();
}

void AddItem(XmlStream* x, std::string_view id, std::string_view href, std::string_view type,
             const char* properties = nullptr) {
  x->Open("item").Attr("id", id).Attr("href", href).Attr("media-type", type);
  if (properties) x->Attr("properties", properties);
  x->Close();
}

/* True when content document xhtml holds MathML: the conversion writes
   each formula's math element with this start, which text and attribute
   values (their '<' escaped) cannot hold. */
bool HoldsMathml(const std::string& xhtml) {
  return xhtml.find("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"") != std::string::npos;
}

/* The same for the drawings the conversion writes as inline SVG. */
bool HoldsSvg(const std::string& xhtml) {
  return xhtml.find("<svg xmlns=\"http://www.w3.org/2000/svg\"") != std::string::npos;
}

/* The manifest properties of a content document: what it holds that a
   reading system must render. */
const char* DocumentProperties(const std::string& xhtml) {
  bool math = HoldsMathml(xhtml), svg = HoldsSvg(xhtml);
  return math && svg ? "mathml svg" : math ? "mathml" : svg ? "svg" : nullptr;
}

/* docs: the content documents written, one for each of b.docs. */
std::string PackageDocument(const Book& b, const std::vector<std::string>& docs) {
  XmlStream x;
  x.Open("package")
      .Attr("xmlns", kOpfNs)
      .Attr("version", "3.0")
      .Attr("unique-identifier", "bookid")
      .Attr("xml:lang", b.meta.language);
  AddMetadata(b, &x);
  x.Open("manifest");
  AddItem(&x, "nav", "nav.xhtml", "application/xhtml+xml", "nav");
  AddItem(&x, "ncx", "toc.ncx", "application/x-dtbncx+xml");
  AddItem(&x, "css", b.naming.stylesheet, "text/css");
  /* the cover page shows its image in an SVG wrapper */
  if (!b.naming.cover_page_name.empty())
    AddItem(&x, "cover", b.naming.cover_page_name, "application/xhtml+xml", "svg");
  if (!b.naming.title_page_name.empty())
    AddItem(&x, "titlepage", b.naming.title_page_name, "application/xhtml+xml");
  for (size_t i = 0; i < b.docs.size(); i++)
    AddItem(&x, "doc-" + std::to_string(i + 1), b.docs[i].out_name, "application/xhtml+xml",
            i < docs.size() ? DocumentProperties(docs[i]) : nullptr);
  for (size_t i = 0; i < b.resources.size(); i++)
    AddItem(&x, ImageId(i), b.resources[i].out_name, b.resources[i].media_type,
            int(i) == b.front.cover ? "cover-image" : nullptr);
  x.Close();
  x.Open("spine").Attr("toc", "ncx");
  if (!b.naming.cover_page_name.empty()) x.Empty("itemref", {{"idref", "cover"}});
  if (!b.naming.title_page_name.empty()) x.Empty("itemref", {{"idref", "titlepage"}});
  for (size_t i = 0; i < b.docs.size(); i++)
    x.Empty("itemref", {{"idref", "doc-" + std::to_string(i + 1)}});
  /* the contents, out of the reading order: the landmarks lead to them */
  x.Empty("itemref", {{"idref", "nav"}, {"linear", "no"}});
  x.Close();
  /* the landmarks again for EPUB 2 reading systems */
  x.Open("guide");
  for (const Landmark& m : Landmarks(b, kContents))
    if (m.guide_type)
      x.Empty("reference", {{"type", m.guide_type}, {"title", m.label}, {"href", m.href}});
  return x.Take();
}

std::string NavDocument(const Book& b, const std::vector<NavEntry>& toc) {
  XmlStream x("<!DOCTYPE html>");
  x.Open("html")
      .Attr("xmlns", kXhtmlNs)
      .Attr("xmlns:epub", kOpsNs)
      .Attr("lang", b.meta.language)
      .Attr("xml:lang", b.meta.language);
  x.Open("head").Leaf("title", "Contents");
  x.Empty("link", {{"rel", "stylesheet"}, {"type", "text/css"}, {"href", b.naming.stylesheet}});
  x.Close();
  x.Open("body");
  x.Open("nav").Attr("epub:type", "toc").Attr("id", "toc").Leaf("h1", "Contents");
  /* an entry's list is open inside the item before it, one level up; an
     entry one level deeper than the one before opens the list there */
  x.Open("ol");
  int depth = 0; /* the depth of the innermost open list */
  bool item_open = false;
  for (const NavEntry& e : toc) {
    if (item_open && e.depth > depth) {
      x.Open("ol");
      depth++;
    } else if (item_open) {
      x.Close();                                          /* the item before */
      for (; depth > e.depth; depth--) x.Close().Close(); /* its list and the item holding it */
    }
    x.Open("li").Open("a").Attr("href", e.href).Text(e.label).Close();
    item_open = true;
  }
  if (item_open) x.Close();
  for (; depth > 0; depth--) x.Close().Close();
  x.Close().Close(); /* the list and the nav */
  /* the landmarks: the cover, the title page, where the contents are and
     where the text begins */
  x.Open("nav").Attr("epub:type", "landmarks").Attr("hidden", "hidden").Leaf("h2", "Landmarks");
  x.Open("ol");
  for (const Landmark& m : Landmarks(b, kContents)) {
    if (!m.epub_type) continue;
    x.Open("li")
        .Open("a")
        .Attr("epub:type", m.epub_type)
        .Attr("href", m.href)
        .Text(m.label)
        .Close()
        .Close();
  }
  return x.Take();
}

std::string Ncx(const Book& b, const std::vector<NavEntry>& toc) {
  XmlStream x;
  x.Open("ncx").Attr("xmlns", kNcxNs).Attr("version", "2005-1").Attr("xml:lang", b.meta.language);
  int depth = 0;
  for (const NavEntry& e : toc) depth = std::max(depth, e.depth + 1);
  x.Open("head");
  const std::pair<const char*, std::string> kMeta[] = {{"dtb:uid", b.meta.identifier},
                                                       {"dtb:depth", std::to_string(depth)},
                                                       {"dtb:totalPageCount", "0"},
                                                       {"dtb:maxPageNumber", "0"}};
  for (const auto& m : kMeta) x.Empty("meta", {{"name", m.first}, {"content", m.second}});
  x.Close();
  const Project& p = *b.project;
  x.Open("docTitle").Leaf("text", p.book_title.empty() ? p.book_file_name : p.book_title).Close();
  x.Open("navMap");
  int open = 0; /* navPoints open: those of the entries above the next */
  int order = 0;
  for (const NavEntry& e : toc) {
    /* an entry lies inside the points of the entries before it that are
       less deep, as far as its own depth allows */
    for (; open > e.depth; open--) x.Close();
    ++order;
    x.Open("navPoint")
        .Attr("id", "nav-" + std::to_string(order))
        .Attr("playOrder", std::to_string(order));
    x.Open("navLabel").Leaf("text", e.label).Close();
    x.Empty("content", {{"src", e.href}});
    open++;
  }
  return x.Take();
}

}  // namespace

namespace {

/* A whole EPUB in a temporary file beside its place; Commit renames it over
   the book. */
class StagedEpub final : public StagedBook {
 public:
  StagedEpub(std::unique_ptr<FolderLock> lock, std::string temp, std::string path)
      : lock_(std::move(lock)), temp_(std::move(temp)), path_(std::move(path)) {}
  ~StagedEpub() override {
    if (!temp_.empty()) unlink(temp_.c_str());
  }
  void Own(std::string temp) { temp_ = std::move(temp); }
  Status Commit() override {
    if (rename(temp_.c_str(), path_.c_str()) == 0) {
      temp_.clear();
      return Status();
    }
    int err = errno;
    return Status::System(err,
                          "The book \"" + path_ + "\" could not be put in place (" + strerror(err) +
                              "); any earlier book is kept.",
                          strerror(err));
  }

 private:
  std::unique_ptr<FolderLock> lock_;
  std::string temp_, path_;
};

/* Writes a built book as one EPUB, staged beside its place. */
class EpubWriter final : public PackageWriter {
 public:
  EpubWriter(const Project& project, std::unique_ptr<StagedBook>* staged)
      : project_(project), staged_(staged) {}

  Status Prepare(Book* /*book*/, BuildLog* log) override {
    std::string out_dir;
    return PrepareOutput(project_.output_directory, project_.book_file_name,
                         RealPaths(project_.sources), log, &out_dir, &lock_);
  }

  Status Write(Book* built, Converted* converted, BuildLog* /*log*/) override {
    const Project& project = project_;
    Book& book = *built;
    const std::vector<std::string>& docs = converted->docs;
    std::vector<NavEntry> toc = TableOfContents(book);
    std::vector<OutFile> files;
    files.push_back({"mimetype", "application/epub+zip", false});
    files.push_back({"META-INF/container.xml", kContainer});
    files.push_back({kRoot + std::string("package.opf"), PackageDocument(book, docs)});
    files.push_back({kRoot + std::string("nav.xhtml"), NavDocument(book, toc)});
    files.push_back({kRoot + std::string("toc.ncx"), Ncx(book, toc)});
    files.push_back(
        {kRoot + book.naming.stylesheet, BookStylesheet(project.zoom, project.underline_links)});
    for (OutFile& page : FrontMatterFiles(book)) {
      page.name = kRoot + page.name;
      files.push_back(std::move(page));
    }
    /* the entries read the documents where they are: one string for all the
       names of a file */
    for (size_t i = 0; i < docs.size(); i++) {
      files.push_back({kRoot + book.docs[i].out_name, ""});
      files.back().shared = &converted->of(i);
    }
    for (Resource& r : book.resources)
      files.push_back({kRoot + r.out_name, std::move(r.data),
                       project.compress || !AlreadyCompressed(r.media_type), r.spool, r.range});
    /* entries are deflated at the fastest level and images and fonts that
       are compressed already are stored; Compress asks for the strongest
       level on every entry but the mimetype */
    std::string path = book.out_dir + "/" + OutputFileName(Output::kEpub, project.book_file_name),
                temp;
    /* made before the archive, so that nothing can fail between the
       archive's temporary file and the object that removes it */
    auto book_staged = std::make_unique<StagedEpub>(std::move(lock_), std::string(), path);
    Status zipped =
        StageZip(path, files, project.compress ? kStrongestDeflate : kDefaultDeflate, &temp);
    if (!zipped.ok()) return zipped;
    book_staged->Own(std::move(temp));
    *staged_ = std::move(book_staged);
    return zipped;
  }

 private:
  const Project& project_;
  std::unique_ptr<StagedBook>* staged_;
  std::unique_ptr<FolderLock> lock_;
};

/* The book staged as StageEpub does; running out of memory throws
   std::bad_alloc (DumpXml, ConvertAll, any allocation). */
Status StageEpubFile(const Project& project, BuildLog* log, std::unique_ptr<StagedBook>* staged) {
  EpubWriter writer(project, staged);
  return BuildBook(project, Flavor::kEpub, true, &writer, log);
}

}  // namespace

Status StageEpub(const Project& project, BuildLog* log, std::unique_ptr<StagedBook>* staged) {
  try {
    return StageEpubFile(project, log, staged);
  } catch (const std::bad_alloc&) {
    staged->reset();
    /* the sentence may not be made either: the automation entry point then
       reports the failure with a sentence of its own */
    return Status::OutOfMemory("The engine ran out of memory while writing the book \"" +
                               OutputFileName(Output::kEpub, project.book_file_name) +
                               "\"; any earlier book is kept.");
  }
}

Status WriteEpub(const Project& project, BuildLog* log) {
  std::unique_ptr<StagedBook> staged;
  Status written = StageEpub(project, log, &staged);
  return written.ok() ? staged->Commit() : written;
}

}  // namespace pub
