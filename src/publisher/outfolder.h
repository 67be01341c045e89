/*
** The output folder of a book: one build at a time, the leftovers of killed
** builds, the files an earlier package owns, and the switch to a new one.
*/
#ifndef QV_PUBLISHER_OUTFOLDER_H
#define QV_PUBLISHER_OUTFOLDER_H

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pub {

/* The generator mark of the engine's Open eBook packages (an x-metadata
   meta): only a package that carries it is known to hold the engine's own
   files, which a later build may replace or remove. */
extern const char kGeneratorMetaName[];
extern const char kGeneratorMetaContent[];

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
     opened or another process held the lock all that time; error() then
     says so in one sentence, naming the process that holds the lock when
     the system tells. */
  explicit FolderLock(const std::string& dir, std::chrono::milliseconds wait = kFolderLockWait);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string error_;
};

/*
** Removes from dir what killed builds of the book name left there: the
** temporary files and folders ".<name><ext>.tmp-XXXXXX" (ext one of "",
** ".epub", ".zip", ".opf", ".log"). Call it with dir's lock held, so that no
** live build of the book owns them.
*/
void RemoveStaleTemporaries(const std::string& dir, const std::string& name);

/*
** The files the Open eBook package at opf_path lists (relative to the
** package file's folder), when it carries the engine's generator mark;
** empty otherwise. Names that could lead outside that folder are ignored.
*/
std::set<std::string> OwnedPackageFiles(const std::string& opf_path);

/* Removes path and everything under it; links are removed, not followed. */
void RemoveTree(const std::string& path);

/* True when dir/name exists in no form (no file, folder or link, and no
   part of its path is a file), so a new file there replaces nothing. */
bool NameIsFree(const std::string& dir, const std::string& name);

/*
** Switches dir to a new package, staged whole in the folder staged: files
** (paths relative to dir, none of them existing in dir) are moved into
** place without replacing anything, then the package file package (a name
** in both folders) replaces the old one in one rename: a reader sees the
** old package or the new one. Afterwards the files of previous that the
** new package no longer lists are removed. A journal beside the package
** records the switch until it is done, so that a later build can finish
** the work of a killed one (RecoverPackageSwitch). False with *error set
** when the switch did not happen; the old package is then untouched.
*/
bool SwitchPackage(const std::string& dir, const std::string& staged,
                   const std::vector<std::string>& files, const std::string& package,
                   const std::set<std::string>& previous, std::string* error);

/* Finishes a switch to package that a killed build left unfinished: every
   file its journal names that the package now in place does not list is
   removed. Call it with dir's lock held. */
void RecoverPackageSwitch(const std::string& dir, const std::string& package);

/*
** Resolves the output directory as the project names it (*dir, canonical),
** takes its lock for a build of the book name (in *lock), then clears what
** killed builds of that book left there: stale temporaries and an
** unfinished package switch. False with *error set when the directory does
** not exist, cannot be opened, or stayed locked by another process.
*/
bool PrepareOutput(const std::string& output_directory, const std::string& name, std::string* dir,
                   std::unique_ptr<FolderLock>* lock, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_OUTFOLDER_H */
