/*
** The book's embedded resources (resources.h): reading, sniffing and
** converting the images its sources reference.
*/
#include "publisher/resources.h"

#include "publisher/files.h"
#include "publisher/imageconv.h"
#include "publisher/paths.h"

namespace pub {

// Decides what an image is from its bytes and registers it once per book. AddImage answers a known
// path from res_index; for a new one it runs permission, reading, sniffing and the target's format
// as one chain, where the first check to fail sets why. An empty why after the chain means
// success, and only then do res_index and resources grow together, so an index leads to its own
// entry.
std::string SniffImage(const std::string& data) {
  if (data.compare(0, 3, "\xFF\xD8\xFF") == 0) return "image/jpeg";
  if (data.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "image/png";
  if (data.compare(0, 6, "GIF87a") == 0 || data.compare(0, 6, "GIF89a") == 0) return "image/gif";
  std::string head = data.substr(0, 4096);
  size_t start = head.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start != std::string::npos && head[start] == '<' && head.find("<svg") != std::string::npos)
    return "image/svg+xml";
  return "";
}

// Whatever is not one of the three raster types falls through to ".svg", "" included, so the type
// has to be one that was recognised.
const char* ImageExtension(const std::string& media_type) {
  if (media_type == "image/jpeg") return ".jpg";
  if (media_type == "image/png") return ".png";
  if (media_type == "image/gif") return ".gif";
  return ".svg";
}

int AddImage(Book* book, int doc, const std::string& real_path, BuildLog* log) {
  const SourceDoc& d = book->docs[doc];
  auto it = book->res_index.find(real_path);
  std::string why, data, type;
  if (it != book->res_index.end()) {
    return it->second; /* the rule is the book's, not the source's: it passed once */
  } else if (!MayEmbed(*book, real_path, &why)) {
    /* why names the rule */
  } else if (!ReadFile(real_path, kMaxImageBytes, &data)) {
    why = "it cannot be read or is larger than 64 MB";
  } else if ((type = SniffImage(data)).empty()) {
    why = "it is not a JPEG, PNG, GIF or SVG image";
  } else if (book->flavor == Flavor::kOeb && type == "image/gif") {
    // Only data and type change here: the resource stays registered under the GIF's own path, so
    // later references to that file still find it.
    std::string png;
    if (GifToPng(data, &png)) {
      data = std::move(png);
      type = "image/png";
    } else {
      why = "it is a GIF image that cannot be converted to PNG";
    }
  } else if (book->flavor == Flavor::kOeb && type == "image/svg+xml") {
    why = "Open eBook documents here take JPEG and PNG images, and SVG is not converted";
  }
  if (!why.empty()) {
    log->note(d.path + ": image " + LogQuote(real_path) + " left out: " + why);
    return -1;
  }
  // The size before push_back is the new entry's position: with 3 resources held, the path maps to
  // 3 and 3 is returned.
  book->res_index.emplace(real_path, int(book->resources.size()));
  book->resources.push_back({real_path, "", type, std::move(data)});
  return int(book->resources.size()) - 1;
}

}  // namespace pub
