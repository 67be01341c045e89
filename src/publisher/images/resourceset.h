/*
** The book's embedded files (images, fonts, stylesheets) and the index by
** real path that finds them, kept together so that they cannot disagree.
*/
#ifndef QV_PUBLISHER_RESOURCESET_H
#define QV_PUBLISHER_RESOURCESET_H

#include <stdint.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "publisher/images/spool.h"

namespace pub {

/* One embedded file: an image, a font or a stylesheet. */
struct Resource {
  std::string real_path;
  std::string out_name;
  std::string media_type;
  std::string data;             /* its bytes, unless they are in the spool: */
  const Spool* spool = nullptr; /* a processed image kept out of memory */
  SpoolRange range;
  int doc = -1;  /* the first source that references it */
  int width = 0; /* pixels as written (as displayed); 0 for SVG */
  int height = 0;
  uint64_t decode_bytes = 0; /* a raster image: what decoding it costs beyond its pixels */
};

/* True when r is an image (raster or SVG), not a font or a sheet. */
inline bool IsImage(const Resource& r) { return r.media_type.compare(0, 6, "image/") == 0; }

/* The resources in the order they were added, each found by its real path
   (which is not to be changed once added). */
class ResourceSet {
 public:
  using iterator = std::vector<Resource>::iterator;
  using const_iterator = std::vector<Resource>::const_iterator;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  Resource& operator[](size_t i) { return items_[i]; }
  const Resource& operator[](size_t i) const { return items_[i]; }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  /* The index of the resource of real_path, -1 when there is none. */
  int find(const std::string& real_path) const {
    auto it = index_.find(real_path);
    return it == index_.end() ? -1 : it->second;
  }
  /* The resource of real_path, null when there is none. */
  const Resource* get(const std::string& real_path) const {
    int i = find(real_path);
    return i < 0 ? nullptr : &items_[size_t(i)];
  }
  bool contains(const std::string& real_path) const { return index_.count(real_path) != 0; }
  /* The index of the image of real_path, -1 when the book holds no image
     there (none, or a font or a sheet). */
  int find_image(const std::string& real_path) const {
    int i = find(real_path);
    return i >= 0 && IsImage(items_[size_t(i)]) ? i : -1;
  }

  /* Adds r at the end and returns its index; its real path keeps leading to
     the first resource added under it. */
  int add(Resource r) {
    int i = int(items_.size());
    index_.emplace(r.real_path, i);
    items_.push_back(std::move(r));
    return i;
  }

  /* Keeps, in order, the resources for which keep(r) is true (keep may
     change r, but not its real path). */
  template <class Keep>
  void retain(Keep keep) {
    std::vector<Resource> kept;
    index_.clear();
    for (Resource& r : items_) {
      if (!keep(r)) continue;
      index_.emplace(r.real_path, int(kept.size()));
      kept.push_back(std::move(r));
    }
    items_ = std::move(kept);
  }

 private:
  std::vector<Resource> items_;
  std::map<std::string, int> index_; /* real path -> items_[] */
};

}  // namespace pub

#endif /* QV_PUBLISHER_RESOURCESET_H */
