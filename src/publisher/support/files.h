/*
** Whole files for the engine: reading regular files within a size limit,
** and the one way the engine writes files and makes folders: one mode,
** new files or temporary siblings that are flushed, then renamed.
*/
#ifndef QV_PUBLISHER_FILES_H
#define QV_PUBLISHER_FILES_H

#include <stddef.h>
#include <sys/types.h>

#include <string>

#include "publisher/support/status.h"

namespace pub {

/* Reads the file at path whole into *data. Only a regular file is read (a
   pipe would block, a device might never end), and only when it holds at
   most limit bytes, checked before anything is read and again while
   reading. False with *err (when not null) the system's error number:
   EISDIR for a folder, EINVAL for another file that is not regular, EFBIG
   when it is larger than limit. */
bool ReadFile(const std::string& path, size_t limit, std::string* data, int* err = nullptr);

/* ReadFile for a canonical absolute path (RealPath): every folder on the
   path and the file itself are opened in turn below the one before, none
   through a symbolic link, and the bytes are read from the descriptor so
   opened. A check made on the path's text (containment in a folder) then
   holds for what is read, even when a folder on the path was swapped for
   a link to elsewhere after the check. *err is ELOOP or ENOTDIR when a
   part of the path is a symbolic link now, EINVAL for a path that is not
   absolute or holds "." or "..". */
bool ReadFileNoFollow(const std::string& path, size_t limit, std::string* data, int* err = nullptr);

/* The name of a temporary sibling of the file or folder name:
   ".<name>.tmp-XXXXXX", the X's to be filled by mkstemp or mkdtemp; and
   whether entry is such a name of name, its X's filled. */
std::string TempName(const std::string& name);
bool IsTempName(const std::string& entry, const std::string& name);

/* A name for a temporary sibling of path: "<dir>/" + TempName(<name>). */
std::string TempTemplate(const std::string& path);

/* The mode of every file the engine writes: 0644 less the process's umask.
   The umask is read once, while the program starts (before any thread),
   from /proc/self/status; it is never set, so threads that create files
   meanwhile are not affected. */
mode_t FileMode();

/* Creates the folder path and the folders above it that are missing (mode
   0777 less the umask, as the system applies it). A Failure::kSystem status,
   reason the system's text, when one cannot be made or path is no folder. */
Status MakeFolders(const std::string& path);

/* Flushes the file at path to disk, so that a rename never puts an
   incomplete file in place of an old one after a crash. */
Status SyncFile(const std::string& path);

/* Gives the file at path the engine's mode (FileMode), for a file another
   library wrote. */
Status SetFileMode(const std::string& path);

/* Whether a written file is flushed to disk before it is closed, or left to
   a flush of the whole folder (syncfs) later. */
enum class Flush { kFile, kLater };

/* Writes data as a new file at path, which must not exist (the folders on
   the way are made, MakeFolders), with mode FileMode. A Failure::kSystem
   status on failure, and nothing left at path. */
Status WriteNewFile(const std::string& path, const std::string& data, Flush flush);

/* Writes data to a new temporary sibling of path (TempTemplate, mode
   FileMode), flushed to disk, and sets *temp to its name, for the caller to
   rename into place or remove. A Failure::kSystem status on failure, with
   nothing left behind. */
Status WriteTempFile(const std::string& path, const std::string& data, std::string* temp);

/* Writes data to path through a temporary sibling (WriteTempFile), renamed
   over path. A Failure::kSystem status on failure; the temporary file is
   removed and an earlier file at path kept. */
Status WriteFileAtomic(const std::string& path, const std::string& data);

}  // namespace pub

#endif /* QV_PUBLISHER_FILES_H */
