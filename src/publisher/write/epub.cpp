/*
** The EPUB 3 writer: OCF container, package document, navigation document,
** EPUB 2 NCX, one content document per source and the book's stylesheet.
*/
#include <errno.h>
#include <libxml/tree.h>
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
#include "publisher/write/outfolder.h"
#include "publisher/write/outputnames.h"
#include "publisher/write/toc.h"
#include "publisher/write/writers.h"
#include "publisher/write/zipout.h"

namespace pub {
namespace {

constexpr const char* kOpfNs = "http://www.idpf.org/2007/opf";
constexpr const char* kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr const char* kNcxNs = "http://www.daisy.org/z3986/2005/ncx/";
constexpr const char* kXhtmlNs = "http://www.w3.org/1999/xhtml";
constexpr const char* kOpsNs = "http://www.idpf.org/2007/ops";
constexpr const char* kRoot = "EPUB/";

const char kContainer[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles>\n"
    "    <rootfile full-path=\"EPUB/package.opf\" media-type=\"application/oebps-package+xml\"/>\n"
    "  </rootfiles>\n"
    "</container>\n";

/* A document held until DumpXml takes it: freed when an allocation throws
   while it is built. */
using HeldDoc = std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)>;

/* A new document whose root element name is in namespace ns. */
xmlDocPtr NewDoc(const char* root_name, const char* ns_href, xmlNodePtr* root) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  *root = xmlNewDocNode(doc, nullptr, BAD_CAST root_name, nullptr);
  xmlDocSetRootElement(doc, *root);
  xmlSetNs(*root, xmlNewNs(*root, BAD_CAST ns_href, nullptr));
  return doc;
}

void AddMetadata(const Book& b, xmlNodePtr package) {
  const Project& p = *b.project;
  xmlNodePtr meta = AddElement(package, "metadata");
  xmlNsPtr dc = xmlNewNs(meta, BAD_CAST kDcNs, BAD_CAST "dc");
  Prop(AddDc(meta, dc, "identifier", b.identifier), "id", "bookid");
  AddDc(meta, dc, "title", p.book_title.empty() ? p.book_file_name : p.book_title);
  AddDc(meta, dc, "language", b.language);
  if (!p.author_first_name.empty()) {
    Prop(AddDc(meta, dc, "creator", p.author_first_name), "id", "creator");
    xmlNodePtr role = AddElement(meta, "meta", "aut");
    Prop(role, "refines", "#creator");
    Prop(role, "property", "role");
    Prop(role, "scheme", "marc:relators");
    if (!p.author_file_as.empty()) {
      xmlNodePtr file_as = AddElement(meta, "meta", p.author_file_as);
      Prop(file_as, "refines", "#creator");
      Prop(file_as, "property", "file-as");
    }
  }
  if (!p.category.empty()) AddDc(meta, dc, "subject", p.category);
  if (!p.publisher.empty()) AddDc(meta, dc, "publisher", p.publisher);
  if (!p.publish_date.empty()) AddDc(meta, dc, "date", p.publish_date);
  Prop(AddElement(meta, "meta", b.modified), "property", "dcterms:modified");
}

void AddItem(xmlNodePtr manifest, const std::string& id, const std::string& href, const char* type,
             const char* properties = nullptr) {
  xmlNodePtr item = AddElement(manifest, "item");
  Prop(item, "id", id);
  Prop(item, "href", href);
  Prop(item, "media-type", type);
  if (properties) Prop(item, "properties", properties);
}

/* True when content document xhtml holds MathML: the conversion writes
   each formula's math element with this start, which text and attribute
   values (their '<' escaped) cannot hold. */
bool HoldsMathml(const std::string& xhtml) {
  return xhtml.find("<math xmlns=\"http://www.w3.org/1998/Math/MathML\"") != std::string::npos;
}

/* docs: the content documents written, one for each of b.docs. */
std::string PackageDocument(const Book& b, const std::vector<std::string>& docs) {
  xmlNodePtr package;
  xmlDocPtr doc = NewDoc("package", kOpfNs, &package);
  HeldDoc held(doc, xmlFreeDoc);
  Prop(package, "version", "3.0");
  Prop(package, "unique-identifier", "bookid");
  xmlNodeSetLang(package, BAD_CAST b.language.c_str());
  AddMetadata(b, package);
  xmlNodePtr manifest = AddElement(package, "manifest");
  AddItem(manifest, "nav", "nav.xhtml", "application/xhtml+xml", "nav");
  AddItem(manifest, "ncx", "toc.ncx", "application/x-dtbncx+xml");
  AddItem(manifest, "css", b.stylesheet, "text/css");
  for (size_t i = 0; i < b.docs.size(); i++)
    AddItem(manifest, "doc-" + std::to_string(i + 1), b.docs[i].out_name, "application/xhtml+xml",
            i < docs.size() && HoldsMathml(docs[i]) ? "mathml" : nullptr);
  for (size_t i = 0; i < b.resources.size(); i++)
    AddItem(manifest, "img-" + std::to_string(i + 1), b.resources[i].out_name,
            b.resources[i].media_type.c_str());
  xmlNodePtr spine = AddElement(package, "spine");
  Prop(spine, "toc", "ncx");
  for (size_t i = 0; i < b.docs.size(); i++)
    Prop(AddElement(spine, "itemref"), "idref", "doc-" + std::to_string(i + 1));
  /* the contents, out of the reading order: the landmarks lead to them */
  xmlNodePtr nav = AddElement(spine, "itemref");
  Prop(nav, "idref", "nav");
  Prop(nav, "linear", "no");
  return DumpXml(held.release());
}

std::string NavDocument(const Book& b, const std::vector<NavEntry>& toc) {
  xmlNodePtr html;
  xmlDocPtr doc = NewDoc("html", kXhtmlNs, &html);
  HeldDoc held(doc, xmlFreeDoc);
  xmlCreateIntSubset(doc, BAD_CAST "html", nullptr, nullptr);
  xmlNsPtr epub = xmlNewNs(html, BAD_CAST kOpsNs, BAD_CAST "epub");
  Prop(html, "lang", b.language);
  xmlNodeSetLang(html, BAD_CAST b.language.c_str());
  xmlNodePtr head = AddElement(html, "head");
  AddElement(head, "title", "Contents");
  xmlNodePtr link = AddElement(head, "link");
  Prop(link, "rel", "stylesheet");
  Prop(link, "type", "text/css");
  Prop(link, "href", b.stylesheet);
  xmlNodePtr body = AddElement(html, "body");
  xmlNodePtr nav = AddElement(body, "nav");
  xmlSetNsProp(nav, epub, BAD_CAST "type", BAD_CAST "toc");
  Prop(nav, "id", "toc");
  AddElement(nav, "h1", "Contents");
  std::vector<xmlNodePtr> lists = {AddElement(nav, "ol")}, items;
  for (const NavEntry& e : toc) {
    lists.resize(std::min(lists.size(), size_t(e.depth) + 1));
    items.resize(lists.size());
    if (lists.size() < size_t(e.depth) + 1) lists.push_back(AddElement(items.back(), "ol"));
    items.resize(lists.size());
    items[e.depth] = AddElement(lists[e.depth], "li");
    Prop(AddElement(items[e.depth], "a", e.label), "href", e.href);
  }
  /* the landmarks: where the contents are and where the text begins */
  xmlNodePtr marks = AddElement(body, "nav");
  xmlSetNsProp(marks, epub, BAD_CAST "type", BAD_CAST "landmarks");
  Prop(marks, "hidden", "hidden");
  AddElement(marks, "h2", "Landmarks");
  xmlNodePtr list = AddElement(marks, "ol");
  const struct {
    const char* type;
    std::string href;
    const char* label;
  } kMarks[] = {{"toc", "nav.xhtml#toc", "Contents"}, {"bodymatter", b.docs[0].out_name, "Start"}};
  for (const auto& m : kMarks) {
    xmlNodePtr a = AddElement(AddElement(list, "li"), "a", m.label);
    xmlSetNsProp(a, epub, BAD_CAST "type", BAD_CAST m.type);
    Prop(a, "href", m.href);
  }
  return DumpXml(held.release());
}

std::string Ncx(const Book& b, const std::vector<NavEntry>& toc) {
  xmlNodePtr ncx;
  xmlDocPtr doc = NewDoc("ncx", kNcxNs, &ncx);
  HeldDoc held(doc, xmlFreeDoc);
  Prop(ncx, "version", "2005-1");
  xmlNodeSetLang(ncx, BAD_CAST b.language.c_str());
  int depth = 0;
  for (const NavEntry& e : toc) depth = std::max(depth, e.depth + 1);
  xmlNodePtr head = AddElement(ncx, "head");
  const std::pair<const char*, std::string> kMeta[] = {{"dtb:uid", b.identifier},
                                                       {"dtb:depth", std::to_string(depth)},
                                                       {"dtb:totalPageCount", "0"},
                                                       {"dtb:maxPageNumber", "0"}};
  for (const auto& m : kMeta) {
    xmlNodePtr meta = AddElement(head, "meta");
    Prop(meta, "name", m.first);
    Prop(meta, "content", m.second);
  }
  const Project& p = *b.project;
  AddElement(AddElement(ncx, "docTitle"), "text",
             p.book_title.empty() ? p.book_file_name : p.book_title);
  std::vector<xmlNodePtr> parents = {AddElement(ncx, "navMap")};
  int order = 0;
  for (const NavEntry& e : toc) {
    parents.resize(size_t(e.depth) + 1);
    xmlNodePtr point = AddElement(parents[e.depth], "navPoint");
    Prop(point, "id", "nav-" + std::to_string(++order));
    Prop(point, "playOrder", std::to_string(order));
    AddElement(AddElement(point, "navLabel"), "text", e.label);
    Prop(AddElement(point, "content"), "src", e.href);
    parents.push_back(point);
  }
  return DumpXml(held.release());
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
        {kRoot + book.stylesheet, BookStylesheet(project.zoom, project.underline_links)});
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
