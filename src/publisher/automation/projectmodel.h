/*
** The project model: everything an "SBPublisher.Project" holds, as plain
** UTF-8 data that the builder, the project file and the writers read.
*/
#ifndef QV_PUBLISHER_PROJECTMODEL_H
#define QV_PUBLISHER_PROJECTMODEL_H

#include <string>
#include <vector>

namespace pub {

/* Everything a project holds: its properties as set through automation
   (UTF-8 text) and its source documents in the order they were added. */
struct Project {
  std::string author_first_name;
  std::string author_file_as;
  std::string book_title;
  std::string category;
  std::string book_file_name;
  std::string output_directory;
  std::string error_directory;
  std::string isbn;
  std::string publisher;
  std::string publish_date;
  std::string language;
  std::string resource_folder; /* "" or the one folder resources are embedded from */
  std::string cover_image;     /* "" or the image file that is the book's cover */
  int zoom = 2;                /* 0 small, 1 large, 2 both */
  int build_target = 0;        /* 0 Open eBook, 1 "1200", 2 "1150", 3 "1100" */
  bool error_feedback = false;
  bool compress = false;
  bool underline_links = true;
  bool convert_to_jpeg = true;
  bool prescale_images = true;
  bool keep_anchors = false;
  bool encrypt = false;
  bool require_isbn = false;
  bool generate_cover = true;       /* draw a cover when the book has none */
  std::vector<std::string> sources; /* paths as added */
};

}  // namespace pub

#endif /* QV_PUBLISHER_PROJECTMODEL_H */
