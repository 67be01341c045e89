/*
** Paths and URLs of a book: containment in a folder, what an href in a
** source points at, hrefs between output files, URL escaping and decoding,
** and the claiming of safe, unique output names.
*/
#ifndef QV_PUBLISHER_PATHS_H
#define QV_PUBLISHER_PATHS_H

#include <string>

#include "publisher/book.h"

namespace pub {

/* The canonical absolute path of path (symbolic links, "." and ".."
   resolved), "" when it does not exist or is too long. */
std::string RealPath(const std::string& path);

/* The folder part of path ("." when it has none, "/" for the root), its
   last part, and a file name without its extension (a leading dot is no
   extension). */
std::string DirName(const std::string& path);
std::string BaseName(const std::string& path);
std::string Stem(const std::string& name);

/* A file or folder name of ASCII letters, digits, '-', '_' and inner dots:
   every other byte becomes '_', leading dots go, "" becomes "file". */
std::string SafeName(const std::string& raw);

/* True when path lies inside folder dir. The test is on the text: both must
   be canonical (RealPath), so that ".." and symbolic links are resolved. */
bool Inside(const std::string& path, const std::string& dir);

/* s with each "%XX" (two hexadecimal digits) replaced by its byte. */
std::string PercentDecode(const std::string& s);

/* The URL scheme of href in lower case, "" when it has none. */
std::string UrlScheme(const std::string& href);

/* Escapes an external URL so that it is a valid URL in XML: bytes outside
   printable ASCII, the characters " < > \ ^ ` { | } and blank, and a '%'
   that does not start an escape. */
std::string EscapeUrl(const std::string& url);

/* Resolves an href or src found in source doc. http, https, mailto, ftp and
   tel URLs (and "//host" ones, as https) are kExternal; other schemes are
   kDropped. A local path (percent-decoded, relative to the source's
   folder) resolves to kDoc when it names a source of the book, else to
   kFile with its real path, or kDropped when it does not exist. A bare
   "#fragment" is the source itself. Containment is not checked here. */
Href ResolveHref(const Book& book, int doc, const std::string& href);

/* Resolves the reference of an image, stylesheet or font found in source
   doc: as ResolveHref, and besides a file: URL ("file:///path", host
   empty or "localhost") is the local file it names. */
Href ResolveResource(const Book& book, int doc, const std::string& ref);

/* The containment rule for what a book embeds: true when real_path (a
   canonical path, RealPath) is a regular file and, when the project sets
   ResourceFolder, lies inside it. On false *why says what is wrong, for
   the log. Whether the content is of its kind is for the caller. */
bool MayEmbed(const Book& book, const std::string& real_path, std::string* why);

/* The relative href from output file from to output file to. */
std::string RelativeHref(const std::string& from, const std::string& to);

}  // namespace pub

#endif /* QV_PUBLISHER_PATHS_H */
