/*
** Writing a finished book's files into a zip archive (the EPUB container or
** the OEB package's zip) in a temporary file, for the writer to rename.
*/
#ifndef QV_PUBLISHER_ZIPOUT_H
#define QV_PUBLISHER_ZIPOUT_H

#include <string>
#include <vector>

#include "publisher/support/status.h"
#include "publisher/write/outfile.h"

namespace pub {

/* True for media types whose bytes are compressed already (JPEG, PNG,
   GIF, WOFF, WOFF2): deflating them again costs the time of the whole
   zip and saves a percent or two, so a book not asked to be small stores
   them. */
bool AlreadyCompressed(const std::string& media_type);

/* Deflate levels: the fastest for every book (the zip is written on one
   thread after the parallel work, so its level shows in the build's time;
   level 1 still takes a book to about a third), the strongest when the
   project asks for compression. */
constexpr int kDefaultDeflate = 1;
constexpr int kStrongestDeflate = 9;

/* Writes files, in order, as a zip archive for path, left in the
   temporary file *temp beside it (TempTemplate), flushed to disk, with the
   engine's file mode, for the caller to rename over path or remove. Every
   entry gets the same fixed time (1980-01-01 00:00) and no extra fields,
   so the same files give the same bytes; an entry is deflated at level (0
   the library's default) when its deflate flag is set, else stored. A
   failed status, its sentence naming path, when the archive cannot be
   written; nothing is left behind then. */
Status StageZip(const std::string& path, const std::vector<OutFile>& files, int level,
                std::string* temp);

}  // namespace pub

#endif /* QV_PUBLISHER_ZIPOUT_H */
