/*
** The book's embedded resources: images its sources reference, taken when
** they are regular files (inside ResourceFolder when it is set) whose
** content is an image of a type the target takes.
*/
#ifndef QV_PUBLISHER_RESOURCES_H
#define QV_PUBLISHER_RESOURCES_H

#include <stddef.h>

#include <string>

#include "publisher/book.h"
#include "publisher/images/images.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* Images larger than this are left out: no e-book needs one. */
constexpr size_t kMaxImageBytes = 64u << 20;

/* The image type from a file's first bytes (JPEG, PNG, GIF, BMP, TIFF,
   WebP, or SVG for markup holding "<svg"), "" when it is none we take. */
std::string SniffImage(const std::string& data);

/* The usual extension of an image type SniffImage returns, or of a font
   or stylesheet type (FontOrSheetExtension). */
const char* ImageExtension(const std::string& media_type);

/* The font type from a file's signature (font/ttf, font/otf, font/woff,
   font/woff2), "" when it is no font. */
std::string SniffFont(const std::string& data);

/* ".css" for a stylesheet type, the extension of a SniffFont type, nullptr
   for any other. */
const char* FontOrSheetExtension(const std::string& media_type);

/* Reads the file at real path (canonical) that the book embeds: true
   with its bytes when the containment rule (MayEmbed) lets it in, else
   false with *why saying what is wrong. The bytes come from the file the
   rule was checked on: it is opened along its canonical path without
   following a symbolic link (ReadFileNoFollow), so a folder swapped for a
   link to elsewhere after the check is refused, not followed. */
bool ReadEmbedded(const Book& book, const std::string& real_path, std::string* data,
                  std::string* why);

/* Reads the font at real path for the book: true with its bytes and type
   when the containment rule (MayEmbed) lets it in and it is a font, else
   false with *why saying what is wrong. */
bool ReadFont(const Book& book, const std::string& real_path, std::string* data,
              std::string* media_type, std::string* why);

/* Registers the image at real path (found in source doc) as a resource.
   Returns its index, or -1 with the reason logged (not a regular file,
   outside ResourceFolder, unreadable, not a supported image, a header
   claiming too many pixels, an SVG that is no SVG document); Open eBook
   books get no SVG. An SVG is made safe here, removals logged; raster
   images are decoded later, by ProcessImages. Adds to *resources (the
   book's, of which it reads nothing else). */
int AddImage(const Book& book, int doc, const std::string& real_path, ResourceSet* resources,
             BuildLog* log);

/* How the book's device profile and switches want its images written. */
ImageRules ImageRulesFor(const Book& book);

/* The most that the images decoded at one time may cost in memory: the
   threads that process images wait for each other to stay below it. */
constexpr size_t kImageBudgetBytes = 256u << 20;

/* Decodes and writes again every raster image of the book for its device
   profile and switches (images.h), in parallel; SVG images were made safe
   when they were added. An image that does not decode is left out (its
   alt text stays in the documents) and logged, like the conversions.
   Rewrites *resources (the book's); the written images beyond
   ImageMemoryLimit go to spool. */
void ProcessImages(const Book& book, ResourceSet* resources, Spool* spool, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_RESOURCES_H */
