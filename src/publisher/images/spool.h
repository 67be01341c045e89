/*
** Bytes the build has made and writes only at the end (the book's
** processed images), kept in an unlinked temporary file once those held in
** memory pass a limit, so that a book of large photographs costs the
** memory of the few being processed, not of all of them.
*/
#ifndef QV_PUBLISHER_SPOOL_H
#define QV_PUBLISHER_SPOOL_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <mutex>
#include <string>

namespace pub {

/* Where one piece of spooled bytes lies in its spool. */
struct SpoolRange {
  uint64_t offset = 0;
  size_t size = 0;
};

/* An append-only temporary file with no name: it never shows in a folder,
   and it goes when it is closed, also when the process is killed. Put and
   Read may be called from several threads at once. */
class Spool {
 public:
  /* The file is made in folder (the book's output directory, where the
     book's bytes go anyway); nothing is made until the first Put. */
  explicit Spool(std::string folder);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  /* Appends data and sets *at to where it lies. False when the file cannot
     be made or written (a full disk): the caller keeps data in memory. */
  bool Put(const std::string& data, SpoolRange* at);

  /* Reads size bytes at offset within at into buf; false on a read error
     or a short read. */
  bool ReadAt(const SpoolRange& at, uint64_t offset, void* buf, size_t size) const;

  /* Reads the whole range into *data. */
  bool Read(const SpoolRange& at, std::string* data) const;

 private:
  bool Open();

  std::string folder_;
  std::mutex open_;
  std::atomic<int> fd_{-1};
  std::atomic<uint64_t> end_{0};
  std::atomic<bool> failed_{false};
};

/* How many bytes of processed images a build keeps in memory before it
   spools the rest. The default lets small books never touch the disk for
   their images; 0 spools every image (tests do). */
constexpr size_t kImageMemoryBytes = 32u << 20;
void SetImageMemoryLimit(size_t bytes);
size_t ImageMemoryLimit();

}  // namespace pub

#endif /* QV_PUBLISHER_SPOOL_H */
