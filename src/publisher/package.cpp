/*
** The book model shared by the writers: loading the sources, output names,
** link and image resolution, identifier, language and modification time.
*/
#include "publisher/package.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <limits.h>
#include <nettle/sha1.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>

#include "publisher/html.h"
#include "publisher/imageconv.h"

namespace pub {
namespace {

/* Images larger than this are left out: no e-book needs one. */
constexpr size_t kMaxImageBytes = 64u << 20;

// Zero or less means that ParallelFor picks the number from the processors online. It is atomic so
// that SetWriterThreads may be called from another thread.
std::atomic<int> g_threads{0};

/* Work shared by the threads of one ParallelFor. */
struct Work {
  const std::function<void(int)>* fn;
  int count;
  std::atomic<int> next{0};
};

// fetch_add hands out each index once, whichever thread asks, so slow items do not hold up a fixed
// share of the others. A thread stops at the first index that reaches count.
void* Worker(void* arg) {
  Work* w = static_cast<Work*>(arg);
  for (int i; (i = w->next.fetch_add(1)) < w->count;) (*w->fn)(i);
  return nullptr;
}

/* Calls fn(0) ... fn(count - 1), spread over the writer threads; the
   calling thread works too, so a thread that cannot be started only costs
   speed. Returns when every call has returned. */
void ParallelFor(int count, const std::function<void(int)>& fn) {
  int threads = g_threads.load();
  if (threads <= 0) {
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    threads = cpus < 1 ? 1 : cpus > 8 ? 8 : int(cpus);
  }
  // There is no use for more threads than items. With count 0 no thread is started and the Worker
  // call below returns at once.
  threads = std::min(threads, count);
  Work w{&fn, count};
  std::vector<pthread_t> started;
  // Counting starts at 1 because the calling thread is one of the workers: threads = 4 starts
  // three more.
  for (int t = 1; t < threads; t++) {
    pthread_t id;
    if (pthread_create(&id, nullptr, Worker, &w) == 0) started.push_back(id);
  }
  Worker(&w);
  // w and fn live in the callers' stack frames, so each started thread must have ended before this
  // function returns.
  for (pthread_t id : started) pthread_join(id, nullptr);
}

bool ReadFile(const std::string& path, std::string* data, size_t limit) {
  /* only regular files: a pipe would block, a device might never end; the
     size is checked before anything is read */
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit)
    return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  // The test is on in and not on ss, because an empty file sets the fail bit on ss although
  // nothing went wrong; such a file is read as "".
  if (in.bad()) return false;
  *data = ss.str();
  // The file may have grown since stat, so the limit is checked again on what was really read.
  return data->size() <= limit;
}

// Resolves links and ".." so that one file has one spelling, which the path lookups and Inside
// depend on. Returns "" when the path does not exist or cannot be resolved.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? buf : "";
}

// "/a/b" gives "/a", "/a" gives "/" and a bare "a" gives ".". Repeated calls on an absolute path
// end at "/", which CommonRoot relies on to stop.
std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot, so "a.tar.gz" gives "a.tar". A name whose only dot comes first, such as
// ".cfg", is kept whole instead of becoming empty.
std::string Stem(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

/* A file or folder name of letters, digits, '-', '_' and inner dots. */
std::string SafeName(const std::string& raw) {
  std::string s;
  for (unsigned char c : raw)
    s.push_back(isalnum(c) || c == '-' || c == '_' || c == '.' ? char(c) : '_');
  while (!s.empty() && s[0] == '.') s.erase(0, 1);
  // A part such as ".." has lost all its dots by now and becomes "file", so a made name cannot
  // climb out of the output folder.
  return s.empty() ? "file" : s;
}

std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A '%' without two hex digits after it is copied as it stands: "100%" is unchanged, while
    // "a%20b" becomes "a b".
    if (s[i] == '%' && i + 2 < s.size() + 0 && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out.push_back(char(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

/* The URL scheme of href in lower case, "" when it has none. */
std::string Scheme(const std::string& href) {
  if (href.empty() || !isalpha(static_cast<unsigned char>(href[0]))) return "";
  for (size_t i = 1; i < href.size(); i++) {
    char c = href[i];
    if (c == ':') return Lower(href.substr(0, i));
    // A '/', '?' or '#' before any colon shows that href is a path, so "a/b:c" has no scheme,
    // while "ch:1.html" has the scheme "ch".
    if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

std::string Trim(const std::string& s) {
  const char* ws = " \t\r\n\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

/* The image type from the file's first bytes, "" when it is none we take. */
std::string SniffImage(const std::string& data) {
  // The content decides the type, whatever the file's extension says. compare copes with data
  // shorter than the signature and simply reports a difference.
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "image/png";
  if (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0) return "image/gif";
  std::string head = data.substr(0, 4096);
  // Skips white space and the bytes of a UTF-8 byte order mark. The text must then open with '<'
  // and hold "<svg" within its first 4096 bytes, which leaves room for an XML declaration or a
  // comment before the root.
  size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start != std::string::npos && head[start] == '<' && head.find("<svg") != std::string::npos)
    return "image/svg+xml";
  return "";
}

const char* ExtensionFor(const std::string& media_type) {
  if (media_type == "image/jpeg") return ".jpg";
  if (media_type == "image/png") return ".png";
  if (media_type == "image/gif") return ".gif";
  // Also the answer for any type not named above, so callers should pass types that come from
  // SniffImage.
  return ".svg";
}

bool ReadSources(const Project& p, Book* b, std::string* error) {
  for (const std::string& path : p.sources) {
    SourceDoc d;
    d.path = path;
    d.real_path = RealPath(path);
    std::string bytes;
    if (d.real_path.empty() || !ReadFile(d.real_path, &bytes, SIZE_MAX)) {
      *error = "The source file \"" + path + "\" cannot be read; check that it exists.";
      return false;
    }
    d.dir = DirName(d.real_path);
    d.text = DecodeHtml(bytes, &d.encoding);
    // emplace keeps the first entry, so when a source is listed twice, links to that file lead to
    // its first copy.
    b->doc_index.emplace(d.real_path, int(b->docs.size()));
    // inputs collects the real paths that the output must not overwrite and whose times date the
    // book; LoadBook adds the images later.
    b->inputs.insert(d.real_path);
    b->docs.push_back(std::move(d));
  }
  return true;
}

/* The deepest folder holding every source. */
std::string CommonRoot(const Book& b) {
  // Needs at least one source, which LoadBook has checked. Starting from the first source's
  // folder, the root moves up until it holds the others: /b/x and /b/y end at /b.
  std::string root = b.docs[0].dir;
  for (const SourceDoc& d : b.docs)
    while (root != "/" && d.dir != root && !Inside(d.dir, root)) root = DirName(root);
  return root;
}

/* The folder of a file relative to the sources' common root, with '/'
   at the end, each part made safe; "" in flat layouts. */
std::string OutDir(const Book& b, const std::string& root, const std::string& real_dir) {
  if (b.flat || b.flavor == Flavor::kEpub || real_dir == root) return "";
  // Relies on real_dir lying below root. That holds for images too, because AddImage refuses those
  // outside their source's folder. With root /b, the folder /b/img/my pics gives "img/my_pics/".
  std::string rel = real_dir.substr(root == "/" ? 1 : root.size() + 1), out;
  std::stringstream parts(rel);
  for (std::string part; std::getline(parts, part, '/');) out += SafeName(part) + "/";
  return out;
}

void NameFiles(Book* b) {
  const Project& p = *b->project;
  std::string root = CommonRoot(*b);
  if (b->flavor == Flavor::kEpub) {
    // These names are reserved first so that a source called nav.html, for example, gets
    // nav-2.xhtml and not the navigation file's name.
    for (const char* fixed : {"package.opf", "nav.xhtml", "toc.ncx", "style.css"})
      b->taken.insert(fixed);
    b->stylesheet = "style.css";
  } else {
    // In the flat layout the documents share a folder with the package file and the archive, so
    // those two names must be taken as well. They are stored in lower case because ClaimName looks
    // them up that way.
    if (b->flat) {
      b->taken.insert(Lower(p.book_file_name + ".opf"));
      b->taken.insert(Lower(p.book_file_name + ".zip"));
    }
    b->stylesheet = ClaimName(b, "", SafeName(p.book_file_name), ".css");
  }
  const char* ext = b->flavor == Flavor::kEpub ? ".xhtml" : ".html";
  // Names are claimed in source order, then in resource order, so the numbers added to clashing
  // names come out the same in each build.
  for (SourceDoc& d : b->docs)
    d.out_name = ClaimName(b, OutDir(*b, root, d.dir), SafeName(Stem(BaseName(d.real_path))), ext);
  for (Resource& r : b->resources) {
    // The old extension is whatever Stem cut off: "Photo.JPG" gives ".jpg". A name without one
    // gives "".
    std::string base = BaseName(r.real_path), ext_in = Lower(base.substr(Stem(base).size()));
    std::string want = ExtensionFor(r.media_type);
    // An extension that fits the content is kept, ".jpeg" included. Otherwise the one for the
    // media type replaces it, as for a GIF that AddImage turned into PNG.
    bool same = ext_in == want || (want == std::string(".jpg") && ext_in == ".jpeg");
    r.out_name = ClaimName(b, OutDir(*b, root, DirName(r.real_path)), SafeName(Stem(base)),
                           same ? ext_in : want);
  }
}

// Drops hyphens, blanks and other letters and raises a final x: "0-8044-2957-x" becomes
// "080442957X". Neither the length nor the check digit is tested.
std::string IsbnDigits(const std::string& isbn) {
  std::string out;
  for (char c : isbn)
    if (isdigit(static_cast<unsigned char>(c)) || c == 'x' || c == 'X')
      out.push_back(char(toupper(c)));
  return out;
}

/* The folder layout replaces the folder named after the book as a whole:
   refuse when it holds the book's own inputs, or when it exists without
   the package file of an earlier build beside it (it is someone else's). */
bool FolderIsOurs(const Book& b, std::string* error) {
  std::string folder = b.out_dir + "/" + b.folder;
  struct stat st;
  // By this point inputs must hold the images as well as the sources, or a picture inside the
  // folder would go unnoticed.
  for (const std::string& in : b.inputs) {
    if (Inside(in, folder)) {
      *error = "The book folder \"" + folder +
               "\" holds the book's own sources; choose another output directory or book name.";
      return false;
    }
  }
  std::string opf = b.out_dir + "/" + b.project->book_file_name + ".opf";
  // A folder that does not exist yet passes. One that exists passes when the package file stands
  // beside it.
  if (stat(folder.c_str(), &st) == 0 && stat(opf.c_str(), &st) != 0) {
    *error = "The folder \"" + folder +
             "\" exists and is not an earlier build of this book; move it or choose another book "
             "name.";
    return false;
  }
  return true;
}

}  // namespace

// The slash added to dir keeps /a/bc from counting as inside /a/b. A folder is not inside itself,
// which is why CommonRoot tests for equality separately.
bool Inside(const std::string& path, const std::string& dir) {
  std::string root = dir == "/" ? "/" : dir + "/";
  return path.compare(0, root.size(), root) == 0;
}

std::string ClaimName(Book* book, const std::string& dir, const std::string& base,
                      const std::string& ext) {
  // Tries "ch1.html", then "ch1-2.html", "ch1-3.html" and so on. The name is compared in lower
  // case, so Ch1.html and ch1.html cannot both be given out and collide on a file system that
  // ignores case.
  for (int n = 1;; n++) {
    std::string name = dir + base + (n > 1 ? "-" + std::to_string(n) : "") + ext;
    // A flat Open eBook build writes straight into the output directory, where the book's inputs
    // may lie too; a name that would fall on one of them is passed over.
    bool input = book->flavor == Flavor::kOeb && book->flat &&
                 book->inputs.count(book->out_dir + "/" + name);
    if (!input && book->taken.insert(Lower(name)).second) return name;
  }
}

Href ResolveHref(const Book& book, int doc, const std::string& raw) {
  Href h;
  std::string href = Trim(raw);
  std::string scheme = Scheme(href);
  // Where a branch sets why and no kind, the Href keeps its default kind and the reason says what
  // was wrong with the link.
  if (scheme == "javascript") {
    h.why = "javascript: URL";
  } else if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "ftp" ||
             scheme == "tel") {
    h.kind = Href::kExternal;
    h.url = EscapeUrl(href);
  } else if (!scheme.empty()) {
    h.why = "\"" + scheme + ":\" URLs are not followed";
  } else if (href.compare(0, 2, "//") == 0) {
    h.kind = Href::kExternal;
    // A link such as "//host/page" takes its scheme from the page around it. A book has none, so
    // https is supplied.
    h.url = EscapeUrl("https:" + href);
  } else {
    size_t hash = href.find('#');
    // The path ends at the first '#' or '?', whichever comes first; find returns npos for a
    // missing one, which min then ignores. "a.html?x#y" gives the path "a.html" and the fragment
    // "y".
    std::string path = href.substr(0, std::min(hash, href.find('?')));
    std::string frag =
        hash == std::string::npos ? "" : SanitizeId(PercentDecode(href.substr(hash + 1)));
    // "#note", an empty href and a bare "?x" all point to the document they stand in.
    if (path.empty()) {
      h.kind = Href::kDoc;
      h.doc = doc;
      h.fragment = frag;
      return h;
    }
    // Decoding comes after the split, so that a "%23" in a file name becomes part of the name and
    // is not taken for the start of a fragment.
    path = PercentDecode(path);
    // A relative path starts from the source's real folder, not from the working directory.
    // RealPath brings it to the form used as key in doc_index.
    std::string real = RealPath(path[0] == '/' ? path : book.docs[doc].dir + "/" + path);
    auto it = book.doc_index.find(real);
    if (real.empty()) {
      h.why = "no such file";
    } else if (it != book.doc_index.end()) {
      h.kind = Href::kDoc;
      h.doc = it->second;
      h.fragment = frag;
    } else {
      h.kind = Href::kFile;
      h.url = real;
    }
  }
  return h;
}

int AddImage(Book* book, int doc, const std::string& real_path, BuildLog* log) {
  const SourceDoc& d = book->docs[doc];
  auto it = book->res_index.find(real_path);
  std::string why, data, type;
  // This test comes before the lookup because it depends on the asking document: an image
  // registered for one source may still lie outside the folder of another.
  if (!Inside(real_path, d.dir)) {
    why = "it lies outside the source document's folder";
  } else if (it != book->res_index.end()) {
    return it->second;
  } else if (!ReadFile(real_path, &data, kMaxImageBytes)) {
    why = "it cannot be read or is larger than 64 MB";
  } else if ((type = SniffImage(data)).empty()) {
    why = "it is not a JPEG, PNG, GIF or SVG image";
  } else if (book->flavor == Flavor::kOeb && type == "image/gif") {
    // The converted bytes replace the original ones, so the later steps, the extension and the
    // identifier included, see a PNG.
    std::string png;
    if (GifToPng(data, &png)) {
      data = std::move(png);
      type = "image/png";
    } else {
      why = "it is a GIF image that cannot be converted to PNG";
    }
  } else if (book->flavor == Flavor::kOeb && type == "image/svg+xml") {
    why = "Open eBook documents here take JPEG and PNG images, and SVG is not converted";
  }
  // A refused image is not remembered in res_index, so another reference to it is examined and
  // logged again.
  if (!why.empty()) {
    log->note(d.path + ": image \"" + real_path + "\" left out: " + why);
    return -1;
  }
  // The index is taken before push_back, when the size equals the position the new resource will
  // get.
  book->res_index.emplace(real_path, int(book->resources.size()));
  book->resources.push_back({real_path, "", type, std::move(data)});
  return int(book->resources.size()) - 1;
}

std::string RelativeHref(const std::string& from, const std::string& to) {
  // common is the length of the shared part up to its last slash, so folders that merely begin
  // alike are not merged. From "text/a/1.html" to "text/img/p.png" it is 5 for "text/"; one slash
  // is left in from, which gives "../img/p.png".
  size_t common = 0;
  for (size_t i = 0; i < from.size() && i < to.size() && from[i] == to[i]; i++)
    if (from[i] == '/') common = i + 1;
  std::string up;
  for (size_t i = common; i < from.size(); i++)
    if (from[i] == '/') up += "../";
  return up + to.substr(common);
}

bool IsLanguageTag(const std::string& tag) {
  /* language (2-3 or 4-8 letters, or x/i for private use and grandfathered
     tags) followed by subtags of 1-8 letters or digits. */
  size_t i = 0, n = tag.size(), first = 0;
  while (i < n && isalpha(static_cast<unsigned char>(tag[i]))) i++;
  first = i;
  if (!(first >= 2 && first <= 8) &&
      !(first == 1 && (tolower(tag[0]) == 'x' || tolower(tag[0]) == 'i')))
    return false;
  // At the top of each turn i stands just behind a finished subtag, so the next character has to
  // be a hyphen.
  while (i < n) {
    if (tag[i] != '-') return false;
    size_t start = ++i;
    while (i < n && isalnum(static_cast<unsigned char>(tag[i]))) i++;
    // A length of 0 rejects "en-" and "en--US"; more than 8 characters are rejected too.
    if (i - start < 1 || i - start > 8) return false;
  }
  return true;
}

std::string EscapeUrl(const std::string& url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < url.size(); i++) {
    unsigned char c = url[i];
    // A '%' that starts a valid escape is left alone, so "%20" is not escaped twice, while "50%"
    // becomes "50%25".
    bool bad_pct = c == '%' && (i + 2 >= url.size() + 0 || HexValue(url[i + 1]) < 0 ||
                                HexValue(url[i + 2]) < 0);
    // The range test must come before strchr, which would also match a NUL byte against the end of
    // its list. Bytes are escaped singly, so a two-byte UTF-8 character becomes two escapes.
    if (c <= 0x20 || c >= 0x7F || strchr("\"<>\\^`{|}", c) || bad_pct) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

std::string ModifiedTime(const Book& book) {
  time_t when = 0;
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  // Only a value of 1 to 15 digits counts, which fits in strtoll's range; anything else, such as
  // "-5" or "now", falls back to the inputs' times.
  bool from_env =
      epoch && *epoch && strlen(epoch) < 16 && strspn(epoch, "0123456789") == strlen(epoch);
  if (from_env) {
    when = time_t(strtoll(epoch, nullptr, 10));
  } else {
    struct stat st;
    // An input whose time cannot be read is skipped. If this happens to all of them, when stays 0
    // and the book is dated 1970-01-01T00:00:00Z.
    for (const std::string& path : book.inputs)
      if (stat(path.c_str(), &st) == 0 && st.st_mtime > when) when = st.st_mtime;
  }
  struct tm tm;
  char buf[32];
  gmtime_r(&when, &tm);
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string ContentUuid(const Book& book) {
  /* Our namespace for book identifiers, then every input that shapes the
     book, each ended by a NUL so that fields cannot run into each other. */
  static const unsigned char kNamespace[16] = {0x5b, 0x1e, 0x9c, 0x4a, 0x27, 0x0d, 0x4e, 0x61,
                                               0x8f, 0x3a, 0xc2, 0x77, 0x10, 0xe4, 0x95, 0xd8};
  const Project& p = *book.project;
  struct sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, sizeof kNamespace, kNamespace);
  auto feed = [&ctx](const std::string& s) {
    // c_str() ends in a NUL, and the size + 1 takes it into the hash: "ab" with "c" differs from
    // "a" with "bc". The order of the fields is part of the result, so changing it gives existing
    // books new identifiers.
    sha1_update(&ctx, s.size() + 1, reinterpret_cast<const uint8_t*>(s.c_str()));
  };
  for (const std::string* s : {&p.author_first_name, &p.author_file_as, &p.book_title, &p.category,
                               &p.book_file_name, &p.publisher, &p.publish_date, &book.language})
    feed(*s);
  // Uses the decoded texts, so this has to run before ConvertAll empties them.
  for (const SourceDoc& d : book.docs) feed(d.text);
  for (const Resource& r : book.resources) {
    sha1_update(&ctx, r.data.size(), reinterpret_cast<const uint8_t*>(r.data.data()));
    feed(r.media_type);
  }
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  // The high half of the byte becomes 5 and the low half is kept: 0xAB turns into 0x5B.
  digest[6] = uint8_t((digest[6] & 0x0F) | 0x50); /* version 5: name-based, SHA-1 */
  // The top two bits become 10 and the other six stay: 0xFF turns into 0xBF.
  digest[8] = uint8_t((digest[8] & 0x3F) | 0x80); /* RFC 4122 variant */
  char buf[64];
  snprintf(buf, sizeof buf,
           "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
           digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
           digest[15]);
  return buf;
}

void SetWriterThreads(int threads) { g_threads.store(threads); }

std::vector<std::string> ConvertAll(Book* book, BuildLog* log) {
  int n = int(book->docs.size());
  std::vector<std::string> docs(n);
  // One log per source lets the threads write without a lock, and makes the order of the merged
  // lines independent of which thread finishes first.
  std::vector<BuildLog> logs(n);
  xmlInitParser(); /* libxml2's globals, before the threads use it */
  // Each call writes to slot i alone. The vectors are sized beforehand, so no element moves while
  // the threads run.
  ParallelFor(n, [book, &docs, &logs](int i) {
    docs[i] = ConvertSource(*book, i, &logs[i]);
    // The text is dropped as soon as its document is converted, to keep memory down on large
    // books. The conversion therefore cannot be repeated without loading the book again.
    book->docs[i].text = std::string();
  });
  for (BuildLog& l : logs)
    for (std::string& line : l.lines) log->note(std::move(line));
  return docs;
}

std::string DumpXml(xmlDocPtr doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  // mem is a separate buffer that the caller must release with xmlFree. It stays null on failure,
  // which gives "".
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  std::string out = mem ? std::string(reinterpret_cast<char*>(mem), size_t(size)) : "";
  xmlFree(mem);
  xmlFreeDoc(doc);
  return out;
}

xmlNodePtr AddElement(xmlNodePtr parent, const char* name, const std::string& text) {
  xmlNodePtr n = xmlNewChild(parent, parent->ns, BAD_CAST name, nullptr);
  // The text is added in a second step because xmlNewChild expects its content with & already
  // escaped, while xmlNodeAddContent takes raw text such as "Tom & Jerry".
  if (!text.empty()) xmlNodeAddContent(n, BAD_CAST text.c_str());
  return n;
}

// Takes the value unescaped; an attribute of that name that is already there is overwritten, not
// doubled.
void Prop(xmlNodePtr n, const char* name, const std::string& value) {
  xmlSetProp(n, BAD_CAST name, BAD_CAST value.c_str());
}

xmlNodePtr AddDc(xmlNodePtr meta, xmlNsPtr dc, const char* name, const std::string& text) {
  xmlNodePtr n = xmlNewChild(meta, dc, BAD_CAST name, nullptr);
  xmlNodeAddContent(n, BAD_CAST text.c_str());
  return n;
}

std::vector<NavEntry> TableOfContents(const Book& book) {
  std::vector<NavEntry> toc;
  std::vector<int> levels; /* levels of the open headings, outermost first */
  for (int i = 0; i < int(book.docs.size()); i++) {
    const SourceDoc& d = book.docs[i];
    bool any = false;
    for (const Heading& h : d.headings) {
      // A heading without an id offers nothing to link to. A source whose headings all lack one is
      // treated below like a source without headings.
      if (h.id.empty()) continue;
      while (!levels.empty() && levels.back() >= h.level) levels.pop_back();
      // The depth is the number of open headings above this one, not its own level, so skipped
      // levels leave no gap: h1, h3, h2 get the depths 0, 1, 1. The stack carries over between
      // sources, so a source that opens with h2 nests under the h1 of the one before.
      toc.push_back({int(levels.size()), h.text, d.out_name + "#" + h.id});
      levels.push_back(h.level);
      any = true;
    }
    if (!any) {
      // The title entry stands at depth 0, so headings of the sources after it must not nest under
      // anything that came earlier.
      levels.clear();
      toc.push_back({0, DocTitle(book, i), d.out_name});
    }
  }
  return toc;
}

bool LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log,
              std::string* error) {
  // The book keeps a pointer, so project must outlive it.
  book->project = &project;
  book->flavor = flavor;
  book->flat = flat;
  // Kept in canonical form because FolderIsOurs and ClaimName compare paths built on it with the
  // real paths in inputs.
  book->out_dir = RealPath(project.output_directory);
  if (book->out_dir.empty()) {
    *error = "The output directory \"" + project.output_directory + "\" does not exist.";
    return false;
  }
  if (project.sources.empty()) {
    *error = "The project has no source files; add at least one.";
    return false;
  }
  if (!ReadSources(project, book, error)) return false;
  std::vector<BuildLog> logs(book->docs.size());
  // The scan may run in parallel, but AddImage waits for the loop after it: that changes the
  // shared resource list without a lock, and going in source order keeps the resource order the
  // same for any number of threads.
  ParallelFor(int(book->docs.size()), [book, &logs](int i) { ScanSource(book, i, &logs[i]); });
  for (int i = 0; i < int(book->docs.size()); i++) {
    SourceDoc& d = book->docs[i];
    for (std::string& line : logs[i].lines) log->note(std::move(line));
    book->targeted.insert(d.targets.begin(), d.targets.end());
    for (const std::string& image : d.images) AddImage(book, i, image, log);
  }
  // Must come before FolderIsOurs, NameFiles and ModifiedTime, which all read inputs.
  for (const Resource& r : book->resources) book->inputs.insert(r.real_path);
  book->folder = SafeName(project.book_file_name);
  if (flavor == Flavor::kOeb && !flat && !FolderIsOurs(*book, error)) return false;
  NameFiles(book);
  // The project's setting wins, then the language found in the first source, then "en".
  book->language = !project.language.empty()     ? project.language
                   : !book->docs[0].lang.empty() ? book->docs[0].lang
                                                 : "en";
  book->isbn = IsbnDigits(project.isbn);
  // Without an ISBN the identifier is derived from the content. ContentUuid hashes book->language,
  // so the language must be settled first.
  book->identifier = book->isbn.empty() ? ContentUuid(*book) : "urn:isbn:" + book->isbn;
  book->modified = ModifiedTime(*book);
  return true;
}

}  // namespace pub
