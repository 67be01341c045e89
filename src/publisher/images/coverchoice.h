/*
** Which image of the sources is the book's cover, when the project names
** none: one the first document shows and marks as the cover by its file
** name, id, class or alternative text, or else its first image when that
** is a large upright picture.
*/
#ifndef QV_PUBLISHER_COVERCHOICE_H
#define QV_PUBLISHER_COVERCHOICE_H

#include <string>
#include <vector>

namespace pub {

/* An image the first document shows, in document order. */
struct ShownImage {
  std::string real_path; /* the local file it shows */
  std::string id, cls, alt;
  int width = 0, height = 0; /* its pixels, 0 when unknown */
};

/* The smallest height of a first picture taken for a cover. */
constexpr int kMinCoverHeight = 600;

/* The index in images of the cover the first document marks, -1 for
   none. An image whose file is named cover.* comes first, then one whose
   id, class or alt says cover, then the first image when it is at least
   kMinCoverHeight pixels tall and taller than wide. */
int MarkedCover(const std::vector<ShownImage>& images);

/* Whether a name or text says cover: the word "cover" on its own or as a
   part of a name joined by '-', '_', '.' or ' ' (any case), or glued to
   "image"/"img"/"page"/"art" as in "coverimage" and "frontcover". */
bool SaysCover(const std::string& text);

}  // namespace pub

#endif /* QV_PUBLISHER_COVERCHOICE_H */
