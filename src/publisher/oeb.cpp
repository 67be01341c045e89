/*
** The Open eBook 1.2 writer: a package file beside its documents (flat) or
** above a folder named after the book, optionally also as one zip.
*/
#include <errno.h>
#include <ftw.h>
#include <libxml/tree.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "publisher/convert.h"
#include "publisher/css.h"
#include "publisher/files.h"
#include "publisher/load.h"
#include "publisher/toc.h"
#include "publisher/writers.h"
#include "publisher/xmlout.h"
#include "publisher/zipout.h"

namespace pub {
namespace {

// Builds an Open eBook package in a temporary folder under the output directory and renames it
// into place at the end. WriteOeb drives the order: LoadBook fills a Book, ConvertAll renders its
// documents, PackageFile lists the results as XML, WriteFileUnder stages them on disk and
// MoveIntoPlace does the renames. The names held in the Book tie these steps together, since the
// manifest, the staged files and the zip entries are all built from them. The optional zip is made
// from the same in-memory data before the move.
constexpr const char* kPkgNs = "http://openebook.org/namespaces/oeb-package/1.0/";
constexpr const char* kDcNs = "http://purl.org/dc/elements/1.1/";
constexpr const char* kPkgPublic = "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN";
constexpr const char* kPkgSystem = "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd";

// Optional fields are left out when empty, while title, identifier and language are written in
// every case. The title falls back to the book's file name. An author_file_as without an
// author_first_name is dropped, because it is only an attribute of the Creator element.
void AddMetadata(const Book& b, xmlNodePtr package) {
  const Project& p = *b.project;
  xmlNodePtr meta = AddElement(AddElement(package, "metadata"), "dc-metadata");
  xmlNsPtr dc = xmlNewNs(meta, BAD_CAST kDcNs, BAD_CAST "dc");
  xmlNewNs(meta, BAD_CAST kPkgNs, BAD_CAST "oebpackage");
  AddDc(meta, dc, "Title", p.book_title.empty() ? p.book_file_name : p.book_title);
  if (!p.author_first_name.empty()) {
    xmlNodePtr creator = AddDc(meta, dc, "Creator", p.author_first_name);
    Prop(creator, "role", "aut");
    if (!p.author_file_as.empty()) Prop(creator, "file-as", p.author_file_as);
  }
  if (!p.category.empty()) AddDc(meta, dc, "Subject", p.category);
  // The ISBN wins over the generated identifier, and the scheme below is chosen by the same test,
  // so value and scheme must change together.
  xmlNodePtr id = AddDc(meta, dc, "Identifier", b.isbn.empty() ? b.identifier : b.isbn);
  Prop(id, "id", "bookid");
  Prop(id, "scheme", b.isbn.empty() ? "UUID" : "ISBN");
  if (!p.publish_date.empty()) AddDc(meta, dc, "Date", p.publish_date);
  if (!p.publisher.empty()) AddDc(meta, dc, "Publisher", p.publisher);
  AddDc(meta, dc, "Language", b.language);
}

void AddItem(xmlNodePtr manifest, const std::string& id, const std::string& href,
             const std::string& type) {
  xmlNodePtr item = AddElement(manifest, "item");
  Prop(item, "id", id);
  Prop(item, "href", href);
  Prop(item, "media-type", type);
}

/* The package file; prefix leads from it to the content root. */
std::string PackageFile(const Book& b, const std::string& prefix) {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  xmlCreateIntSubset(doc, BAD_CAST "package", BAD_CAST kPkgPublic, BAD_CAST kPkgSystem);
  xmlNodePtr package = xmlNewDocNode(doc, nullptr, BAD_CAST "package", nullptr);
  xmlDocSetRootElement(doc, package);
  xmlSetNs(package, xmlNewNs(package, BAD_CAST kPkgNs, nullptr));
  // This names the id that AddMetadata gives the Identifier element; the two "bookid" strings have
  // to stay equal or the package points at no identifier.
  Prop(package, "unique-identifier", "bookid");
  AddMetadata(b, package);
  xmlNodePtr manifest = AddElement(package, "manifest");
  AddItem(manifest, "css", prefix + b.stylesheet, "text/x-oeb1-css");
  for (size_t i = 0; i < b.docs.size(); i++)
    AddItem(manifest, "doc-" + std::to_string(i + 1), prefix + b.docs[i].out_name,
            "text/x-oeb1-document");
  for (size_t i = 0; i < b.resources.size(); i++)
    AddItem(manifest, "img-" + std::to_string(i + 1), prefix + b.resources[i].out_name,
            b.resources[i].media_type);
  xmlNodePtr spine = AddElement(package, "spine");
  // The spine sets the reading order and refers to manifest items by id, so it repeats the
  // numbering of the manifest loop: docs[0] is "doc-1" in both places.
  for (size_t i = 0; i < b.docs.size(); i++)
    Prop(AddElement(spine, "itemref"), "idref", "doc-" + std::to_string(i + 1));
  xmlNodePtr ref = AddElement(AddElement(package, "guide"), "reference");
  Prop(ref, "type", "text");
  Prop(ref, "title", DocTitle(b, 0));
  // Needs at least one document in the book; docs[0] is read without a check. With the prefix
  // "mybook/" and an out_name of "a.html" the href is "mybook/a.html".
  Prop(ref, "href", prefix + b.docs[0].out_name);
  return DumpXml(doc);
}

// The non-zero result of a failed remove() makes nftw stop the walk, so whatever has not been
// visited by then stays.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// FTW_DEPTH visits the contents before their folder, which remove() needs because it deletes only
// empty folders. FTW_PHYS keeps the walk from following links out of the tree.
void RemoveTree(const std::string& path) {
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

/* Writes data as root/name, creating the folders on the way; the file is
   flushed to disk before it is renamed into place, as the zip books are. */
bool WriteFileUnder(const std::string& root, const std::string& name, const std::string& data) {
  // Makes each leading folder in turn: for "a/b/c.png" first root/a, then root/a/b. A folder that
  // already exists is fine, since several files may share it; root itself must exist.
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (mkdir((root + "/" + name.substr(0, slash)).c_str(), 0777) != 0 && errno != EEXIST)
      return false;
  FILE* f = fopen((root + "/" + name).c_str(), "wb");
  if (!f) return false;
  // An empty file passes, as fwrite then returns 0 and the size is 0. fflush has to come before
  // fsync, which only sees what has left the stdio buffer.
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size() && fflush(f) == 0 &&
            fsync(fileno(f)) == 0;
  // fclose stands first so that the file is closed even after a failed write, and its own result
  // still counts.
  return fclose(f) == 0 && ok;
}

/* Moves the written book from tmp into out_dir: in the flat layout file by
   file, the package file last; else the book folder in one rename (the old
   folder is moved aside first and removed after), then the package file. */
bool MoveIntoPlace(const Book& b, const std::string& tmp, const std::vector<OutFile>& content,
                   const std::string& opf) {
  const std::string& out = b.out_dir;
  if (b.flat) {
    for (const OutFile& f : content)
      if (rename((tmp + "/" + f.name).c_str(), (out + "/" + f.name).c_str()) != 0) return false;
  } else {
    const std::string& name = b.folder;
    // The old folder moves onto this fresh empty one; rename may replace a directory only when it
    // is empty.
    std::string old = TempTemplate(out + "/" + name + ".old");
    if (!mkdtemp(old.data())) return false;
    // ENOENT means no earlier book folder exists, as on a first build, and is no failure.
    if (rename((out + "/" + name).c_str(), old.c_str()) != 0 && errno != ENOENT) {
      rmdir(old.c_str());
      return false;
    }
    bool ok = rename((tmp + "/" + name).c_str(), (out + "/" + name).c_str()) == 0;
    if (!ok) rename(old.c_str(), (out + "/" + name).c_str());
    RemoveTree(old);
    if (!ok) return false;
  }
  // The package file goes last, so a new package file never appears before the content it lists
  // has been moved.
  return rename((tmp + "/" + opf).c_str(), (out + "/" + opf).c_str()) == 0;
}

}  // namespace

bool WriteOeb(const Project& project, bool flat, BuildLog* log, std::string* error) {
  Book book;
  if (!LoadBook(project, Flavor::kOeb, flat, &book, log, error)) return false;
  const std::string& name = project.book_file_name;
  const std::string& folder = book.folder;
  std::string prefix = flat ? "" : folder + "/";
  std::string opf = name + ".opf";
  std::vector<OutFile> content;
  content.push_back({book.stylesheet, BookStylesheet(project.zoom, project.underline_links)});
  // The results are matched to book.docs by index below, so ConvertAll's order has to be that of
  // the book's documents.
  std::vector<std::string> docs = ConvertAll(&book, log);
  for (size_t i = 0; i < docs.size(); i++)
    content.push_back({book.docs[i].out_name, std::move(docs[i])});
  // Only the data is moved out; out_name and media_type stay in the Book because PackageFile still
  // reads them afterwards.
  for (Resource& r : book.resources) content.push_back({r.out_name, std::move(r.data)});
  std::string package = PackageFile(book, prefix);
  // The template starts from a path in the output directory, which keeps the later renames within
  // one file system.
  std::string tmp = TempTemplate(book.out_dir + "/" + name);
  if (!mkdtemp(tmp.data())) {
    *error = "The output directory \"" + book.out_dir + "\" is not writable.";
    return false;
  }
  // In the folder layout the content sits one level down in tmp, so the whole book folder can be
  // moved with one rename while the package file stays beside it.
  std::string root = flat ? tmp : tmp + "/" + folder;
  // An empty package string counts as a failure to build the XML and stops the build before
  // anything is staged.
  bool ok = package.size() > 0 && (flat || mkdir(root.c_str(), 0777) == 0);
  for (size_t i = 0; ok && i < content.size(); i++)
    ok = WriteFileUnder(root, content[i].name, content[i].data);
  ok = ok && WriteFileUnder(tmp, opf, package);
  if (ok && project.compress) {
    // The entries carry the paths the files have relative to the output directory, so the hrefs in
    // the package file hold inside the zip too.
    std::vector<OutFile> zipped = {{opf, package}};
    for (const OutFile& f : content)
      zipped.push_back({flat ? f.name : folder + "/" + f.name, f.data});
    ok = WriteZip(book.out_dir + "/" + name + ".zip", zipped, error);
    // WriteZip was handed error itself, so this returns at once instead of letting the general
    // message below replace its text.
    if (!ok) {
      RemoveTree(tmp);
      return false;
    }
  }
  ok = ok && MoveIntoPlace(book, tmp, content, opf);
  // Runs on success and failure alike; after a complete move only emptied staging folders are
  // left.
  RemoveTree(tmp);
  if (!ok)
    *error = "The Open eBook package could not be written to \"" + book.out_dir +
             "\" (disk full or not writable?); any earlier package is kept.";
  return ok;
}

}  // namespace pub
