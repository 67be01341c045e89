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

namespace pub {

enum class Flavor { kEpub, kOeb };

class StoredTree; /* intake/tree.h */

/* One h1-h3 heading of a source, in document order. text is plain text with
   white space collapsed; id is the anchor the navigation links to ("" when
   the heading has no text and so no navigation entry). */
struct Heading {
  int level = 0;
  std::string text;
  std::string id;
  int block = -1; /* the innermost candidate Block holding it, -1 for none */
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
   holds its ids once. Reads as a const std::set; insert and erase give this
   document a set of its own first when it shares one. Documents that share
   a set are not changed on several threads at once. */
class IdSet {
 public:
  using Set = std::set<std::string>;
  const Set& get() const { return set_ ? *set_ : Empty(); }
  operator const Set&() const { return get(); }
  size_t count(const std::string& id) const { return get().count(id); }
  size_t size() const { return get().size(); }
  bool empty() const { return get().empty(); }
  Set::const_iterator begin() const { return get().begin(); }
  Set::const_iterator end() const { return get().end(); }
  std::pair<Set::iterator, bool> insert(std::string id) { return Edit().insert(std::move(id)); }
  size_t erase(const std::string& id) { return count(id) ? Edit().erase(id) : 0; }
  bool operator==(const Set& other) const { return get() == other; }

 private:
  static const Set& Empty() {
    static const Set empty;
    return empty;
  }
  Set& Edit() {
    if (!set_)
      set_ = std::make_shared<Set>();
    else if (set_.use_count() > 1)
      set_ = std::make_shared<Set>(*set_);
    return *set_;
  }
  std::shared_ptr<Set> set_;
};

/* One source document. out_name is its path relative to the content root,
   always with '/' separators. */
struct SourceDoc {
  std::string path;      /* as added to the project */
  std::string real_path; /* canonical absolute path */
  std::string dir;       /* canonical folder: resources must lie inside it */
  std::string out_name;
  SourceText text;      /* decoded to UTF-8, shared with the other names of the file */
  std::string encoding; /* what the text was decoded from */
  std::string lang;     /* the source's own lang, when it is a language tag */
  std::string title;    /* the source's own <title> */
  IdSet ids;            /* shared with the other names of the file until one changes its own */
  std::vector<Heading> headings;
  std::vector<std::pair<int, std::string>> targets;   /* (doc, id) its links target */
  std::vector<std::string> images;                    /* real paths it references */
  std::vector<std::pair<size_t, int>> image_blocks;   /* (images[] index, block) in blocks */
  std::vector<Block> blocks;                          /* candidate furniture, in document order */
  std::vector<std::pair<int, std::string>> block_ids; /* (block, id) of anchors in blocks */
  std::set<unsigned> furniture; /* offsets of the repeated blocks it leaves out */

  /* its letters, digits and images outside marked furniture */
  size_t content = 0;
  /* leaving out its furniture would empty it: all of it stays */
  bool keep_furniture = false;
  /* the start offsets of its navigation elements that are content */
  std::set<unsigned> content_navs;
  std::vector<StyleRef> style_refs; /* its stylesheets in document order (first pass) */
  std::vector<std::string> sheets;  /* real_path of the sheet resources it links, in order */
  int part = 0; /* a split document's later parts: 1, 2, ... (split.h); else 0 */
  /* the text as the first pass parsed it, for the conversion: shared with
     the other names of the file, which is parsed once */
  std::shared_ptr<const StoredTree> tree;
};

/* The whole book while it is written. */
struct Book {
  const Project* project = nullptr;
  Flavor flavor = Flavor::kEpub;
  bool flat = true;
  std::string out_dir;       /* canonical output directory */
  std::string resource_root; /* ResourceFolder made canonical: "" when not set */
  std::string folder;        /* OEB folder layout: the book's folder, BookFileName made safe */
  std::vector<SourceDoc> docs;
  ResourceSet resources;
  std::unique_ptr<Spool> spool;         /* the processed images beyond ImageMemoryLimit */
  std::map<std::string, int> doc_index; /* real path -> docs[] */
  std::string write_root;               /* where the files land beside others, "" in a zip */
  NameClaims names;                     /* the output names claimed, and those lent */
  std::set<std::string> inputs;         /* real paths never to be written */
  std::set<std::pair<int, std::string>> targeted; /* (doc, id) some link targets */
  std::set<std::string> sheet_ids;                /* ids the sources' stylesheets select */
  std::string language;
  std::string identifier;   /* "urn:isbn:..." or "urn:uuid:..." */
  std::string isbn;         /* digits only, "" when there is none */
  std::string modified;     /* CCYY-MM-DDThh:mm:ssZ */
  std::string stylesheet;   /* its out_name */
  std::string title_suffix; /* the site's suffix of every <title>, "" for none */
  /* the front matter (write/frontmatter.h): the cover image's index in
     resources (-1: none), whether a title page is written, and the output
     names of the cover page and the title page ("" when not written) */
  int cover = -1;
  bool title_page = false;
  std::string cover_page_name, title_page_name;
};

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
