/*
** The Open eBook 1.2 writer: a package file beside its documents (flat) or
** above a folder named after the book, optionally also as one zip.
*/
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <new>
#include <set>

#include "publisher/css/css.h"
#include "publisher/pipeline.h"
#include "publisher/support/files.h"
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

constexpr const char* kPkgNs = "http://openebook.org/namespaces/oeb-package/1.0/";
constexpr const char* kPkgPublic = "+//ISBN 0-9673008-1-9//DTD OEB 1.2 Package//EN";
constexpr const char* kPkgSystem = "http://openebook.org/dtds/oeb-1.2/oebpkg12.dtd";

void AddMetadata(const Book& b, const FileHashes& files, XmlStream* x) {
  const Project& p = *b.project;
  x->Open("metadata");
  x->Open("dc-metadata").Attr("xmlns:dc", kDcNs).Attr("xmlns:oebpackage", kPkgNs);
  x->Leaf("dc:Title", p.book_title.empty() ? p.book_file_name : p.book_title);
  if (!p.author_first_name.empty()) {
    x->Open("dc:Creator").Attr("role", "aut");
    std::string file_as = CreatorFileAs(p.author_first_name, p.author_file_as);
    if (!file_as.empty()) x->Attr("file-as", file_as);
    x->Text(p.author_first_name).Close();
  }
  if (!p.category.empty()) x->Leaf("dc:Subject", p.category);
  x->Open("dc:Identifier")
      .Attr("id", "bookid")
      .Attr("scheme", b.meta.isbn.empty() ? "UUID" : "ISBN")
      .Text(b.meta.isbn.empty() ? b.meta.identifier : b.meta.isbn)
      .Close();
  if (!p.publish_date.empty()) x->Leaf("dc:Date", p.publish_date);
  if (!p.publisher.empty()) x->Leaf("dc:Publisher", p.publisher);
  x->Leaf("dc:Language", b.meta.language);
  x->Close();
  /* the mark by which a later build knows the package as its own, and the
     record of what it wrote: a later build removes a file only while its
     content is still what the record says */
  x->Open("x-metadata");
  x->Empty("meta", {{"name", kGeneratorMetaName}, {"content", kGeneratorMetaContent}});
  for (const auto& [name, hash] : files)
    x->Empty("meta", {{"name", kRecordMetaName}, {"content", hash + " " + name}});
  x->Close().Close();
}

void AddItem(XmlStream* x, std::string_view id, std::string_view href, std::string_view type) {
  x->Empty("item", {{"id", id}, {"href", href}, {"media-type", type}});
}

/* The package file; prefix leads from it to the content root, and files
   holds the hash of each file it lists (under its href). Written as text
   (XmlStream): it lists every document of the book, and a book may name a
   file hundreds of thousands of times. */
std::string PackageFile(const Book& b, const std::string& prefix, const FileHashes& files) {
  XmlStream x(std::string("<!DOCTYPE package PUBLIC \"") + kPkgPublic + "\" \"" + kPkgSystem +
              "\">");
  x.Open("package").Attr("xmlns", kPkgNs).Attr("unique-identifier", "bookid");
  AddMetadata(b, files, &x);
  x.Open("manifest");
  AddItem(&x, "css", prefix + b.naming.stylesheet, "text/x-oeb1-css");
  if (!b.naming.cover_page_name.empty())
    AddItem(&x, "cover", prefix + b.naming.cover_page_name, "text/x-oeb1-document");
  if (!b.naming.title_page_name.empty())
    AddItem(&x, "titlepage", prefix + b.naming.title_page_name, "text/x-oeb1-document");
  for (size_t i = 0; i < b.docs.size(); i++)
    AddItem(&x, "doc-" + std::to_string(i + 1), prefix + b.docs[i].out_name,
            "text/x-oeb1-document");
  for (size_t i = 0; i < b.resources.size(); i++)
    AddItem(&x, "img-" + std::to_string(i + 1), prefix + b.resources[i].out_name,
            b.resources[i].media_type);
  x.Close();
  x.Open("spine");
  if (!b.naming.cover_page_name.empty()) x.Empty("itemref", {{"idref", "cover"}});
  if (!b.naming.title_page_name.empty()) x.Empty("itemref", {{"idref", "titlepage"}});
  for (size_t i = 0; i < b.docs.size(); i++)
    x.Empty("itemref", {{"idref", "doc-" + std::to_string(i + 1)}});
  x.Close();
  x.Open("guide");
  for (const Landmark& m : Landmarks(b, ""))
    if (m.guide_type)
      x.Empty("reference", {{"type", m.guide_type}, {"title", m.label}, {"href", prefix + m.href}});
  return x.Take();
}

/* Flushes to disk everything written under root, its files and folders,
   in one pass of the file system (syncfs), so that the package is
   durable before it is switched into place. */
bool SyncTree(const std::string& root) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = syncfs(fd) == 0;
  return close(fd) == 0 && ok;
}

/*
** A whole package staged in a temporary folder of the output folder: the
** documents, stylesheet and images under the names they will have, the
** package file, and the zip when asked for. Commit moves the files in under
** names that no file has (an earlier package's files stay until the new
** package file replaces the old one), then removes the earlier package's
** files that the new one no longer lists, those whose content is still
** what the engine wrote.
*/
class StagedOeb final : public StagedBook {
 public:
  StagedOeb(std::unique_ptr<FolderLock> lock, std::string out_dir, std::string opf)
      : lock_(std::move(lock)), out_dir_(std::move(out_dir)), opf_(std::move(opf)) {}
  ~StagedOeb() override {
    if (!zip_temp.empty()) unlink(zip_temp.c_str());
    if (!folder.empty()) RemoveTree(folder);
  }

  std::string folder;             /* the staged package, made by mkdtemp */
  FileHashes files;               /* to move in, relative to the output folder */
  FileHashes gone;                /* the earlier package's files the new one has not */
  std::string zip_temp, zip_path; /* the staged zip and its place */

  Status Commit() override {
    Status switched = SwitchPackage(out_dir_, folder, files, opf_, gone);
    if (!switched.ok() || zip_temp.empty()) return switched;
    if (rename(zip_temp.c_str(), zip_path.c_str()) == 0) {
      zip_temp.clear();
      return switched;
    }
    int err = errno;
    return Status::System(err,
                          "The Open eBook package is in place, but its zip \"" + zip_path +
                              "\" could not be (" + strerror(err) + ").",
                          strerror(err));
  }

 private:
  std::unique_ptr<FolderLock> lock_;
  std::string out_dir_, opf_;
};

}  // namespace

namespace {

/* The book's files under their names, relative to the content root. The
   documents' entries read their bytes in docs, which holds one string for
   all the names of a file. */
std::vector<OutFile> BookFiles(const Book& book, const Converted& docs) {
  const Project& project = *book.project;
  std::vector<OutFile> content;
  content.push_back({book.naming.stylesheet, BookStylesheet(project.zoom, project.underline_links)});
  for (OutFile& page : FrontMatterFiles(book)) content.push_back(std::move(page));
  for (size_t i = 0; i < docs.docs.size(); i++) {
    content.push_back({book.docs[i].out_name, ""});
    content.back().shared = &docs.of(i);
  }
  for (const Resource& r : book.resources)
    content.push_back({r.out_name, r.data, true, r.spool, r.range});
  return content;
}

/* True when every file that would take the name of one of the earlier
   package's files (previous, under prefix) has the bytes that package
   records and that file still has, so that it can stay. */
bool SameWhereReused(const Book& book, const std::string& prefix, const FileHashes& previous,
                     const std::vector<OutFile>& content) {
  for (const OutFile& f : content) {
    if (!book.naming.claims.Lent(f.name)) continue;
    auto recorded = previous.find(prefix + f.name);
    std::string old, scratch;
    const std::string* bytes = FileBytes(f, &scratch);
    if (recorded == previous.end() || !bytes || ContentHash(*bytes) != recorded->second ||
        !ReadFile(book.place.write_root + "/" + f.name, f.size(), &old) || old != *bytes)
      return false;
  }
  return true;
}

/* The record of the earlier package of the book in out_dir, empty when
   there is none or it may not be acted on (logged). */
FileHashes EarlierPackage(const std::string& out_dir, const std::string& opf,
                          const std::set<std::string>& sources, BuildLog* log) {
  FileHashes files;
  std::string why;
  if (!ReadPackageRecord(out_dir, opf, sources, &files, &why) && !why.empty())
    log->note("the earlier package " + LogQuote(out_dir + "/" + opf) + " was ignored: " + why +
              "; none of the files it lists was removed or reused");
  return files;
}

/* The earlier package's files that the new one (written) no longer has and
   that can go: each still there with the content recorded. One that
   changed since is kept, and logged. */
FileHashes FilesToRemove(const std::string& out_dir, const FileHashes& previous,
                         const FileHashes& written, BuildLog* log) {
  FileHashes gone;
  for (const auto& [name, hash] : previous) {
    if (written.count(name) || NameIsFree(out_dir, name)) continue;
    if (HasContent(out_dir, name, hash))
      gone.emplace(name, hash);
    else
      log->note(LogQuote(name) +
                " of the earlier package was kept: its content is not what the "
                "engine wrote there");
  }
  return gone;
}

/*
** Writes a built book as an Open eBook package, staged in the output
** folder. A rebuild first names the files as the earlier package did: when
** nothing changed, the files stay and the book keeps its names. When a file
** of the same name would change, the pipeline names the book anew around
** every existing file and converts it again (NamesStand), so that the
** earlier package stays whole until the new package file replaces it. Only
** an earlier package whose record may be acted on (ReadPackageRecord, and
** none of its files an input of the book) lends its names or loses its
** files.
*/
class OebWriter final : public PackageWriter {
 public:
  OebWriter(const Project& project, bool flat, std::unique_ptr<StagedBook>* staged)
      : project_(project),
        opf_(OutputFileName(Output::kPackage, project.book_file_name)),
        prefix_(flat ? "" : SafeName(project.book_file_name) + "/"),
        staged_(staged) {}

  Status Prepare(Book* book, BuildLog* log) override {
    std::set<std::string> sources = RealPaths(project_.sources);
    Status ready = PrepareOutput(project_.output_directory, project_.book_file_name, sources, log,
                                 &out_dir_, &lock_);
    if (!ready.ok()) return ready;
    previous_ = EarlierPackage(out_dir_, opf_, sources, log);
    for (const auto& entry : previous_)
      if (entry.first.compare(0, prefix_.size(), prefix_) == 0)
        book->naming.claims.Lend(entry.first.substr(prefix_.size()));
    return ready;
  }

  void Loaded(const Book& book, BuildLog* log) override {
    std::string input = FirstOf(out_dir_, previous_, book.inputs);
    if (input.empty()) return;
    log->note("the earlier package " + LogQuote(out_dir_ + "/" + opf_) + " was ignored: it lists " +
              LogQuote(input) + ", an input of this build; none of the files it lists was " +
              "removed or reused");
    previous_.clear();
  }

  bool MayNameAgain() const override { return true; }

  bool NamesStand(const Book& book, const Converted& docs) override {
    content_ = BookFiles(book, docs);
    if (SameWhereReused(book, prefix_, previous_, content_)) return true;
    content_.clear();
    return false;
  }

  Status Write(Book* book, Converted* docs, BuildLog* log) override;

 private:
  const Project& project_;
  std::string out_dir_, opf_, prefix_;
  std::unique_ptr<StagedBook>* staged_;
  std::unique_ptr<FolderLock> lock_;
  FileHashes previous_;          /* the earlier package's record */
  std::vector<OutFile> content_; /* the book's files, when NamesStand made them */
};

Status OebWriter::Write(Book* built, Converted* docs, BuildLog* log) {
  const Project& project = project_;
  const std::string& name = project.book_file_name;
  const std::string &out_dir = out_dir_, &opf = opf_, &prefix = prefix_;
  const Book& book = *built;
  if (content_.empty()) content_ = BookFiles(book, *docs);
  std::vector<OutFile>& content = content_;
  /* made before the staged folder, which it then owns and removes however
     the staging ends */
  auto staged = std::make_unique<StagedOeb>(std::move(lock_), out_dir, opf);
  std::string folder = TempTemplate(out_dir + "/" + OutputFileName(Output::kStaging, name));
  if (!mkdtemp(folder.data())) {
    int err = errno;
    return Status::System(err, "The output directory \"" + out_dir + "\" is not writable.",
                          strerror(err));
  }
  staged->folder = std::move(folder); /* a move: nothing can fail before it is owned */
  const std::string& temp = staged->folder;
  FileHashes written;                               /* every file the package lists */
  std::map<const std::string*, std::string> hashes; /* of the bytes files share */
  bool ok = true;
  for (size_t i = 0; ok && i < content.size(); i++) {
    std::string file = prefix + content[i].name, scratch;
    const std::string* bytes = FileBytes(content[i], &scratch);
    ok = bytes != nullptr;
    if (!ok) break;
    std::string hash;
    if (content[i].shared) {
      auto [it, added] = hashes.try_emplace(content[i].shared);
      if (added) it->second = ContentHash(*bytes);
      hash = it->second;
    } else {
      hash = ContentHash(*bytes);
    }
    written[file] = hash;
    if (book.naming.claims.Lent(content[i].name)) continue; /* the same bytes stay */
    staged->files[file] = hash;
    /* not flushed one by one: SyncTree flushes the whole staged package
       at once before it is switched in (a flush a file costs a disk's
       round trip each) */
    ok = WriteNewFile(temp + "/" + file, *bytes, Flush::kLater).ok();
  }
  std::string package = PackageFile(book, prefix, written);
  ok = ok && WriteNewFile(temp + "/" + opf, package, Flush::kLater).ok() && SyncTree(temp);
  if (!ok)
    return Status::Failed("The Open eBook package could not be written to \"" + out_dir +
                          "\" (disk full or not writable?); any earlier package is kept.");
  staged->gone = FilesToRemove(out_dir, previous_, written, log);
  if (project.compress) {
    std::vector<OutFile> zipped = {{opf, package}};
    for (OutFile& f : content) {
      zipped.push_back(std::move(f));
      zipped.back().name = prefix + zipped.back().name;
    }
    staged->zip_path = out_dir + "/" + OutputFileName(Output::kZip, name);
    Status zip = StageZip(staged->zip_path, zipped, kStrongestDeflate, &staged->zip_temp);
    if (!zip.ok()) return zip;
  }
  *staged_ = std::move(staged);
  return Status();
}

/* The package staged as StageOeb does; running out of memory throws
   std::bad_alloc. */
Status StageOebFiles(const Project& project, bool flat, BuildLog* log,
                     std::unique_ptr<StagedBook>* staged_book) {
  OebWriter writer(project, flat, staged_book);
  return BuildBook(project, Flavor::kOeb, flat, &writer, log);
}

}  // namespace

Status StageOeb(const Project& project, bool flat, BuildLog* log,
                std::unique_ptr<StagedBook>* staged) {
  try {
    return StageOebFiles(project, flat, log, staged);
  } catch (const std::bad_alloc&) {
    staged->reset();
    /* the sentence may not be made either: the automation entry point then
       reports the failure with a sentence of its own */
    return Status::OutOfMemory(
        "The engine ran out of memory while writing the Open eBook package \"" +
        OutputFileName(Output::kPackage, project.book_file_name) +
        "\"; any earlier package is kept.");
  }
}

Status WriteOeb(const Project& project, bool flat, BuildLog* log) {
  std::unique_ptr<StagedBook> staged;
  Status written = StageOeb(project, flat, log, &staged);
  return written.ok() ? staged->Commit() : written;
}

}  // namespace pub
