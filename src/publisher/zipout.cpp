/*
** Zip output with libzip: fixed entry times, stored or deflated entries,
** and a temporary file renamed into place only when it is complete.
*/
#include "publisher/zipout.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>

#include "publisher/files.h"

namespace pub {
namespace {

/* MS-DOS date and time of every entry: 1980-01-01 00:00:00. */
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

/* A spooled entry as libzip reads it: straight from the spool, a buffer
   at a time, when the archive is written. */
struct SpoolSource {
  // Borrowed: the spool must outlive zip_close, which is when libzip reads the entries.
  const Spool* spool;
  SpoolRange range;
  // Bytes handed out since the last open, from 0 to range.size.
  uint64_t pos = 0;
  zip_error_t error;
};

// The callback libzip drives for a spooled entry. state is the SpoolSource made in Source; the
// meaning of data and len depends on cmd. Failures return -1 and leave their reason in s->error,
// which libzip then fetches with ZIP_SOURCE_ERROR.
zip_int64_t ReadSpool(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  SpoolSource* s = static_cast<SpoolSource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      // Each open starts again at the first byte, so the source can be read more than once.
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Never past the range: for 100 bytes and a 64-byte buffer the reads give 64, then 36, then
      // 0, which tells libzip the data has ended.
      zip_uint64_t n = std::min<zip_uint64_t>(len, s->range.size - s->pos);
      if (n > 0 && !s->spool->ReadAt(s->range, s->pos, data, size_t(n))) {
        zip_error_set(&s->error, ZIP_ER_READ, EIO);
        return -1;
      }
      s->pos += n;
      return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      zip_stat_t* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = s->range.size;
      // Only the size is declared known; libzip ignores fields whose valid bit is unset.
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      // Once the source exists it owns its state, and this command is the last one it sends.
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Picks the entry's bytes: shared first, then the spool when set, else the file's own data. The 0
// passed to zip_source_buffer means libzip neither copies nor frees the buffer, so the OutFile
// must stay unchanged until the archive is closed or discarded.
zip_source_t* Source(zip_t* za, const OutFile& f) {
  if (f.shared) return zip_source_buffer(za, f.shared->data(), f.shared->size(), 0);
  if (!f.spool) return zip_source_buffer(za, f.data.data(), f.data.size(), 0);
  SpoolSource* s = new SpoolSource{f.spool, f.range};
  zip_error_init(&s->error);
  zip_source_t* src = zip_source_function(za, ReadSpool, s);
  // Without a source no ZIP_SOURCE_FREE will ever come, so the state is released here.
  if (!src) {
    zip_error_fini(&s->error);
    delete s;
  }
  return src;
}

/* Adds one entry; false when libzip refuses it. */
bool AddEntry(zip_t* za, const OutFile& f, int level) {
  zip_source_t* src = Source(za, f);
  if (!src) return false;
  zip_int64_t idx = zip_file_add(za, f.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    // zip_file_add takes over the source only when it succeeds.
    zip_source_free(src);
    return false;
  }
  zip_uint64_t i = zip_uint64_t(idx);
  // A failure from here on leaves the entry in the archive; StageZip then discards the whole
  // archive. The external attributes carry the Unix mode in their upper 16 bits: a regular file,
  // rw-r--r--.
  return zip_set_file_compression(za, i, f.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                  f.deflate ? zip_uint32_t(level) : 0) == 0 &&
         zip_file_set_dostime(za, i, kDosTime, kDosDate, 0) == 0 &&
         zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) == 0;
}

}  // namespace

bool AlreadyCompressed(const std::string& media_type) {
  return media_type == "image/jpeg" || media_type == "image/png" || media_type == "image/gif" ||
         media_type == "font/woff" || media_type == "font/woff2";
}

// Gives the file's bytes without copying unless they are spooled, in which case they are read into
// scratch. The result points into f or at scratch and lasts no longer than they do; null means the
// spool could not be read.
const std::string* FileBytes(const OutFile& f, std::string* scratch) {
  if (f.shared) return f.shared;
  if (!f.spool) return &f.data;
  return f.spool->Read(f.range, scratch) ? scratch : nullptr;
}

bool StageZip(const std::string& path, const std::vector<OutFile>& files, int level,
              std::string* temp, std::string* error) {
  std::string tmp = TempTemplate(path);
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *error =
        "The book \"" + path + "\" cannot be written; check that the output directory is writable.";
    return false;
  }
  // mkstemp was needed only to claim a unique name; libzip opens the file by path.
  close(fd);
  int zerr = 0;
  // ZIP_TRUNCATE makes libzip start afresh instead of examining the empty file as an existing
  // archive.
  zip_t* za = zip_open(tmp.c_str(), ZIP_TRUNCATE, &zerr);
  bool ok = za != nullptr;
  for (size_t i = 0; ok && i < files.size(); i++) ok = AddEntry(za, files[i], level);
  if (za && ok) {
    // The entries are read, compressed and written here, so a full disk or a failed spool read
    // shows up now. After a failed close the handle is still allocated and has to be discarded.
    ok = zip_close(za) == 0;
    if (!ok) zip_discard(za);
  } else if (za) {
    zip_discard(za);
  }
  // The mask can be read only by setting it, so it is put back at once. mkstemp creates files as
  // 0600; with a mask of 022 the chmod below gives 0644.
  mode_t mask = umask(022);
  umask(mask);
  ok = ok && chmod(tmp.c_str(), 0666 & ~mask) == 0 && SyncFile(tmp);
  if (!ok) {
    unlink(tmp.c_str());
    *error = "The book \"" + path +
             "\" could not be written completely (disk full or not writable?); any earlier book is "
             "kept.";
    return false;
  }
  *temp = tmp;
  return true;
}

bool WriteZip(const std::string& path, const std::vector<OutFile>& files, std::string* error,
              int level) {
  std::string temp;
  if (!StageZip(path, files, level, &temp, error)) return false;
  // rename replaces an existing book in one step, so path holds either the earlier book or the
  // complete new one.
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  *error = "The book \"" + path + "\" could not be put in place; any earlier book is kept.";
  return false;
}

}  // namespace pub
