/*
** The output folder of a book: one build at a time, the leftovers of killed
** builds, the record of the files an earlier package holds, and the switch
** to a new one.
*/
#ifndef QV_PUBLISHER_OUTFOLDER_H
#define QV_PUBLISHER_OUTFOLDER_H

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* The generator mark of the engine's Open eBook packages (an x-metadata
   meta): only a package that carries it can hold the engine's own files. */
extern const char kGeneratorMetaName[];
extern const char kGeneratorMetaContent[];

/* The name of the x-metadata metas by which a package of ours records its
   files, one a file, content "<SHA-256 in hex> <href>". */
extern const char kRecordMetaName[];

/*
** Files the engine wrote: each name (relative to the output folder, or to
** the package file's folder) with the SHA-256 of the content written
** there, as 64 lower-case hexadecimal digits (ContentHash). A file is
** removed only when its content still has that hash.
*/
using FileHashes = std::map<std::string, std::string>;

/* The SHA-256 of data, as FileHashes holds it. */
std::string ContentHash(std::string_view data);

/* Whether name is one a package of ours can hold: a relative path of
   letters, digits, '-', '_' and '.', nothing hidden, ending in an
   extension the writers give (.html, .css, an image's or a font's). */
bool IsPackageFileName(const std::string& name);

/* The canonical paths of those of paths that exist (RealPath). */
std::set<std::string> RealPaths(const std::vector<std::string>& paths);

/* How long a build waits for another build's lock on its output folder. */
inline constexpr std::chrono::milliseconds kFolderLockWait{30000};

/*
** An exclusive lock on a folder, held while the object lives: builds that
** write into one folder run one after the other, whichever process runs
** them. The lock goes with the process, so a killed build leaves none.
*/
class FolderLock {
 public:
  /* Waits at most wait for the lock on dir. ok() false when dir cannot be
     opened or another process held the lock all that time; status() then
     says so in one sentence, naming the process that holds the lock when
     the system tells. */
  explicit FolderLock(const std::string& dir, std::chrono::milliseconds wait = kFolderLockWait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  const Status& status() const { return status_; }

 private:
  int fd_ = -1;
  Status status_;
};

/*
** Removes from dir what killed builds of the book name left there: the
** temporary files and folders of every output of the book (outputnames.h),
** ".<output>.tmp-XXXXXX". Call it with dir's lock held, so that no live
** build of the book owns them.
*/
void RemoveStaleTemporaries(const std::string& dir, const std::string& name);

/*
** The record of the Open eBook package dir/package: true with *files (names
** relative to dir) when it is a package of ours whose every manifest item
** is a name a package of ours can hold (IsPackageFileName) and carries a
** content hash, and none is the path of one of sources (canonical paths).
** Otherwise false and *files empty, with *why saying what the package
** lacks, for the log ("" when there is no package file at all): such a
** package is never acted on. Its files need not exist nor match.
*/
bool ReadPackageRecord(const std::string& dir, const std::string& package,
                       const std::set<std::string>& sources, FileHashes* files, std::string* why);

/* The first name of files whose path under dir is one of paths (canonical
   paths, links on the way resolved), "" when none is. */
std::string FirstOf(const std::string& dir, const FileHashes& files,
                    const std::set<std::string>& paths);

/* Whether dir/name is a regular file, reached without following a link,
   whose content has the SHA-256 hash. */
bool HasContent(const std::string& dir, const std::string& name, const std::string& hash);

/* Removes path and everything under it; links are removed, not followed. */
void RemoveTree(const std::string& path);

/* True when dir/name exists in no form (no file, folder or link, and no
   part of its path is a file), so a new file there replaces nothing. */
bool NameIsFree(const std::string& dir, const std::string& name);

/*
** Switches dir to a new package, staged whole in the folder staged: files
** (names relative to dir, none of them existing in dir, with their hashes)
** are moved into place without replacing anything, then the package file
** package (a name in both folders) replaces the old one in one rename: a
** reader sees the old package or the new one. Afterwards the files of gone
** (the earlier package's that the new one no longer lists) are removed,
** each only while its content still has its hash. A journal beside the
** package records the switch, names and hashes, until it is done, so that
** a later build can finish the work of a killed one (RecoverPackageSwitch).
** A failed status when the switch did not happen (also when a file the
** engine did not write sits at the journal's name); the old package is
** then untouched.
*/
Status SwitchPackage(const std::string& dir, const std::string& staged, const FileHashes& files,
                     const std::string& package, const FileHashes& gone);

/*
** Finishes a switch to package that a killed build left unfinished: every
** file its journal names that the package now in place does not list is
** removed, when its content still has the hash the journal records. A
** journal that is not one of ours, that names a file a package of ours
** cannot hold or one of sources (canonical paths), or whose files' content
** differs from what it records is ignored and logged, and left in place;
** nothing it names is removed. Call it with dir's lock held.
*/
void RecoverPackageSwitch(const std::string& dir, const std::string& package,
                          const std::set<std::string>& sources, BuildLog* log);

/*
** Resolves the output directory as the project names it (*dir, canonical),
** takes its lock for a build of the book name (in *lock), then clears what
** killed builds of that book left there: stale temporaries and an
** unfinished package switch (RecoverPackageSwitch, which never touches one
** of sources and logs a journal it ignores). A failed status when the
** directory does not exist, cannot be opened, or stayed locked by another
** process.
*/
Status PrepareOutput(const std::string& output_directory, const std::string& name,
                     const std::set<std::string>& sources, BuildLog* log, std::string* dir,
                     std::unique_ptr<FolderLock>* lock);

}  // namespace pub

#endif /* QV_PUBLISHER_OUTFOLDER_H */
