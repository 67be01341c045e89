/*
** The build log: what a build tells the user besides success or failure,
** one note per line; the error log writes it out when the project asks.
*/
#ifndef QV_PUBLISHER_BUILDLOG_H
#define QV_PUBLISHER_BUILDLOG_H

#include <string>
#include <utility>
#include <vector>

namespace pub {

/* Warnings about left-out resources, removed scripts, broken links, in the
   order they were noted. */
struct BuildLog {
  std::vector<std::string> lines;
  void note(std::string line) { lines.push_back(std::move(line)); }
};

}  // namespace pub

#endif /* QV_PUBLISHER_BUILDLOG_H */
