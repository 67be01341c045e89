/*
** The engine's book model and its writers, shared by the automation classes
** (project.cpp, builder.cpp) and the book writers. Plain C++; no COM here.
*/
#ifndef QV_PUBLISHER_BOOK_H
#define QV_PUBLISHER_BOOK_H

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
  int zoom = 2;          /* 0 small, 1 large, 2 both */
  int build_target = 0;  /* 0 Open eBook, 1 "1200", 2 "1150", 3 "1100" */
  bool error_feedback = false;
  bool compress = false;
  bool underline_links = true;
  bool convert_to_jpeg = true;
  bool prescale_images = true;
  bool keep_anchors = false;
  bool encrypt = false;
  bool require_isbn = false;
  std::vector<std::string> sources; /* paths as added */
};

/* What a build tells the user besides success or failure: warnings about
   left-out resources, removed scripts, broken links. Written to the error
   log when the project asks for one. */
struct BuildLog {
  std::vector<std::string> lines;
  void note(std::string line) { lines.push_back(std::move(line)); }
};

/* Each writer returns true on success; on failure false with *error set to
   one sentence that tells the user what to fix. A failed build leaves no
   partial book and keeps an earlier one. The project has been validated. */
bool WriteEpub(const Project& project, BuildLog* log, std::string* error);
bool WriteOeb(const Project& project, bool flat, BuildLog* log, std::string* error);

}  // namespace pub

#endif /* QV_PUBLISHER_BOOK_H */
