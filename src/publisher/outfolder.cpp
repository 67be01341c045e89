/*
** The output folder of a book (outfolder.h): a lock per folder, stale
** temporary files, the files an earlier package owns, and the switch.
*/
#include "publisher/outfolder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <sstream>

#include "publisher/files.h"
#include "publisher/paths.h"
#include "publisher/text.h"

namespace pub {

// Keeps an output folder consistent across concurrent and interrupted builds. PrepareOutput comes
// first: it resolves the folder, takes a FolderLock, and only then clears stale temporaries and
// settles a leftover journal. SwitchPackage later journals the names it will add or drop, moves
// the staged files in, and makes the rename of the package file the single point of change.
// RecoverPackageSwitch compares that journal with the files OwnedPackageFiles reads from the
// package in place, so the same code serves a build killed before or after that rename.
const char kGeneratorMetaName[] = "generator";
const char kGeneratorMetaContent[] = "SBPublisher";

namespace {

constexpr const char* kPkgNs = "http://openebook.org/namespaces/oeb-package/1.0/";
// Must be the exact first line of a journal: SwitchPackage writes it and ReadJournal treats a file
// without it as listing nothing. Changing the text makes journals left by earlier builds
// unreadable.
constexpr const char kJournalHeader[] = "SBPublisher package switch";

/* A relative path the engine itself writes: letters, digits, '-', '_' and
   '.', folders separated by '/', no part that is empty, "." or "..", nothing
   hidden. Anything else in a package or a journal is not ours. */
bool IsOwnName(const std::string& name) {
  // Names that pass are later joined to a folder and may be deleted, so this test is what keeps a
  // package or journal from pointing outside that folder.
  if (name.empty() || name.size() > 4096) return false;
  std::stringstream parts(name);
  size_t count = 0;
  for (std::string part; std::getline(parts, part, '/'); count++) {
    // The leading-dot test covers ".", ".." and hidden names at once. An empty part comes from a
    // leading or doubled slash, as in "/a" or "a//b".
    if (part.empty() || part[0] == '.') return false;
    for (char c : part)
      if (!(IsAlnum(c) || c == '-' || c == '_' || c == '.')) return false;
  }
  // getline yields no empty part after a final slash, so "a/" would pass the loop as just "a"; the
  // last character is checked for that reason.
  return count > 0 && name.back() != '/';
}

/* Removes dir/name when it is a regular file (never a link, a folder or a
   device), then the folders above it that it leaves empty, up to dir. */
void RemoveOwnedFile(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name;
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link fails the regular-file test instead of
  // being judged by its target. If nothing was unlinked, the folders are left alone too.
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || unlink(path.c_str()) != 0) return;
  // Climbs from the innermost folder: for "a/b/c.html" it tries a/b, then a. The test slash > 0
  // keeps slash - 1 from wrapping around.
  for (size_t slash = name.rfind('/'); slash != std::string::npos && slash > 0;
       slash = name.rfind('/', slash - 1)) {
    // rmdir refuses a folder that still has entries, which ends the climb; the folders above
    // cannot be empty either.
    if (rmdir((dir + "/" + name.substr(0, slash)).c_str()) != 0) break;
  }
}

/* Moves from to to unless something exists at to, which is kept. */
bool MoveNoReplace(const std::string& from, const std::string& to) {
  // A plain rename would silently replace the target. The flag makes the check and the move one
  // step, so no file can slip in between them.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag or the call is not supported. Others, such as EEXIST,
  // are real refusals and must not reach the fallback.
  if (errno != EINVAL && errno != ENOSYS) return false;
  /* file systems without RENAME_NOREPLACE: link refuses an existing name */
  if (link(from.c_str(), to.c_str()) != 0) return false;
  // From here the file exists under both names for a moment. A failed unlink does not undo the
  // move; it only leaves the extra name in the staging folder.
  unlink(from.c_str());
  return true;
}

/* Creates the folders of name (a relative path) under dir. */
bool MakeParents(const std::string& dir, const std::string& name) {
  for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    if (mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0777) != 0 && errno != EEXIST)
      return false;
  return true;
}

// For "book.opf" this gives ".book.opf.journal". The leading dot also makes IsOwnName reject it,
// so a journal can never list itself for removal.
std::string JournalName(const std::string& package) { return "." + package + ".journal"; }

std::string JournalPath(const std::string& dir, const std::string& package) {
  return dir + "/" + JournalName(package);
}

/* The names a journal lists, empty when there is none or it is not one. */
std::vector<std::string> ReadJournal(const std::string& path) {
  std::string text;
  std::vector<std::string> names;
  if (!ReadFile(path, 64u << 20, &text)) return names;
  std::stringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kJournalHeader) return names;
  while (std::getline(lines, line))
    if (IsOwnName(line)) names.push_back(line);
  return names;
}

// Returning remove()'s result ends the nftw walk at the first entry that cannot be deleted.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

/* What /proc/locks says holds a lock on the file fd is open on: " (process
   N, name)", or "" when it does not tell. */
std::string LockHolder(int fd) {
  struct stat st;
  std::string locks;
  if (fstat(fd, &st) != 0 || !ReadFile("/proc/locks", 1u << 20, &locks)) return "";
  char want[64];
  // Rebuilds the file column of /proc/locks: device numbers in hex with at least two digits, the
  // inode in decimal. Major 254, minor 0 and inode 5678 give "fe:00:5678".
  snprintf(want, sizeof want, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
           static_cast<unsigned long long>(st.st_ino));
  std::stringstream lines(locks);
  for (std::string line; std::getline(lines, line);) {
    /* "1: FLOCK  ADVISORY  WRITE 1234 fe:00:5678 0 EOF"; "->" marks a waiter */
    std::stringstream fields(line);
    // On a waiter's line "->" stands where the lock kind would be, which shifts the later columns,
    // so kind is tested before the rest is read.
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;
    fields >> mode >> access >> pid >> file;
    // A negative process number names no process that a user could look for or stop.
    if (kind != "FLOCK" || file != want || pid.empty() || pid[0] == '-') continue;
    std::string comm;
    // If the process has ended meanwhile, comm stays empty and the message gives the number alone.
    ReadFile("/proc/" + pid + "/comm", 4096, &comm);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    return " (process " + pid + (comm.empty() ? "" : ", " + comm) + ")";
  }
  return "";
}

/* A wait as a user reads it: "30 s", "250 ms". */
std::string Duration(std::chrono::milliseconds wait) {
  long long ms = wait.count();
  // Whole seconds print as seconds and the rest in milliseconds: 30000 gives "30 s", 1500 gives
  // "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

// Contents go before their folder (FTW_DEPTH), and links are removed as links (FTW_PHYS). No
// result is reported, so callers cannot tell whether something was left behind.
void RemoveTree(const std::string& path) {
  nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// On each failure the descriptor ends up below 0 with error_ set, which is what ok() tests. The
// lock belongs to this open of the folder, so a second FolderLock on it in the same process waits
// as well.
FolderLock::FolderLock(const std::string& dir, std::chrono::milliseconds wait) {
  // O_CLOEXEC keeps a program started by the build from inheriting the descriptor, which would
  // hold the lock beyond the life of this object.
  fd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = "The output directory \"" + dir + "\" cannot be opened (" + strerror(errno) + ").";
    return;
  }
  // The steady clock is unaffected by changes to the system time. The lock is tried before the
  // deadline is looked at, so a wait of zero still makes one attempt.
  auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error_ = "The output directory \"" + dir + "\" cannot be locked (" + strerror(errno) + ").";
      break;
    }
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
      // LockHolder needs the open descriptor, so the message is built before the close below.
      error_ = "The output directory \"" + dir + "\" stayed locked by another process for " +
               Duration(wait) + LockHolder(fd_) + "; let it finish or stop it, then build again.";
      break;
    }
    /* poll: flock has no timeout of its own */
    long long ns = std::min<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(left).count(), 20 * 1000 * 1000);
    // The pause is at most 20 ms and shorter near the deadline, so it always fits in tv_nsec. An
    // interrupted sleep only makes the next attempt come sooner.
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
  std::vector<std::string> prefixes;
  for (const char* ext : {"", ".epub", ".zip", ".opf", ".log"})
    prefixes.push_back("." + name + ext + ".tmp-");
  // The journal's own name already begins with a dot and its temporary gets another, so for the
  // book "book" the prefix is "..book.opf.journal.tmp-".
  prefixes.push_back("." + JournalName(name + ".opf") + ".tmp-");
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  // Names are collected first and removed after closedir, since deleting entries while readdir is
  // running can disturb the listing.
  std::vector<std::string> stale;
  for (struct dirent* e; (e = readdir(d)) != nullptr;) {
    std::string entry = e->d_name;
    for (const std::string& prefix : prefixes)
      if (entry.size() == prefix.size() + 6 && entry.compare(0, prefix.size(), prefix) == 0)
        stale.push_back(entry);
  }
  closedir(d);
  for (const std::string& entry : stale) {
    std::string path = dir + "/" + entry;
    struct stat st;
    // lstat makes a link to a folder count as a link, so it is unlinked and the folder it points
    // to is not emptied.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      RemoveTree(path);
    else
      unlink(path.c_str());
  }
}

std::set<std::string> OwnedPackageFiles(const std::string& opf_path) {
  std::set<std::string> files;
  std::string text;
  // xmlReadMemory takes the length as an int, hence the second bound. A file that cannot be read
  // gives the empty set, the same answer as for a package without the mark.
  if (!ReadFile(opf_path, 64u << 20, &text) || text.size() > size_t(INT32_MAX)) return files;
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
  auto named = [](xmlNodePtr n, const char* name) {
    return n->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(n->name), name);
  };
  auto prop = [](xmlNodePtr n, const char* name) {
    // xmlGetProp returns an allocated copy, or null when the attribute is missing; the copy is
    // freed here and a missing attribute reads as "".
    xmlChar* v = xmlGetProp(n, BAD_CAST name);
    std::string s = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return s;
  };
  bool ours = false;
  // Hrefs are held here until the whole package has been walked, because the manifest may come
  // before the metadata that carries the mark.
  std::set<std::string> listed;
  if (root && named(root, "package") && root->ns &&
      !strcmp(reinterpret_cast<const char*>(root->ns->href), kPkgNs)) {
    for (xmlNodePtr part = root->children; part; part = part->next) {
      for (xmlNodePtr k = part->children; named(part, "metadata") && k; k = k->next)
        for (xmlNodePtr m = k->children; named(k, "x-metadata") && m; m = m->next)
          ours |= named(m, "meta") && prop(m, "name") == kGeneratorMetaName &&
                  prop(m, "content") == kGeneratorMetaContent;
      for (xmlNodePtr item = part->children; named(part, "manifest") && item; item = item->next)
        if (named(item, "item") && IsOwnName(prop(item, "href"))) listed.insert(prop(item, "href"));
    }
  }
  xmlFreeDoc(doc);
  if (ours) files = std::move(listed);
  return files;
}

bool NameIsFree(const std::string& dir, const std::string& name) {
  struct stat st;
  // Only ENOENT counts as free. A dangling link is found by lstat and so is taken, and ENOTDIR or
  // a permission error also answers false, as nothing is then known to be free.
  return lstat((dir + "/" + name).c_str(), &st) != 0 && errno == ENOENT;
}

bool SwitchPackage(const std::string& dir, const std::string& staged,
                   const std::vector<std::string>& files, const std::string& package,
                   const std::set<std::string>& previous, std::string* error) {
  std::set<std::string> fresh(files.begin(), files.end());
  // With previous {a.html, b.css} and files {c.html} the journal lists c.html, a.html and b.css:
  // everything that may have to go, whichever package ends up in place.
  std::string journal = std::string(kJournalHeader) + "\n";
  for (const std::string& f : files) journal += f + "\n";
  for (const std::string& p : previous)
    if (!fresh.count(p)) journal += p + "\n";
  int err = 0;
  std::string journal_path = JournalPath(dir, package);
  // The journal has to be on disk before the first move, or a killed build would leave new files
  // that no later build could recognise.
  bool ok = WriteFileAtomic(journal_path, journal, &err);
  size_t placed = 0; /* files moved into place so far */
  while (ok && placed < files.size()) {
    const std::string& f = files[placed];
    ok = MakeParents(dir, f) && MoveNoReplace(staged + "/" + f, dir + "/" + f);
    if (ok)
      placed++;
    else
      err = errno;
  }
  // This is the point of no return: before it the old package is valid and a failure is rolled
  // back, after it only cleanup remains.
  ok = ok && rename((staged + "/" + package).c_str(), (dir + "/" + package).c_str()) == 0;
  if (!ok) {
    // err is still 0 only when the package rename itself failed; it is saved now because the
    // removals below would overwrite errno.
    if (err == 0) err = errno;
    /* the old package is still the one in place: take back what was moved */
    for (size_t i = 0; i < placed; i++) RemoveOwnedFile(dir, files[i]);
    unlink(journal_path.c_str());
    *error = "The Open eBook package could not be written to \"" + dir + "\" (" + strerror(err) +
             "); the earlier package is kept.";
    return false;
  }
  for (const std::string& p : previous)
    if (!fresh.count(p)) RemoveOwnedFile(dir, p);
  // The journal goes last, so a kill during the removals above still leaves the next build the
  // full list.
  unlink(journal_path.c_str());
  return true;
}

void RecoverPackageSwitch(const std::string& dir, const std::string& package) {
  std::string journal_path = JournalPath(dir, package);
  std::vector<std::string> names = ReadJournal(journal_path);
  // The package in place decides the direction. If it lists only a.html and the journal names
  // c.html and a.html, the switch never happened and c.html is removed; if it lists c.html, the
  // old a.html goes.
  std::set<std::string> current = OwnedPackageFiles(dir + "/" + package);
  for (const std::string& name : names)
    if (!current.count(name)) RemoveOwnedFile(dir, name);
  unlink(journal_path.c_str());
}

bool PrepareOutput(const std::string& output_directory, const std::string& name, std::string* dir,
                   std::unique_ptr<FolderLock>* lock, std::string* error) {
  *dir = RealPath(output_directory);
  if (dir->empty()) {
    *error = "The output directory \"" + output_directory + "\" does not exist.";
    return false;
  }
  *lock = std::make_unique<FolderLock>(*dir);
  // A failed lock object stays in *lock, but nothing in the folder has been touched yet.
  if (!(*lock)->ok()) {
    *error = (*lock)->error();
    return false;
  }
  // Both cleanups rely on the lock just taken: without it the temporaries or the journal could
  // belong to a build still running. The lock stays with the caller, who must keep it until its
  // own writing is done.
  RemoveStaleTemporaries(*dir, name);
  RecoverPackageSwitch(*dir, name + ".opf");
  return true;
}

}  // namespace pub
