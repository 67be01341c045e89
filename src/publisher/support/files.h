/*
** Whole files for the engine: reading regular files within a size limit,
** and writing through a temporary sibling that is flushed, then renamed.
*/
#ifndef QV_PUBLISHER_FILES_H
#define QV_PUBLISHER_FILES_H

#include <stddef.h>

#include <string>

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

/* A name for a temporary sibling of path: "<dir>/.<name>.tmp-XXXXXX", with
   the X's to be filled by mkstemp or mkdtemp. */
std::string TempTemplate(const std::string& path);

/* Flushes the file at path to disk, so that a rename never puts an
   incomplete file in place of an old one after a crash. */
bool SyncFile(const std::string& path);

/* Writes data to a new temporary sibling of path (TempTemplate, mode
   0644), flushed to disk, and sets *temp to its name, for the caller to
   rename into place or remove. False with *err the system's error number
   and nothing left behind. */
bool WriteTempFile(const std::string& path, const std::string& data, std::string* temp, int* err);

/* Writes data to path through a temporary sibling (TempTemplate, mode
   0644), flushed to disk and renamed over path. False with *err the
   system's error number; the temporary file is removed and an earlier file
   at path kept. */
bool WriteFileAtomic(const std::string& path, const std::string& data, int* err);

}  // namespace pub

#endif /* QV_PUBLISHER_FILES_H */
