/*
** The book being written: its sources, resources, output names and package
** metadata, shared by the EPUB and Open eBook writers and the HTML intake.
*/
#ifndef QV_PUBLISHER_PACKAGE_H
#define QV_PUBLISHER_PACKAGE_H

#include <string>
#include <vector>

#include "publisher/book.h"
#include "publisher/buildlog.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlNs;

namespace pub {

/* Reads and decodes every source, chooses output names, scans the sources
   for anchors, links and images, reads the images and fills in the package
   metadata. False with *error set when a source cannot be read or the
   output would overwrite an input. */
bool LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log,
              std::string* error);

/* Sets how many threads load and convert sources: 0 (the default) means
   one per processor, at most 8. The output does not depend on it. */
void SetWriterThreads(int threads);

/* Converts every source (ConvertSource, in parallel), merges their log
   lines in source order and releases the sources' texts. Returns the
   documents in source order. */
std::vector<std::string> ConvertAll(Book* book, BuildLog* log);

/* Resolves an href or src found in source doc. A local path resolves to
   kDoc when it names a source of the book, else to kFile with its real path
   (or kDropped when it does not exist). */
Href ResolveHref(const Book& book, int doc, const std::string& href);

/* Registers the image at real path (found in source doc) as a resource.
   Returns its index, or -1 with the reason logged (outside the source's
   folder tree, unreadable, not a supported image). */
int AddImage(Book* book, int doc, const std::string& real_path, BuildLog* log);

/* True when path lies inside folder dir (both canonical). */
bool Inside(const std::string& path, const std::string& dir);

/* The relative href from output file from to output file to. */
std::string RelativeHref(const std::string& from, const std::string& to);

/* Makes name (a path relative to the content root) unique in the book and
   safe in a URL and on every file system, and records it. */
std::string ClaimName(Book* book, const std::string& dir, const std::string& base,
                      const std::string& ext);

/* True when tag is a well-formed BCP 47 language tag (syntax only). */
bool IsLanguageTag(const std::string& tag);

/* Escapes an external URL so that it is a valid URL in XML: bytes outside
   printable ASCII and the characters " < > \ ^ ` { | } and blank. */
std::string EscapeUrl(const std::string& url);

/* The modification time of the book: SOURCE_DATE_EPOCH when set, else the
   newest modification time of its inputs, as CCYY-MM-DDThh:mm:ssZ. */
std::string ModifiedTime(const Book& book);

/* A name-based (SHA-1, version 5) UUID over the project's metadata, the
   sources' texts and the images' bytes, as "urn:uuid:...". */
std::string ContentUuid(const Book& book);

/* Serialises an XML document as UTF-8 with its declaration, then frees it.
   "" when libxml2 runs out of memory. */
std::string DumpXml(_xmlDoc* doc);

/* Appends element name (in parent's namespace) with text content. */
_xmlNode* AddElement(_xmlNode* parent, const char* name, const std::string& text = "");

/* Sets attribute name of n to value. */
void Prop(_xmlNode* n, const char* name, const std::string& value);

/* Appends a Dublin Core element name (namespace dc) with text to meta. */
_xmlNode* AddDc(_xmlNode* meta, _xmlNs* dc, const char* name, const std::string& text);

/* One entry of the table of contents: nesting depth from 0, label, href. */
struct NavEntry {
  int depth;
  std::string label;
  std::string href;
};

/* The table of contents: every h1-h3 heading in source order, nested by
   level; a source without headings is one entry under its title. */
std::vector<NavEntry> TableOfContents(const Book& book);

}  // namespace pub

#endif /* QV_PUBLISHER_PACKAGE_H */
