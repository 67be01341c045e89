/*
** Decoding an HTML source: its bytes, in whatever charset they came, to the
** UTF-8 text the parser reads.
*/
#ifndef QV_PUBLISHER_DECODE_H
#define QV_PUBLISHER_DECODE_H

#include <string>

namespace pub {

/* Decodes the bytes of an HTML source to UTF-8. The encoding is taken from
   a byte order mark, else from a <meta> charset in the first 1024 bytes,
   else UTF-8 when the bytes are valid UTF-8, else Windows-1252. *encoding
   names the one used (lower case). An unknown meta charset falls back to
   the last two rules. A declared single-byte charset that the bytes
   plainly contradict (they are valid UTF-8 with multi-byte sequences, which
   text in a single-byte charset almost never is) loses to UTF-8; *ignored,
   when not null, then gets the declared label, else "". */
std::string DecodeHtml(const std::string& bytes, std::string* encoding,
                       std::string* ignored = nullptr);

}  // namespace pub

#endif /* QV_PUBLISHER_DECODE_H */
