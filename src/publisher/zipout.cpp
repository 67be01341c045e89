/*
** Zip output with libzip: fixed entry times, stored or deflated entries,
** and a temporary file renamed into place only when it is complete.
*/
#include "publisher/zipout.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "publisher/files.h"

namespace pub {
namespace {

/* MS-DOS date and time of every entry: 1980-01-01 00:00:00. */
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

/* Adds one entry; false when libzip refuses it. */
bool AddEntry(zip_t* za, const OutFile& f, int level) {
  zip_source_t* src = zip_source_buffer(za, f.data.data(), f.data.size(), 0);
  if (!src) return false;
  zip_int64_t idx = zip_file_add(za, f.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (idx < 0) {
    zip_source_free(src);
    return false;
  }
  zip_uint64_t i = zip_uint64_t(idx);
  return zip_set_file_compression(za, i, f.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                  f.deflate ? zip_uint32_t(level) : 0) == 0 &&
         zip_file_set_dostime(za, i, kDosTime, kDosDate, 0) == 0 &&
         zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, 0100644u << 16) == 0;
}

}  // namespace

bool StageZip(const std::string& path, const std::vector<OutFile>& files, int level,
              std::string* temp, std::string* error) {
  std::string tmp = TempTemplate(path);
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *error =
        "The book \"" + path + "\" cannot be written; check that the output directory is writable.";
    return false;
  }
  close(fd);
  int zerr = 0;
  zip_t* za = zip_open(tmp.c_str(), ZIP_TRUNCATE, &zerr);
  bool ok = za != nullptr;
  for (size_t i = 0; ok && i < files.size(); i++) ok = AddEntry(za, files[i], level);
  if (za && ok) {
    ok = zip_close(za) == 0;
    if (!ok) zip_discard(za);
  } else if (za) {
    zip_discard(za);
  }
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
  if (rename(temp.c_str(), path.c_str()) == 0) return true;
  unlink(temp.c_str());
  *error = "The book \"" + path + "\" could not be put in place; any earlier book is kept.";
  return false;
}

}  // namespace pub
