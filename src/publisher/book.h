/*
** The book being assembled: its sources, resources, output names and
** package metadata, shared by the loader, the two passes and the writers.
*/
#ifndef QV_PUBLISHER_BOOK_H
#define QV_PUBLISHER_BOOK_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "publisher/automation/projectmodel.h"
#include "publisher/images/resourceset.h"
#include "publisher/images/spool.h"
#include "publisher/support/names.h"
#include "publisher/support/shared.h"

namespace pub {

enum class Flavor { kEpub, kOeb };

class StoredTree; /* intake/tree.h */

/* One h1-h3 heading of a source, in document order (level 0 for a page
   title above its h1 sections, scan.cpp). text is plain text with
   white space collapsed; id is the anchor the navigation links to ("" when
   the heading has no text and so no navigation entry). */
struct Heading {
  int level = 0;
  std::string text;
  std::string id;
  int block = -1;     /* the innermost candidate Block holding it, -1 for none */
  bool listed = true; /* an entry of the table of contents (not a note's or a title page's) */
};

/* A block of a source that may be page furniture repeated across the
   book's documents (furniture.h), with its fingerprints. */
struct Block {
  unsigned offset = 0;            /* its start tag's byte offset in the source's text */
  int parent = -1;                /* the innermost candidate block holding it */
  size_t exact = 0;               /* its text and link targets; 0 when it is no candidate */
  size_t shape = 0;               /* its structure of blocks, for a bar of links; else 0 */
  std::vector<std::string> links; /* the words of its links, when shape is set */

  /* the source each of links leads to, -1 for none */
  std::vector<int> targets;
  /* its letters, digits and images: what leaving it out removes */
  size_t content = 0;
  /* in the page's main content, where repetition alone is no sign */
  bool main = false;
  /* a navigation bar by the role of its links (furniture.h) */
  bool bar = false;
  /* its text without the labels of the links that say their role (a
     site's menu, whose previous and next links come and go); 0 when it
     has fewer than two links or is no candidate */
  size_t site = 0;
};

/* A stylesheet a source uses: a linked file or the text of a <style>. */
struct StyleRef {
  bool inline_text = false;
  std::string value;  /* the file's real path ("" when none), or the CSS text */
  std::string href;   /* a linked sheet's href as written, for the log */
  bool typed = false; /* linked with type text/css */
};

/* A source's decoded text, shared by every document that names the same
   file: a source named many times is read and decoded once and held once.
   Reads as a const std::string; assigning gives this document a text of
   its own (an empty one releases its share). */
class SourceText {
 public:
  SourceText() = default;
  SourceText(std::string text) { *this = std::move(text); }
  SourceText& operator=(std::string text) {
    if (text.empty())
      text_.reset();
    else
      text_ = std::make_shared<const std::string>(std::move(text));
    return *this;
  }
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  operator const std::string&() const { return str(); }
  const char* data() const { return str().data(); }
  size_t size() const { return str().size(); }
  bool empty() const { return size() == 0; }

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

/* The ids a source's elements define, shared by every document that names
   the same file until one of them changes its own: a file named many times
   holds its ids once. insert and erase give this document a set of its own
   first when it shares one. */
class IdSet : public Shared<std::set<std::string>> {
 public:
  size_t count(const std::string& id) const { return get().count(id); }
  std::pair<std::set<std::string>::iterator, bool> insert(std::string id) {
    return Edit().insert(std::move(id));
  }
  size_t erase(const std::string& id) { return count(id) ? Edit().erase(id) : 0; }
};

/* A source file as loading found it through one spelling of its path.
   Every name spelled alike holds the same one; nothing changes it once
   loading is done. */
struct SourceFile {
  std::string path;      /* as added to the project */
  std::string real_path; /* canonical absolute path, "" when it does not resolve */
  std::string dir;       /* canonical folder: resources must lie inside it */
  std::string encoding;  /* what the text was decoded from */

  /* the record of a document not loaded from a file */
  static const std::shared_ptr<const SourceFile>& None() {
    static const std::shared_ptr<const SourceFile> none = std::make_shared<const SourceFile>();
    return none;
  }
};

/* One source document: one name of a source file. out_name is its path
   relative to the content root, always with '/' separators. What the first
   pass finds in the file is held through Shared: the names of a file share
   it until one changes its own, so that a file named many times costs its
   facts once and each further name little more than its output name. */
struct SourceDoc {
  /* the file as loaded: shared by the names spelled alike, and frozen */
  std::shared_ptr<const SourceFile> file = SourceFile::None();
  const std::string& path() const { return file->path; }
  const std::string& real_path() const { return file->real_path; }
  const std::string& dir() const { return file->dir; }
  const std::string& encoding() const { return file->encoding; }

  std::string out_name;
  SourceText text; /* decoded to UTF-8, shared with the other names of the file */
  Shared<std::string> lang;  /* the source's own lang, when it is a language tag */
  Shared<std::string> title; /* the source's own <title> */
  IdSet ids;
  Shared<std::vector<Heading>> headings;
  /* (doc, id) its links target in other documents */
  Shared<std::vector<std::pair<int, std::string>>> targets;
  /* its own anchors that its links or the navigation target */
  Shared<std::set<std::string>> own_targets;
  Shared<std::vector<std::string>> images;                  /* real paths it references */
  Shared<std::vector<std::pair<size_t, int>>> image_blocks; /* (images[] index, block) in blocks */
  Shared<std::vector<Block>> blocks; /* candidate furniture, in document order */
  Shared<std::vector<std::pair<int, std::string>>> block_ids; /* (block, id) of anchors in blocks */
  Shared<std::set<unsigned>> furniture; /* offsets of the repeated blocks it leaves out */
  /* offsets of the navigation bars it leaves out (true), and of the other
     nodes of a bar made of inline content (false) */
  Shared<std::map<unsigned, bool>> nav_bars;
  int up = -1; /* the source its rel="up" link names, -1 for none */
  /* (nesting depth, source) of the links of its lists to other sources,
     in document order: the book's own table of contents (first source) */
  Shared<std::vector<std::pair<int, int>>> outline;

  /* its letters, digits and images outside marked furniture */
  size_t content = 0;
  /* leaving out its furniture would empty it: all of it stays */
  bool keep_furniture = false;
  /* the start offsets of its navigation elements that are content */
  Shared<std::set<unsigned>> content_navs;
  Shared<std::vector<StyleRef>> style_refs; /* its stylesheets in document order (first pass) */
  Shared<std::vector<std::string>> sheets;  /* real_path of the sheet resources it links, in order */
  int part = 0; /* a split document's later parts: 1, 2, ... (split.h); else 0 */
  /* the text as the first pass parsed it, for the conversion: shared with
     the other names of the file, which is parsed once */
  std::shared_ptr<const StoredTree> tree;
};

/* Where the book is written (PlaceBook). */
struct Placement {
  std::string folder;     /* OEB folder layout: the book's folder, BookFileName made safe */
  std::string write_root; /* where the files land beside others, "" in a zip */
};

/* The package's metadata (BookMetadata). */
struct Metadata {
  std::string language;
  std::string identifier; /* "urn:isbn:..." or "urn:uuid:..." */
  std::string isbn;       /* digits only, "" when there is none */
  std::string modified;   /* CCYY-MM-DDThh:mm:ssZ */
};

/* What the search across the sources finds (GatherFacts). */
struct CrossFacts {
  /* (doc, id) a link in another document targets; a document's own
     targets are its own_targets */
  std::set<std::pair<int, std::string>> targeted;
  std::string title_suffix; /* the site's suffix of every <title>, "" for none */
};

/* The front matter (AddFrontMatter): the cover image's index in
   resources (-1: none) and whether a title page is written. */
struct FrontMatter {
  int cover = -1;
  bool title_page = false;
};

/* The output names (NameFiles) of what is not a source or a resource
   (those carry their own out_name), and every name claimed. */
struct Naming {
  NameClaims claims;          /* the output names claimed, and those lent */
  std::string stylesheet;     /* the engine's stylesheet */
  std::string cover_page_name, title_page_name; /* "" when not written */
};

/* The whole book while it is written. Each stage of the pipeline
   (pipeline.cpp) fills its own part, and its signature says which: it
   reads the book through a const Book& and writes what its pointers
   name. ReadBook: the first block, docs (their loaded file and text),
   doc_index and inputs; GatherFacts: the documents' facts, facts and the
   sources' images; ProcessResources: the sheets and the images decoded,
   sheet_ids; AddFrontMatter: front; PlaceBook: place; NameFiles: naming
   and every out_name; BookMetadata: meta. */
struct Book {
  const Project* project = nullptr;
  Flavor flavor = Flavor::kEpub;
  bool flat = true;
  std::string out_dir;       /* canonical output directory */
  std::string resource_root; /* ResourceFolder made canonical: "" when not set */
  std::vector<SourceDoc> docs;
  std::map<std::string, int> doc_index; /* FirstNames(docs) */
  std::set<std::string> inputs;         /* real paths never to be written */
  CrossFacts facts;
  ResourceSet resources;
  std::unique_ptr<Spool> spool;   /* the processed images beyond ImageMemoryLimit */
  std::set<std::string> sheet_ids; /* ids the sources' stylesheets select */
  FrontMatter front;
  Placement place;
  Naming naming;
  Metadata meta;
};

/* The documents by real path: each file's first name, the one links to
   the file lead to (a split file's first part). Book::doc_index is this
   of the book's documents. */
inline std::map<std::string, int> FirstNames(const std::vector<SourceDoc>& docs) {
  std::map<std::string, int> index;
  for (size_t i = 0; i < docs.size(); i++)
    if (docs[i].part == 0) index.emplace(docs[i].real_path(), int(i));
  return index;
}

/* Makes docs the book's documents, its index by real path with them. */
inline void ReplaceDocs(Book* book, std::vector<SourceDoc> docs) {
  book->docs = std::move(docs);
  book->doc_index = FirstNames(book->docs);
}

/* What a link or image reference in a source points at. */
struct Href {
  enum Kind { kExternal, kDoc, kFile, kDropped } kind = kDropped;
  int doc = -1;         /* kDoc: the target source */
  std::string fragment; /* kDoc: the anchor, sanitised; may be empty */
  std::string url;      /* kExternal: the URL, safely escaped; kFile: real path */
  std::string why;      /* kDropped: why, for the log */
};

}  // namespace pub

#endif /* QV_PUBLISHER_BOOK_H */
