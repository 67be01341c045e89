/*
** Identifiers (ids.h): the book's UUID from its content, its modification
** time and anchor names.
*/
#include "publisher/support/ids.h"

#include <nettle/sha1.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "publisher/support/text.h"

namespace pub {

std::string ContentUuid(const Book& book, const std::string& language) {
  /* Our namespace for book identifiers, then every input that shapes the
     book, each ended by a NUL so that fields cannot run into each other. */
  static const unsigned char kNamespace[16] = {0x5b, 0x1e, 0x9c, 0x4a, 0x27, 0x0d, 0x4e, 0x61,
                                               0x8f, 0x3a, 0xc2, 0x77, 0x10, 0xe4, 0x95, 0xd8};
  const Project& p = *book.project;
  struct sha1_ctx ctx;
  sha1_init(&ctx);
  sha1_update(&ctx, sizeof kNamespace, kNamespace);
  auto feed = [&ctx](const std::string& s) {
    sha1_update(&ctx, s.size() + 1, reinterpret_cast<const uint8_t*>(s.c_str()));
  };
  for (const std::string* s : {&p.author_first_name, &p.author_file_as, &p.book_title, &p.category,
                               &p.book_file_name, &p.publisher, &p.publish_date, &language})
    feed(*s);
  for (const SourceDoc& d : book.docs) feed(d.text);
  for (const Resource& r : book.resources) {
    if (r.spool) {
      uint8_t chunk[64 * 1024];
      for (size_t at = 0; at < r.range.size; at += sizeof chunk) {
        size_t n = std::min(sizeof chunk, r.range.size - at);
        if (!r.spool->ReadAt(r.range, at, chunk, n)) break; /* writing it fails the build */
        sha1_update(&ctx, n, chunk);
      }
    } else {
      sha1_update(&ctx, r.data.size(), reinterpret_cast<const uint8_t*>(r.data.data()));
    }
    feed(r.media_type);
  }
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&ctx, sizeof digest, digest);
  digest[6] = uint8_t((digest[6] & 0x0F) | 0x50); /* version 5: name-based, SHA-1 */
  digest[8] = uint8_t((digest[8] & 0x3F) | 0x80); /* RFC 4122 variant */
  char buf[64];
  snprintf(buf, sizeof buf,
           "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
           digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
           digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
           digest[15]);
  return buf;
}

/* The range of times that xsd:dateTime writes with a four-digit year:
   0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z. */
static const long long kFirstTime = -62135596800LL, kLastTime = 253402300799LL;

std::string ModifiedTime(const Book& book) {
  time_t when = 0;
  const char* epoch = getenv("SOURCE_DATE_EPOCH");
  bool from_env =
      epoch && *epoch && strlen(epoch) < 16 && strspn(epoch, "0123456789") == strlen(epoch);
  if (from_env) {
    when = time_t(strtoll(epoch, nullptr, 10));
  } else {
    struct stat st;
    for (const std::string& path : book.inputs)
      if (stat(path.c_str(), &st) == 0 && st.st_mtime > when) when = st.st_mtime;
  }
  /* a later time (SOURCE_DATE_EPOCH has 15 digits, a file's time may be
     set to anything) would need a five-digit year, which the package's
     dcterms:modified cannot hold: such times become the last one it can */
  if ((long long)when > kLastTime) when = time_t(kLastTime);
  if ((long long)when < kFirstTime) when = time_t(kFirstTime);
  struct tm tm;
  char buf[32];
  gmtime_r(&when, &tm);
  strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::string SanitizeId(const std::string& raw) {
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : raw) {
    if (IsAlnum(char(c)) || c == '_' || c == '-' || c == '.') {
      id.push_back(char(c));
    } else {
      id.push_back('_');
      if (c >= 0x80) {
        id.push_back(kHex[c >> 4]);
        id.push_back(kHex[c & 15]);
      }
    }
  }
  if (id.empty() || IsAlpha(id[0]) || id[0] == '_') return id;
  std::string name(1, 'x'); /* a name starts with a letter or '_' */
  return name + id;
}

}  // namespace pub
