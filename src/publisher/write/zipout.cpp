/*
** Zip output with libzip: fixed entry times, stored or deflated entries,
** and a temporary file renamed into place only when it is complete.
*/
#include "publisher/write/zipout.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "publisher/support/files.h"
#include "publisher/support/threads.h"

namespace pub {
namespace {

/* MS-DOS date and time of every entry: 1980-01-01 00:00:00. */
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

/* An entry's bytes deflated as libzip would (raw deflate, its window and
   memory level), with their size and CRC. */
struct Deflated {
  std::string data;
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  int level = 0;
};

bool Deflate(const std::string& in, int level, Deflated* out) {
  /* zlib's state is freed however this ends, an allocation that throws
     included */
  struct Stream {
    z_stream z{};
    bool open = false;
    ~Stream() {
      if (open) deflateEnd(&z);
    }
  } st;
  z_stream& z = st.z;
  st.open = deflateInit2(&z, level == 0 ? Z_DEFAULT_COMPRESSION : level, Z_DEFLATED, -MAX_WBITS,
                         MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) == Z_OK;
  if (!st.open) return false;
  out->data.resize(deflateBound(&z, uLong(in.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = uInt(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out->data.data());
  z.avail_out = uInt(out->data.size());
  int rc = deflate(&z, Z_FINISH);
  out->data.resize(z.total_out);
  /* kept until the archive is written: without the spare room of the bound */
  if (out->data.capacity() > out->data.size() + out->data.size() / 4 + 4096)
    out->data = std::string(out->data);
  out->size = in.size();
  out->crc = zip_uint32_t(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(in.data()), uInt(in.size())));
  out->level = level;
  return rc == Z_STREAM_END;
}

/*
** An entry as libzip reads it, when the archive is written: straight from
** the spool, a buffer at a time, or (d set) the deflated bytes several
** entries share, which libzip copies into the archive as they are.
*/
struct EntrySource {
  const Spool* spool = nullptr;
  SpoolRange range;
  const Deflated* d = nullptr;
  zip_uint64_t pos = 0;
  zip_error_t error;

  zip_uint64_t size() const { return d ? d->data.size() : range.size; }
};

zip_int64_t ReadEntry(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  EntrySource* s = static_cast<EntrySource*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      zip_uint64_t n = std::min<zip_uint64_t>(len, s->size() - s->pos);
      if (s->d) {
        memcpy(data, s->d->data.data() + s->pos, size_t(n));
      } else if (n > 0 && !s->spool->ReadAt(s->range, s->pos, data, size_t(n))) {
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
      st->size = s->size();
      st->valid |= ZIP_STAT_SIZE;
      if (s->d) {
        st->size = s->d->size;
        st->comp_size = s->d->data.size();
        st->crc = s->d->crc;
        st->comp_method = ZIP_CM_DEFLATE;
        st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
      }
      return sizeof(*st);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
      /* the deflate level's flags, as libzip's own compression sets them */
      zip_file_attributes_t* a = static_cast<zip_file_attributes_t*>(data);
      int level = s->d->level;
      a->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
      a->general_purpose_bit_flags = level == 1 || level == 2 ? (2 << 1)
                                     : level >= 8             ? (1 << 1)
                                                              : 0;
      a->general_purpose_bit_mask = 0x0006;
      return 0;
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&s->error);
      delete s;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      if (!s->d) return ZIP_SOURCE_SUPPORTS_READABLE;
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                            ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

/* The bytes of entry f that StageZip deflates itself: those of a deflated
   entry held in memory (a spooled one is read as libzip writes it); null
   for any other entry. */
const std::string* InMemory(const OutFile& f) {
  if (!f.deflate || f.spool) return nullptr;
  return f.shared ? f.shared : &f.data;
}

/* The text deflated at one time across threads (an entry larger than this
   is deflated alone): the output buffers are about the size of their
   input. */
constexpr size_t kDeflateBudgetBytes = 32u << 20;

/* The source of entry f: its bytes in memory, its spooled range, or the
   deflated bytes d it shares with other entries. */
zip_source_t* Source(zip_t* za, const OutFile& f, const Deflated* d) {
  if (!d && f.shared) return zip_source_buffer(za, f.shared->data(), f.shared->size(), 0);
  if (!d && !f.spool) return zip_source_buffer(za, f.data.data(), f.data.size(), 0);
  EntrySource* s = new EntrySource{d ? nullptr : f.spool, f.range, d};
  zip_error_init(&s->error);
  zip_source_t* src = zip_source_function(za, ReadEntry, s);
  if (!src) {
    zip_error_fini(&s->error);
    delete s;
  }
  return src;
}

/* Adds one entry (from its deflated bytes when d is set); false when
   libzip refuses it. */
bool AddEntry(zip_t* za, const OutFile& f, int level, const Deflated* d = nullptr) {
  zip_source_t* src = Source(za, f, d);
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

bool AlreadyCompressed(const std::string& media_type) {
  return media_type == "image/jpeg" || media_type == "image/png" || media_type == "image/gif" ||
         media_type == "font/woff" || media_type == "font/woff2";
}

const std::string* FileBytes(const OutFile& f, std::string* scratch) {
  if (f.shared) return f.shared;
  if (!f.spool) return &f.data;
  return f.spool->Read(f.range, scratch) ? scratch : nullptr;
}

/* The temporary archive of StageZip: discarded and removed unless kept,
   also when an allocation throws half-way. */
struct ZipStage {
  std::string tmp;
  zip_t* za = nullptr;
  bool keep = false;
  ~ZipStage() {
    if (za) zip_discard(za);
    if (!keep) unlink(tmp.c_str());
  }
};

Status StageZip(const std::string& path, const std::vector<OutFile>& files, int level,
                std::string* temp) {
  ZipStage stage{TempTemplate(path)};
  int fd = mkstemp(stage.tmp.data());
  if (fd < 0) {
    int err = errno;
    stage.keep = true; /* nothing was made */
    return Status::System(
        err,
        "The book \"" + path + "\" cannot be written; check that the output directory is writable.",
        strerror(err));
  }
  close(fd);
  int zerr = 0;
  stage.za = zip_open(stage.tmp.c_str(), ZIP_TRUNCATE, &zerr);
  bool ok = stage.za != nullptr;
  /* every deflated entry held in memory is deflated here, in parallel, and
     handed to libzip as it would have written it (which it would do one
     entry after the other); bytes several entries share are deflated once,
     since a deflate a name would cost its setup (some hundred kilobytes of
     state cleared) for every name of a file */
  std::vector<const std::string*> todo;
  std::unordered_map<const std::string*, size_t> slot;
  for (const OutFile& f : files) {
    const std::string* bytes = InMemory(f);
    if (bytes && slot.emplace(bytes, todo.size()).second) todo.push_back(bytes);
  }
  std::vector<Deflated> deflated(todo.size());
  std::vector<char> done(todo.size(), 0);
  ParallelFor(
      int(todo.size()),
      [&todo, &deflated, &done, level](int k) {
        done[size_t(k)] = Deflate(*todo[size_t(k)], level, &deflated[size_t(k)]);
      },
      [&todo](int k) { return todo[size_t(k)]->size(); }, kDeflateBudgetBytes);
  for (size_t i = 0; ok && i < files.size(); i++) {
    const Deflated* d = nullptr;
    if (const std::string* bytes = InMemory(files[i])) {
      size_t k = slot.at(bytes);
      if (done[k]) d = &deflated[k];
    }
    ok = AddEntry(stage.za, files[i], level, d);
  }
  if (ok) {
    ok = zip_close(stage.za) == 0;
    if (ok) stage.za = nullptr; /* closed and freed; on failure still to discard */
  }
  /* libzip writes the archive to a file of its own and renames it over
     tmp: the mode is set once it is complete */
  ok = ok && SetFileMode(stage.tmp).ok() && SyncFile(stage.tmp).ok();
  if (!ok)
    return Status::Failed("The book \"" + path +
                          "\" could not be written completely (disk full or not writable?); any "
                          "earlier book is kept.");
  *temp = stage.tmp;
  stage.keep = true;
  return Status();
}

}  // namespace pub
