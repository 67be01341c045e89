/*
** The cover the sources mark (coverchoice.h).
*/
#include "publisher/images/coverchoice.h"

#include "publisher/support/text.h"

namespace pub {
namespace {

bool IsSeparator(char c) { return c == '-' || c == '_' || c == '.' || c == ' ' || IsSpace(c); }

/* The file name of a path without its folder and extension, lower case. */
std::string Stem(const std::string& path) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, keeping the whole path.
  std::string name = path.substr(path.rfind('/') + 1);
  // Cuts at the first dot, so "Cover.old.jpg" also gives "cover".
  return Lower(name.substr(0, name.find('.')));
}

}  // namespace

// Compares whole words: "front-cover" matches, "discover" and "cover2" do not.
bool SaysCover(const std::string& text) {
  static const char* const kGlued[] = {"coverimage", "coverimg", "coverpage", "coverart",
                                       "frontcover", "bookcover"};
  std::string t = Lower(text);
  size_t start = 0;
  while (start <= t.size()) {
    size_t end = start;
    while (end < t.size() && !IsSeparator(t[end])) end++;
    std::string word = t.substr(start, end - start);
    if (word == "cover") return true;
    for (const char* g : kGlued)
      if (word == g) return true;
    start = end + 1;
  }
  return false;
}

// Returns an index into images, or -1. File names are tried across the whole list first, so a
// later cover.jpg beats an earlier image whose id says cover.
int MarkedCover(const std::vector<ShownImage>& images) {
  for (size_t i = 0; i < images.size(); i++)
    if (Stem(images[i].real_path) == "cover") return int(i);
  for (size_t i = 0; i < images.size(); i++)
    if (SaysCover(images[i].id) || SaysCover(images[i].cls) || SaysCover(images[i].alt))
      return int(i);
  // Last resort, for the first image alone; a square one fails.
  if (!images.empty() && images[0].height >= kMinCoverHeight &&
      images[0].height > images[0].width)
    return 0;
  return -1;
}

}  // namespace pub
