/*
** Writing a finished book's files into a zip archive (the EPUB container or
** the OEB package's zip), atomically: temporary file, then rename.
*/
#ifndef QV_PUBLISHER_ZIPOUT_H
#define QV_PUBLISHER_ZIPOUT_H

#include <string>
#include <vector>

#include "publisher/images/spool.h"

namespace pub {

/* One file of a book: its path inside the book and its bytes, in data or,
   when spool is set, in that range of the spool (a processed image), or,
   when shared is set, in that string (the bytes of several files, held
   once by the caller for as long as the files are written). */
struct OutFile {
  std::string name;
  std::string data;
  bool deflate = true;
  const Spool* spool = nullptr;
  SpoolRange range;
  const std::string* shared = nullptr;

  size_t size() const { return spool ? range.size : shared ? shared->size() : data.size(); }
};

/* True for media types whose bytes are compressed already (JPEG, PNG,
   GIF, WOFF, WOFF2): deflating them again costs the time of the whole
   zip and saves a percent or two, so a book not asked to be small stores
   them. */
bool AlreadyCompressed(const std::string& media_type);

/* The bytes of f: f.data itself, or its range read from the spool into
 *scratch. Null when the spool cannot be read. */
const std::string* FileBytes(const OutFile& f, std::string* scratch);

/* Writes files, in order, as the zip archive path. Every entry gets the
   same fixed time (1980-01-01 00:00) and no extra fields, so the same files
   give the same bytes; an entry is deflated (at level, 0 the library's
   default) when its deflate flag is set, else stored. The archive is written to a temporary file in
   path's folder and renamed over path, so a failure leaves any earlier archive as it was. False
   with *error set to one sentence on failure. */
bool WriteZip(const std::string& path, const std::vector<OutFile>& files, std::string* error,
              int level = 0);

/* Deflate levels: the fastest for every book (the zip is written on one
   thread after the parallel work, so its level shows in the build's time;
   level 1 still takes a book to about a third), the strongest when the
   project asks for compression. */
constexpr int kDefaultDeflate = 1;
constexpr int kStrongestDeflate = 9;

/* Writes the archive as WriteZip does, deflated entries at level (0 the
   library's default), but leaves it in the temporary file *temp, flushed
   to disk, for the caller to rename over path or remove. */
bool StageZip(const std::string& path, const std::vector<OutFile>& files, int level,
              std::string* temp, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_ZIPOUT_H */
