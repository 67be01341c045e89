/*
** The output folder of a book (outfolder.h): a lock per folder, stale
** temporary files, the record of an earlier package's files, and the switch.
*/
#include "publisher/write/outfolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <nettle/sha2.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <new>
#include <sstream>
#include <string_view>

#include "publisher/support/files.h"
#include "publisher/support/paths.h"
#include "publisher/support/text.h"
#include "publisher/support/xml.h"
#include "publisher/write/outputnames.h"

namespace pub {

const char kGeneratorMetaName[] = "generator";
const char kGeneratorMetaContent[] = "SBPublisher";
const char kRecordMetaName[] = "SBPublisher-file";

namespace {

constexpr const char* kPkgNs = "http://openebook.org/namespaces/oeb-package/1.0/";
/* the first line of a journal; one of an earlier format (without hashes)
   is not acted on */
constexpr const char kJournalHeader[] = "SBPublisher package switch 2";
constexpr size_t kHashDigits = 2 * SHA256_DIGEST_SIZE;

/* A relative path the engine itself writes: letters, digits, '-', '_' and
   '.', folders separated by '/', no part that is empty, "." or "..", nothing
   hidden. Anything else in a package or a journal is not ours. */
bool IsOwnName(const std::string& name) {
  if (name.empty() || name.size() > 4096) return false;
  /* split by hand: a stream would take a failed allocation for the end
     of the name */
  for (size_t start = 0;;) {
    size_t end = std::min(name.find('/', start), name.size());
    std::string_view part(name.data() + start, end - start);
    if (part.empty() || part[0] == '.') return false;
    for (char c : part)
      if (!(IsAlnum(c) || c == '-' || c == '_' || c == '.')) return false;
    if (end == name.size()) return true;
    start = end + 1;
  }
}

bool IsHash(std::string_view s) {
  if (s.size() != kHashDigits) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

/* "<hash> <name>" as records and journals hold it: false when it is not. */
bool ParseEntry(const std::string& line, std::string* name, std::string* hash) {
  if (line.size() < kHashDigits + 2 || line[kHashDigits] != ' ') return false;
  *hash = line.substr(0, kHashDigits);
  *name = line.substr(kHashDigits + 1);
  return IsHash(*hash) && IsPackageFileName(*name);
}

std::string Hex(const uint8_t* digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < SHA256_DIGEST_SIZE; i++) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

/* The SHA-256 of what fd holds from its start, "" when it cannot be read. */
std::string HashOfFd(int fd) {
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "";
    if (n == 0) break;
    sha256_update(&ctx, size_t(n), buffer);
  }
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  return Hex(digest);
}

/*
** The folders of name (an own name) below dir, opened one by one without
** following a link, so that no part of a recorded name leads out of dir:
** (*folders)[0] is dir, each next one a folder of name; *leaf is name's
** last part. False when a part is missing or not a folder; the caller
** closes what *folders holds either way.
*/
bool OpenFolders(const std::string& dir, const std::string& name, std::vector<int>* folders,
                 std::vector<std::string>* parts) {
  std::stringstream in(name);
  for (std::string part; std::getline(in, part, '/');) parts->push_back(part);
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  folders->push_back(fd);
  for (size_t i = 0; i + 1 < parts->size(); i++) {
    fd = openat(folders->back(), (*parts)[i].c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    folders->push_back(fd);
  }
  return true;
}

void CloseAll(const std::vector<int>& fds) {
  for (int fd : fds) close(fd);
}

/* Whether leaf in folder fd is a regular file (not followed when it is a
   link) whose content has hash. */
bool LeafHasContent(int folder, const std::string& leaf, const std::string& hash) {
  /* O_NONBLOCK: a pipe at the name must not wait for a writer */
  int fd = openat(folder, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool same = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && HashOfFd(fd) == hash;
  close(fd);
  return same;
}

/* Removes dir/name when it is a regular file whose content still has hash
   (never a link, a folder or a device, nor a file that changed since the
   engine wrote it), then the folders above it that it leaves empty, up to
   dir. */
void RemoveOwnedFile(const std::string& dir, const std::string& name, const std::string& hash) {
  std::vector<int> folders;
  std::vector<std::string> parts;
  if (OpenFolders(dir, name, &folders, &parts) &&
      LeafHasContent(folders.back(), parts.back(), hash) &&
      unlinkat(folders.back(), parts.back().c_str(), 0) == 0) {
    for (size_t k = folders.size() - 1; k > 0; k--)
      if (unlinkat(folders[k - 1], parts[k - 1].c_str(), AT_REMOVEDIR) != 0) break;
  }
  CloseAll(folders);
}

/* Moves from to to unless something exists at to, which is kept. */
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  /* file systems without RENAME_NOREPLACE: link refuses an existing name */
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

/* Creates the folders of name (a relative path) under dir; errno set on
   failure. */
bool MakeParents(const std::string& dir, const std::string& name) {
  size_t slash = name.rfind('/');
  if (slash == std::string::npos) return true;
  Status made = MakeFolders(dir + "/" + name.substr(0, slash));
  if (!made.ok()) errno = made.errnum();
  return made.ok();
}

/* The journal of a switch to package "<book>.opf". */
std::string JournalName(const std::string& package) {
  return OutputFileName(Output::kJournal, package.substr(0, package.size() - 4));
}

std::string JournalPath(const std::string& dir, const std::string& package) {
  return dir + "/" + JournalName(package);
}

/* The entries of the journal at path: false with *why set when it is not a
   journal of ours. */
bool ReadJournal(const std::string& path, FileHashes* entries, std::string* why) {
  std::string text;
  if (!ReadFile(path, 64u << 20, &text)) {
    *why = "it is not a regular file that can be read";
    return false;
  }
  std::stringstream lines(text);
  std::string line, name, hash;
  if (!std::getline(lines, line) || line != kJournalHeader) {
    *why = "it does not begin with the line \"" + std::string(kJournalHeader) + "\"";
    return false;
  }
  while (std::getline(lines, line)) {
    if (!ParseEntry(line, &name, &hash) || !entries->emplace(name, hash).second) {
      *why = "its line " + LogQuote(line) +
             " is not the content hash and name of a file a package of this engine holds";
      return false;
    }
  }
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

/* What /proc/locks says holds a lock on the file fd is open on: " (process
   N, name)", or "" when it does not tell. */
std::string LockHolder(int fd) {
  struct stat st;
  std::string locks;
  if (fstat(fd, &st) != 0 || !ReadFile("/proc/locks", 1u << 20, &locks)) return "";
  char want[64];
  snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::stringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    /* "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; "->" marks a waiter */
    std::stringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> file;
    if (kind != "FLOCK" || file != want || pid.empty() || pid[0] == '-') continue;
    std::string comm;
    ReadFile("/proc/" + pid + "/comm", 4096, &comm);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    return " (process " + pid + (comm.empty() ? "" : ", " + comm) + ")";
  }
  return "";
}

/* A wait as a user reads it: "30 s", "250 ms". */
std::string Duration(std::chrono::milliseconds wait) {
  long long ms = wait.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

std::string ContentHash(std::string_view data) {
  struct sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, SHA256_DIGEST_SIZE, digest);
  return Hex(digest);
}

bool IsPackageFileName(const std::string& name) {
  static const char* const kExtensions[] = {".html", ".css", ".jpg", ".jpeg", ".png",  ".gif",
                                            ".svg",  ".ttf", ".otf", ".woff", ".woff2"};
  if (!IsOwnName(name)) return false;
  std::string base = name.substr(name.rfind('/') + 1);
  for (const char* ext : kExtensions) {
    size_t n = strlen(ext);
    if (base.size() > n && base.compare(base.size() - n, n, ext) == 0) return true;
  }
  return false;
}

std::set<std::string> RealPaths(const std::vector<std::string>& paths) {
  std::set<std::string> real;
  for (const std::string& p : paths) {
    std::string r = RealPath(p);
    if (!r.empty()) real.insert(r);
  }
  return real;
}

void RemoveTree(const std::string& path) {
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

FolderLock::FolderLock(const std::string& dir, std::chrono::milliseconds wait) {
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    status_ = Status::System(
        err, "The output directory \"" + dir + "\" cannot be opened (" + strerror(err) + ").",
        strerror(err));
    return;
  }
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      int err = errno;
      status_ = Status::System(
          err, "The output directory \"" + dir + "\" cannot be locked (" + strerror(err) + ").",
          strerror(err));
      break;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      status_ = Status::Failed("The output directory \"" + dir +
                               "\" stayed locked by another process for " + Duration(wait) +
                               LockHolder(fd_) + "; let it finish or stop it, then build again.");
      break;
    }
    /* poll: flock has no timeout of its own */
    long long ns = std::min<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 20 * 1000 * 1000);
    struct timespec pause = {0, long(ns)};
    nanosleep(&pause, nullptr);
  }
  close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_); /* closing releases the lock */
}

void RemoveStaleTemporaries(const std::string& dir, const std::string& name) {
  std::vector<std::string> outputs;
  for (const OutputName& n : kOutputNames) outputs.push_back(OutputFileName(n.output, name));
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> stale;
  try {
    for (struct dirent* e; (e = readdir(d)) != nullptr;) {
      std::string entry = e->d_name;
      for (const std::string& output : outputs)
        if (IsTempName(entry, output)) stale.push_back(entry);
    }
  } catch (...) {
    closedir(d);
    throw;
  }
  closedir(d);
  for (const std::string& entry : stale) {
    std::string path = dir + "/" + entry;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      RemoveTree(path);
    else
      unlink(path.c_str());
  }
}

namespace {

bool Named(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(n->name), name);
}

/* What a package file says of its files: its manifest's hrefs and its
   record. False with *why set when it is not a package of ours. */
bool ReadPackage(xmlNodePtr root, std::vector<std::string>* hrefs, FileHashes* record,
                 std::string* why) {
  if (!root || !Named(root, "package") || !root->ns ||
      strcmp(reinterpret_cast<const char*>(root->ns->href), kPkgNs) != 0) {
    *why = "it is not an Open eBook package";
    return false;
  }
  bool marked = false;
  std::string name, hash;
  for (xmlNodePtr part = root->children; part; part = part->next) {
    for (xmlNodePtr k = part->children; Named(part, "metadata") && k; k = k->next) {
      for (xmlNodePtr m = k->children; Named(k, "x-metadata") && m; m = m->next) {
        if (!Named(m, "meta")) continue;
        std::string meta = AttrAnyNs(m, "name"), content = AttrAnyNs(m, "content");
        marked |= meta == kGeneratorMetaName && content == kGeneratorMetaContent;
        if (meta != kRecordMetaName) continue;
        if (!ParseEntry(content, &name, &hash) || !record->emplace(name, hash).second) {
          *why = "its file record " + LogQuote(content) + " is not one this engine writes";
          return false;
        }
      }
    }
    for (xmlNodePtr item = part->children; Named(part, "manifest") && item; item = item->next)
      if (Named(item, "item")) hrefs->push_back(AttrAnyNs(item, "href"));
  }
  if (!marked) *why = "it does not carry the generator mark of this engine";
  return marked;
}

}  // namespace

bool ReadPackageRecord(const std::string& dir, const std::string& package,
                       const std::set<std::string>& sources, FileHashes* files, std::string* why) {
  files->clear();
  why->clear();
  std::string path = dir + "/" + package, text;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || !ReadFile(path, 64u << 20, &text) ||
      text.size() > size_t(INT32_MAX)) {
    *why = "it is not a regular file that can be read";
    return false;
  }
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
      xmlFreeDoc);
  std::vector<std::string> hrefs;
  FileHashes record;
  bool ours = ReadPackage(doc ? xmlDocGetRootElement(doc.get()) : nullptr, &hrefs, &record, why);
  doc.reset();
  if (!ours) return false;
  std::set<std::string> listed;
  for (const std::string& href : hrefs) {
    if (!IsPackageFileName(href)) {
      *why = "it lists " + LogQuote(href) + ", which no package of this engine holds";
    } else if (!record.count(href)) {
      *why = "it records no content hash for " + LogQuote(href) +
             " (an earlier version of the engine, or another program, wrote it)";
    }
    if (!why->empty()) return false;
    listed.insert(href);
  }
  for (const auto& entry : record) {
    if (!listed.count(entry.first)) {
      *why = "it records " + LogQuote(entry.first) + ", which its manifest does not list";
      return false;
    }
  }
  std::string source = FirstOf(dir, record, sources);
  if (!source.empty()) {
    *why = "it lists " + LogQuote(source) + ", a source of this build";
    return false;
  }
  *files = std::move(record);
  return true;
}

std::string FirstOf(const std::string& dir, const FileHashes& files,
                    const std::set<std::string>& paths) {
  for (const auto& entry : files) {
    std::string real = RealPath(dir + "/" + entry.first);
    if (!real.empty() && paths.count(real)) return entry.first;
  }
  return "";
}

bool HasContent(const std::string& dir, const std::string& name, const std::string& hash) {
  std::vector<int> folders;
  std::vector<std::string> parts;
  bool same = IsOwnName(name) && OpenFolders(dir, name, &folders, &parts) &&
              LeafHasContent(folders.back(), parts.back(), hash);
  CloseAll(folders);
  return same;
}

bool NameIsFree(const std::string& dir, const std::string& name) {
  struct stat st;
  return lstat((dir + "/" + name).c_str(), &st) != 0 && errno == ENOENT;
}

Status SwitchPackage(const std::string& dir, const std::string& staged, const FileHashes& files,
                     const std::string& package, const FileHashes& gone) {
  std::string journal = std::string(kJournalHeader) + "\n";
  for (const auto& [name, hash] : files) journal += hash + " " + name + "\n";
  for (const auto& [name, hash] : gone)
    if (!files.count(name)) journal += hash + " " + name + "\n";
  std::string journal_path = JournalPath(dir, package), temp;
  /* a journal is never written over a file at its name: that file is not
     one of ours, or recovery would have removed it */
  Status written = WriteTempFile(journal_path, journal, &temp);
  int err = written.errnum();
  bool ok = written.ok();
  bool journaled = ok && MoveNoReplace(temp, journal_path);
  if (ok && !journaled) {
    err = errno;
    unlink(temp.c_str());
    if (err == EEXIST)
      return Status::System(
          err, "The output directory \"" + dir + "\" holds \"" + JournalName(package) +
                   "\", which is not a journal this engine can act on (the log says why); move "
                   "it away and build again; any earlier package is kept.");
    ok = false;
  }
  std::vector<std::string> placed; /* files moved into place so far */
  /* the old package is still the one in place until the rename: what was
     moved is taken back on any failure, an allocation's included */
  auto take_back = [&] {
    for (const std::string& f : placed) RemoveOwnedFile(dir, f, files.at(f));
    if (journaled) unlink(journal_path.c_str());
  };
  try {
    placed.reserve(files.size());
    for (auto f = files.begin(); ok && f != files.end(); ++f) {
      ok = MakeParents(dir, f->first) &&
           MoveNoReplace(staged + "/" + f->first, dir + "/" + f->first);
      if (ok)
        placed.push_back(f->first);
      else
        err = errno;
    }
    ok = ok && rename((staged + "/" + package).c_str(), (dir + "/" + package).c_str()) == 0;
  } catch (...) {
    try {
      take_back();
    } catch (...) {
      /* the journal names what is left: the next build removes it */
    }
    throw;
  }
  if (!ok) {
    if (err == 0) err = errno;
    take_back();
    return Status::System(err,
                          "The Open eBook package could not be written to \"" + dir + "\" (" +
                              strerror(err) + "); the earlier package is kept.",
                          strerror(err));
  }
  /* the new package is in place: the switch has happened whatever the
     clean-up meets; a journal it leaves lets the next build finish it */
  try {
    for (const auto& [name, hash] : gone)
      if (!files.count(name)) RemoveOwnedFile(dir, name, hash);
  } catch (const std::bad_alloc&) {
    return Status();
  }
  unlink(journal_path.c_str());
  return Status();
}

void RecoverPackageSwitch(const std::string& dir, const std::string& package,
                          const std::set<std::string>& sources, BuildLog* log) {
  std::string journal_path = JournalPath(dir, package);
  if (NameIsFree(dir, JournalName(package))) return;
  FileHashes listed, current, pending;
  std::string why, ignored;
  if (ReadJournal(journal_path, &listed, &why)) {
    ReadPackageRecord(dir, package, sources, &current, &ignored);
    for (const auto& entry : listed)
      if (!current.count(entry.first)) pending.insert(entry);
    std::string source = FirstOf(dir, listed, sources);
    if (!source.empty()) why = "it names " + LogQuote(source) + ", a source of this build";
    for (auto e = pending.begin(); why.empty() && e != pending.end(); ++e)
      if (!NameIsFree(dir, e->first) && !HasContent(dir, e->first, e->second))
        why = "the content of " + LogQuote(e->first) + " is not what it records";
  }
  if (!why.empty()) {
    log->note("the package switch journal " + LogQuote(journal_path) + " was ignored: " + why +
              "; no file it names was removed");
    return;
  }
  for (const auto& [name, hash] : pending) RemoveOwnedFile(dir, name, hash);
  unlink(journal_path.c_str());
}

Status PrepareOutput(const std::string& output_directory, const std::string& name,
                     const std::set<std::string>& sources, BuildLog* log, std::string* dir,
                     std::unique_ptr<FolderLock>* lock) {
  *dir = RealPath(output_directory);
  if (dir->empty())
    return Status::Failed("The output directory \"" + output_directory + "\" does not exist.");
  *lock = std::make_unique<FolderLock>(*dir);
  if (!(*lock)->ok()) return (*lock)->status();
  RemoveStaleTemporaries(*dir, name);
  RecoverPackageSwitch(*dir, OutputFileName(Output::kPackage, name), sources, log);
  return Status();
}

}  // namespace pub
