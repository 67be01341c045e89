/*
** The saved project file: a UTF-8 text of "Key=value" lines under a fixed
** first line, values escaped so that any text and path round-trips.
*/
#ifndef QV_PUBLISHER_PROJECTFILE_H
#define QV_PUBLISHER_PROJECTFILE_H

#include <string>

#include "publisher/automation/projectmodel.h"
#include "publisher/support/status.h"

namespace pub {

/* The first line of every project file. */
extern const char kProjectFileHeader[];

/* The project as the text of a project file. */
std::string FormatProjectFile(const Project& project);

/* Parses the text of a project file into *out (replaced as a whole only on
   success). A failed status (Failure::kFailed) on a malformed text, its
   sentence naming the line and what is wrong with it. */
Status ParseProjectFile(const std::string& text, Project* out);

/* Writes the project to path atomically: a temporary file beside it, then
   a rename, so that a failed save keeps an earlier file. Refuses a path
   that is one of the project's sources, or where something other than a
   project file (a file whose first line is not the header, a folder, a
   device) exists, so that a save never destroys a user's file. On failure
   a Failure::kSystem status with the system's error number, EEXIST for a
   refused path. */
Status SaveProjectFile(const Project& project, const std::string& path);

/* Reads and parses the project file at path: a Failure::kSystem status
   when it cannot be read, kFailed when it was read but is malformed. */
Status LoadProjectFile(const std::string& path, Project* out);

}  // namespace pub

#endif /* QV_PUBLISHER_PROJECTFILE_H */
