/*
** Loading a book (load.h): sources in, output names chosen, metadata set.
** The rules for paths and names themselves are in paths.cpp and names.cpp.
*/
#include "publisher/intake/load.h"

#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>

#include <algorithm>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "publisher/intake/decode.h"
#include "publisher/support/files.h"
#include "publisher/intake/furniture.h"
#include "publisher/support/ids.h"
#include "publisher/intake/nesting.h"
#include "publisher/support/paths.h"
#include "publisher/images/resources.h"
#include "publisher/intake/scan.h"
#include "publisher/css/stylesheets.h"
#include "publisher/images/svg.h"
#include "publisher/support/text.h"
#include "publisher/support/threads.h"
#include "publisher/write/outputnames.h"
#include "publisher/write/toc.h"

namespace pub {
namespace {

/* What reading one source found wrong, "" when nothing. */
std::string CheckSource(const SourceDoc& d, int err) {
  if (err == EFBIG)
    return "The source file \"" + d.path() + "\" is larger than " +
           std::to_string(kMaxSourceBytes >> 20) + " MB; split it into several files.";
  if (err != 0) return "The source file \"" + d.path() + "\" cannot be read; check that it exists.";
  /* the parser checks each attribute of a tag against the tag's others */
  if (MostAttributes(d.text.str()) > kMaxAttributes)
    return "The source file \"" + d.path() + "\" has a tag with more than " +
           std::to_string(kMaxAttributes) + " attributes; no real document has one.";
  std::string markup = MarkupProblem(d.text);
  if (!markup.empty()) return "The source file \"" + d.path() + "\" " + markup;
  return "";
}

/*
** Reads, decodes and checks every source, each file once however often it
** is named (in parallel: decoding and the nesting pre-scan cost time
** linear in the text). Each spelling of a path is resolved once, and each
** file is read once: the documents that name it share its text. A
** source's folder is its folder as written, not the folder a link to it
** leads to: its relative references resolve from where the user put it.
*/
bool ReadSources(const Project& p, Book* b, BuildLog* log, std::string* error) {
  size_t n = p.sources.size();
  b->docs.resize(n);
  /* the spellings, each resolved once: the names spelled alike share one
     record of the file, written here and nowhere after */
  std::unordered_map<std::string, int> spelling; /* path -> places[] */
  std::vector<int> place_of(n);
  std::vector<std::shared_ptr<SourceFile>> places;
  for (size_t i = 0; i < n; i++) {
    auto [it, fresh] = spelling.emplace(p.sources[i], int(places.size()));
    if (fresh) {
      places.push_back(std::make_shared<SourceFile>());
      places.back()->path = p.sources[i];
    }
    place_of[i] = it->second;
  }
  ParallelFor(int(places.size()), [&places](int k) {
    places[k]->real_path = RealPath(places[k]->path);
    places[k]->dir = RealPath(DirName(places[k]->path));
  });
  /* the files, each read once, by the first document that names it */
  for (size_t i = 0; i < n; i++) b->docs[i].file = places[place_of[i]];
  b->doc_index = FirstNames(b->docs);
  std::vector<int> first(n);
  std::vector<int> readers;
  for (size_t i = 0; i < n; i++) {
    first[i] = b->doc_index.at(b->docs[i].real_path());
    if (first[i] == int(i)) readers.push_back(int(i));
  }
  std::vector<std::string> problems(n), ignored(n), encodings(n);
  ParallelFor(int(readers.size()), [b, &problems, &ignored, &encodings, &readers](int k) {
    int i = readers[k];
    SourceDoc& d = b->docs[i];
    std::string bytes;
    int err = d.real_path().empty() || d.dir().empty() ? ENOENT : 0;
    if (err == 0 && !ReadFile(d.real_path(), kMaxSourceBytes, &bytes, &err) && err == 0) err = EIO;
    if (err == 0) d.text = DecodeHtml(bytes, &encodings[i], &ignored[i]);
    problems[i] = CheckSource(d, err);
  });
  for (size_t i = 0; i < n; i++) places[place_of[i]]->encoding = encodings[first[i]];
  /* a file that fails, fails first for the first document naming it */
  for (size_t i = 0; i < n; i++) {
    SourceDoc& d = b->docs[i];
    if (!ignored[i].empty())
      log->note(d.path() + ": read as UTF-8, not as the " + LogQuote(ignored[i]) +
                " it declares: its bytes are UTF-8");
    if (!problems[i].empty()) {
      *error = problems[i];
      return false;
    }
    if (first[i] != int(i)) d.text = b->docs[first[i]].text;
    b->inputs.insert(d.real_path());
  }
  return true;
}

/* The deepest folder holding every source. */
std::string CommonRoot(const Book& b) {
  std::string root = b.docs[0].dir();
  for (const SourceDoc& d : b.docs)
    while (root != "/" && d.dir() != root && !Inside(d.dir(), root)) root = DirName(root);
  return root;
}

/* The folder of a file relative to the sources' common root, with '/'
   at the end, each part made safe; "" in flat layouts. */
std::string OutDir(const Book& b, const std::string& root, const std::string& real_dir) {
  if (b.flat || b.flavor == Flavor::kEpub || real_dir == root) return "";
  std::string rel = real_dir.substr(root == "/" ? 1 : root.size() + 1), out;
  std::stringstream parts(rel);
  for (std::string part; std::getline(parts, part, '/');) out += SafeName(part) + "/";
  return out;
}

}  // namespace

/* Output names: the writer's fixed files first, then the stylesheet, the
   sources and the images, in that order, so that the same book always gets
   the same names. */
void NameFiles(const Book& b, std::vector<SourceDoc>* docs, ResourceSet* resources,
               Naming* naming) {
  const Project& p = *b.project;
  NameClaims& names = naming->claims;
  names.Restart();
  std::string root = CommonRoot(b);
  if (b.flavor == Flavor::kEpub) {
    for (const char* fixed : {"package.opf", "nav.xhtml", "toc.ncx", "style.css"})
      names.Take(fixed);
    naming->stylesheet = "style.css";
  } else {
    if (b.flat) {
      names.Take(p.book_file_name + ".opf");
      names.Take(p.book_file_name + ".zip");
    }
    naming->stylesheet = names.Claim(b, "", SafeName(p.book_file_name), ".css");
  }
  const char* ext = b.flavor == Flavor::kEpub ? ".xhtml" : ".html";
  for (SourceDoc& d : *docs)
    d.out_name =
        names.Claim(b, OutDir(b, root, d.dir()), SafeName(Stem(BaseName(d.real_path()))), ext);
  for (Resource& r : *resources) {
    std::string base = BaseName(r.real_path), ext_in = Lower(base.substr(Stem(base).size()));
    std::string want = ImageExtension(r.media_type);
    bool same = ext_in == want || (want == ".jpg" && ext_in == ".jpeg");
    r.out_name = r.real_path.empty() /* a drawn cover */
                     ? names.Claim(b, "", kDrawnCoverStem, want)
                     : names.Claim(b, OutDir(b, root, DirName(r.real_path)),
                                   SafeName(Stem(base)), same ? ext_in : want);
  }
  naming->cover_page_name = b.front.cover >= 0 ? names.Claim(b, "", kCoverPageStem, ext) : "";
  naming->title_page_name = b.front.title_page ? names.Claim(b, "", kTitlePageStem, ext) : "";
}

namespace {

/* The folder layout replaces the folder named after the book as a whole:
   refuse when it holds the book's own inputs, or when it exists without
   the package file of an earlier build beside it (it is someone else's). */
bool FolderIsOurs(const Book& b, const std::string& name, std::string* error) {
  std::string folder = b.out_dir + "/" + name;
  struct stat st;
  for (const std::string& in : b.inputs) {
    if (Inside(in, folder)) {
      *error = "The book folder \"" + folder +
               "\" holds the book's own sources; choose another output directory or book name.";
      return false;
    }
  }
  std::string opf = b.out_dir + "/" + b.project->book_file_name + ".opf";
  if (stat(folder.c_str(), &st) == 0 && stat(opf.c_str(), &st) != 0) {
    *error = "The folder \"" + folder +
             "\" exists and is not an earlier build of this book; move it or choose another book "
             "name.";
    return false;
  }
  return true;
}

/* Doc's facts from the first pass, shared with those of from, a document
   naming the same file with the same spelling (and so the same folder)
   that is not the file's first name: they differ only where from's
   fragment-only links target from itself, which its candidate blocks
   record by index (its other facts hold its own anchors apart). */
void CopyFacts(std::vector<SourceDoc>* docs, int from, int doc) {
  const SourceDoc& f = (*docs)[from];
  SourceDoc& d = (*docs)[doc];
  d.lang = f.lang;
  d.title = f.title;
  d.ids = f.ids;
  d.headings = f.headings;
  d.targets = f.targets;
  d.own_targets = f.own_targets;
  d.images = f.images;
  d.image_blocks = f.image_blocks;
  d.blocks = f.blocks;
  auto self = [from](const Block& block) {
    return std::find(block.targets.begin(), block.targets.end(), from) != block.targets.end();
  };
  if (std::any_of(d.blocks.begin(), d.blocks.end(), self))
    for (Block& block : d.blocks.Edit())
      for (int& t : block.targets) t = t == from ? doc : t;
  d.block_ids = f.block_ids;
  d.content = f.content;
  d.keep_furniture = f.keep_furniture;
  d.content_navs = f.content_navs;
  d.style_refs = f.style_refs;
  d.nav_bars = f.nav_bars; /* its inline bars, judged from the name scanned */
  d.up = f.up == from ? doc : f.up;
  d.outline = f.outline;
  d.tree = f.tree;
}

/*
** The first pass over every source, each file parsed once (in parallel,
** within the parse budget). A file's names differ only in the folder of
** their spelling (what relative references resolve from) and in whether
** they are the file's first name (the one links to the file lead to, so
** that its links to the file's own name target itself). So the first name
** is scanned, and for each spelling one further name, whose facts its other
** names copy with their own index for its own.
*/
/* Returns "" or the sentence of the
   first file, in source order, that the parser refuses, for its first
   name. */
std::string ScanSources(const Book& b, std::vector<SourceDoc>* docs, std::vector<BuildLog>* logs) {
  int n = int(docs->size());
  std::vector<int> from(n, -1);                 /* the document whose facts a name copies */
  std::vector<std::vector<int>> scans;          /* per file: the names scanned, its first first */
  std::unordered_map<int, size_t> file_of;      /* first name -> scans[] */
  std::unordered_map<std::string, int> spelled; /* path as written -> the name scanned */
  for (int i = 0; i < n; i++) {
    const SourceDoc& d = (*docs)[i];
    int first = b.doc_index.at(d.real_path());
    auto [file, fresh] = file_of.emplace(first, scans.size());
    if (fresh) scans.push_back({i});
    if (i == first) continue;
    auto [it, new_spelling] = spelled.emplace(d.path(), i);
    if (new_spelling)
      scans[file->second].push_back(i);
    else
      from[i] = it->second;
  }
  std::vector<std::string> refused(scans.size());
  ParallelFor(
      int(scans.size()),
      [&b, docs, &scans, &refused, logs](int k) {
        /* each file's scan writes only the documents it scans */
        std::vector<SourceDoc*> own;
        for (int d : scans[k]) own.push_back(&(*docs)[size_t(d)]);
        refused[k] = ScanFile(b, scans[k], own, logs->data());
      },
      [docs, &scans](int k) { return (*docs)[size_t(scans[k][0])].text.size(); },
      kParseBudgetBytes);
  for (size_t k = 0; k < scans.size(); k++)
    if (!refused[k].empty())
      return "The source file \"" + (*docs)[size_t(scans[k][0])].path() + "\" " + refused[k];
  ParallelFor(n, [docs, &from, logs](int i) {
    if (from[i] < 0) return;
    CopyFacts(docs, from[i], i);
    (*logs)[i].lines = (*logs)[from[i]].lines;
  });
  return "";
}

}  // namespace

Status ReadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log) {
  std::string error; /* the sentence of a step below that fails */
  book->project = &project;
  book->flavor = flavor;
  book->flat = flat;
  book->out_dir = RealPath(project.output_directory);
  if (book->out_dir.empty())
    return Status::Failed("The output directory \"" + project.output_directory +
                          "\" does not exist.");
  book->spool = std::make_unique<Spool>(book->out_dir);
  if (project.sources.empty())
    return Status::Failed("The project has no source files; add at least one.");
  if (!project.resource_folder.empty() &&
      (book->resource_root = RealPath(project.resource_folder)).empty())
    return Status::Failed("The ResourceFolder \"" + project.resource_folder + "\" does not exist.");
  if (!ReadSources(project, book, log, &error)) return Status::Failed(error);
  return Status();
}

Status GatherFacts(const Book& book, std::vector<SourceDoc>* docs, CrossFacts* facts,
                   ResourceSet* resources, BuildLog* log) {
  std::vector<BuildLog> logs(docs->size());
  std::string refused = ScanSources(book, docs, &logs);
  if (!refused.empty()) return Status::Failed(refused);
  FindRepeatedBlocks(docs); /* before the images: those of page furniture stay out */
  facts->title_suffix = CommonTitleSuffix(*docs);
  for (int i = 0; i < int(docs->size()); i++) {
    SourceDoc& d = (*docs)[size_t(i)];
    for (std::string& line : logs[size_t(i)].lines) log->note(std::move(line));
    facts->targeted.insert(d.targets.begin(), d.targets.end());
    for (const std::string& image : d.images) AddImage(book, i, image, resources, log);
    /* the candidate blocks served the search across documents and the
       images of furniture: nothing after it reads them */
    d.blocks.clear();
    d.block_ids.clear();
    d.image_blocks.clear();
  }
  return Status();
}

void ProcessResources(const Book& book, std::vector<SourceDoc>* docs, ResourceSet* resources,
                      std::set<std::string>* sheet_ids, Spool* spool, BuildLog* log) {
  /* their images added */
  std::vector<Resource> styles = CollectStylesheets(book, docs, resources, sheet_ids, log);
  ProcessImages(book, resources, spool, log);
  for (Resource& r : styles) resources->add(std::move(r));
}

Status PlaceBook(const Book& book, Placement* place) {
  std::string error;
  Placement p;
  p.folder = SafeName(book.project->book_file_name);
  if (book.flavor == Flavor::kOeb && !book.flat && !FolderIsOurs(book, p.folder, &error))
    return Status::Failed(error);
  if (book.flavor == Flavor::kOeb)
    p.write_root = book.flat ? book.out_dir : book.out_dir + "/" + p.folder;
  *place = std::move(p);
  return Status();
}

Metadata BookMetadata(const Book& book) {
  const Project& project = *book.project;
  Metadata m;
  m.language = !project.language.empty()    ? project.language
               : !book.docs[0].lang.empty() ? book.docs[0].lang.get()
                                            : "en";
  m.isbn = IsbnDigits(project.isbn);
  m.identifier = m.isbn.empty() ? ContentUuid(book, m.language) : "urn:isbn:" + m.isbn;
  m.modified = ModifiedTime(book);
  return m;
}

Status LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log) {
  Status done = ReadBook(project, flavor, flat, book, log);
  if (done.ok()) done = GatherFacts(*book, &book->docs, &book->facts, &book->resources, log);
  if (!done.ok()) return done;
  ProcessResources(*book, &book->docs, &book->resources, &book->sheet_ids, book->spool.get(), log);
  AddInputs(book->resources, &book->inputs);
  done = PlaceBook(*book, &book->place);
  if (!done.ok()) return done;
  NameFiles(*book, &book->docs, &book->resources, &book->naming);
  FinishStylesheets(*book, &book->resources);
  book->meta = BookMetadata(*book);
  return Status();
}

void AddInputs(const ResourceSet& resources, std::set<std::string>* inputs) {
  for (const Resource& r : resources)
    if (!r.real_path.empty()) inputs->insert(r.real_path);
}

}  // namespace pub
