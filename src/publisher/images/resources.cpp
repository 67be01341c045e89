/*
** The book's embedded resources (resources.h): reading, sniffing and
** converting the images its sources reference.
*/
#include "publisher/images/resources.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "publisher/support/files.h"
#include "publisher/images/images.h"
#include "publisher/images/raster.h"
#include "publisher/support/paths.h"
#include "publisher/images/profiles.h"
#include "publisher/images/svg.h"
#include "publisher/support/threads.h"

namespace pub {

std::string SniffImage(const std::string& data) {
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "image/png";
  if (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0) return "image/gif";
  if (data.compare(0, 2, "BM") == 0 && data.size() >= 26) return "image/bmp";
  if (data.compare(0, 4, "II*\0", 4) == 0 || data.compare(0, 4, "MM\0*", 4) == 0)
    return "image/tiff";
  if (data.compare(0, 4, "RIFF") == 0 && data.compare(8, 4, "WEBP") == 0) return "image/webp";
  std::string head = data.substr(0, 4096);
  size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start != std::string::npos && head[start] == '<' && head.find("<svg") != std::string::npos)
    return "image/svg+xml";
  return "";
}

const char* ImageExtension(const std::string& media_type) {
  if (media_type == "image/jpeg") return ".jpg";
  if (media_type == "image/png") return ".png";
  if (media_type == "image/gif") return ".gif";
  if (const char* other = FontOrSheetExtension(media_type)) return other;
  return ".svg";
}

/* The font types a book embeds: signature, media type, extension. */
static const struct {
  const char* magic;
  const char* media_type;
  const char* ext;
} kFonts[] = {
    {"\x00\x01\x00\x00", "font/ttf", ".ttf"},
    {"true", "font/ttf", ".ttf"},
    {"OTTO", "font/otf", ".otf"},
    {"wOFF", "font/woff", ".woff"},
    {"wOF2", "font/woff2", ".woff2"},
};

std::string SniffFont(const std::string& data) {
  for (const auto& f : kFonts)
    if (data.size() >= 12 && data.compare(0, 4, f.magic, 4) == 0) return f.media_type;
  return "";
}

const char* FontOrSheetExtension(const std::string& media_type) {
  if (media_type == "text/css" || media_type == "text/x-oeb1-css") return ".css";
  for (const auto& f : kFonts)
    if (media_type == f.media_type) return f.ext;
  return nullptr;
}

bool ReadEmbedded(const Book& book, const std::string& real_path, std::string* data,
                  std::string* why) {
  if (!MayEmbed(book, real_path, why)) return false;
  int err = 0;
  if (ReadFileNoFollow(real_path, kMaxImageBytes, data, &err)) return true;
  if (err == ELOOP || err == ENOTDIR)
    *why = "a folder on its path became a symbolic link while the book was built";
  else
    *why = "it cannot be read or is larger than 64 MB";
  return false;
}

bool ReadFont(const Book& book, const std::string& real_path, std::string* data,
              std::string* media_type, std::string* why) {
  if (!ReadEmbedded(book, real_path, data, why)) return false;
  *media_type = SniffFont(*data);
  if (media_type->empty()) *why = "it is not a TrueType, OpenType, WOFF or WOFF2 font";
  return !media_type->empty();
}

int AddImage(const Book& book, int doc, const std::string& real_path, ResourceSet* resources,
             BuildLog* log) {
  const SourceDoc& d = book.docs[size_t(doc)];
  int known = resources->find(real_path);
  std::string why, data, type;
  ImageHeader h;
  size_t file_bytes = 0;
  if (known >= 0) {
    return known; /* the rule is the book's, not the source's: it passed once */
  } else if (!ReadEmbedded(book, real_path, &data, &why)) {
    /* why names the rule */
  } else if ((type = SniffImage(data)).empty()) {
    why = "it is not a JPEG, PNG, GIF, BMP, TIFF, WebP or SVG image";
  } else if (book.flavor == Flavor::kOeb && type == "image/svg+xml") {
    why = "Open eBook documents here take JPEG and PNG images, and SVG is not converted";
  } else if (type == "image/svg+xml") {
    std::string svg;
    std::vector<std::string> removed;
    if (!SanitizeSvg(data, &svg, &removed, &why)) why = "it is not a usable SVG image: " + why;
    for (const std::string& r : removed)
      log->note(d.path() + ": image " + LogQuote(real_path) + ": removed " + r);
    data = std::move(svg);
  } else if (file_bytes = data.size(), ReadImageHeader(data, type, &h, &why)) {
    /* read again when processed, so that memory stays bounded: the
       buffer itself goes, not only its bytes (clear() would keep it) */
    std::string().swap(data);
  }
  if (!why.empty()) {
    log->note(d.path() + ": image " + LogQuote(real_path) + " left out: " + why);
    return -1;
  }
  int added = resources->add({real_path, "", type, std::move(data)});
  Resource& r = (*resources)[size_t(added)];
  r.doc = doc, r.width = h.width, r.height = h.height;
  r.decode_bytes = h.decoder_bytes + (type == "image/svg+xml" ? 0 : file_bytes);
  return added;
}

ImageRules ImageRulesFor(const Book& b) {
  const Profile& p = ProfileFor(b.flavor == Flavor::kOeb ? 0 : b.project->build_target);
  ImageRules r;
  if (b.project->prescale_images) {
    r.max_width = p.screen_width;
    r.max_height = p.screen_height;
    r.greyscale = p.greyscale;
  }
  r.convert_to_jpeg = b.project->convert_to_jpeg;
  r.keep_gif = b.flavor == Flavor::kEpub && !b.project->convert_to_jpeg;
  return r;
}

namespace {

/* What decoding an image may cost in memory, for the thread budget: its
   pixels, fewer for a JPEG that shrinks while it decodes, its file's bytes
   and the buffers its decoder allocates for itself. */
size_t DecodeCost(const Resource& r, const ImageRules& rules) {
  size_t pixels = size_t(r.width) * size_t(r.height);
  if (r.media_type == "image/jpeg" && rules.max_width > 0)
    pixels = std::min(pixels, size_t(rules.max_width) * size_t(rules.max_height) * 4);
  return pixels * 4 + size_t(r.decode_bytes);
}

}  // namespace

void ProcessImages(const Book& book, ResourceSet* resources, Spool* spool, BuildLog* log) {
  ImageRules rules = ImageRulesFor(book);
  size_t n = resources->size();
  std::vector<WrittenImage> out(n);
  std::vector<std::string> why(n);
  /* The written images stay in memory up to the limit; later ones go to
     the spool as soon as they are made (or stay in memory when the spool
     cannot be written: the book's own writing then reports the disk). */
  std::atomic<size_t> held{0};
  size_t limit = ImageMemoryLimit();
  ParallelFor(
      int(n),
      [&book, resources, &rules, &out, &why, &held, limit, spool](int i) {
        Resource& r = (*resources)[size_t(i)]; /* only this call touches it */
        std::string data;
        if (r.media_type == "image/svg+xml") return;
        /* read again, as it was checked: a folder swapped for a link
           since then brings in nothing from outside ResourceFolder */
        if (!ReadEmbedded(book, r.real_path, &data, &why[i])) return;
        ProcessImage(data, r.media_type, rules, &out[i], &why[i]);
        std::string& bytes = out[i].data;
        if (!why[i].empty() || held.fetch_add(bytes.size()) + bytes.size() <= limit) return;
        if (!spool->Put(bytes, &r.range)) return;
        held -= bytes.size();
        r.spool = spool;
        std::string().swap(bytes);
      },
      [resources, &rules](int i) { return DecodeCost((*resources)[size_t(i)], rules); },
      kImageBudgetBytes);
  ReleaseBuffers(); /* the calling thread's; the others' went with them */
  size_t i = 0;
  resources->retain([&book, log, &out, &why, &i](Resource& r) {
    size_t k = i++;
    std::string where = book.docs[size_t(r.doc)].path() + ": image " + LogQuote(r.real_path);
    if (!why[k].empty()) {
      log->note(where + " left out: " + why[k]);
      return false;
    }
    for (const std::string& note : out[k].notes) log->note(where + ": " + note);
    if (r.media_type != "image/svg+xml") {
      r.media_type = std::move(out[k].media_type);
      r.data = std::move(out[k].data);
      r.width = out[k].width, r.height = out[k].height;
    }
    return true;
  });
}

}  // namespace pub
