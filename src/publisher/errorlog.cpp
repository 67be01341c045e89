/*
** The engine's error log, written per run into the project's error
** directory. It holds the run's notes and outcome, never file contents.
*/
#include "publisher/errorlog.h"

#include <string.h>

#include <filesystem>
#include <system_error>

#include "publisher/files.h"
#include "publisher/projectfile.h"
#include "publisher/validate.h"

namespace pub {

bool WantsErrorLog(const Project& project) {
  return project.error_feedback && !project.error_directory.empty();
}

std::string ErrorLogPath(const Project& project) {
  // A book name that is not a plain file name may not steer the path, so the log is then called
  // SBPublisher.log.
  std::string name =
      IsPlainFileName(project.book_file_name) ? project.book_file_name : "SBPublisher";
  std::string dir = project.error_directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name + ".log";
}

/* One entry as one line: control characters become blanks. */
static void AppendEntry(std::string* out, const std::string& entry) {
  // The cast keeps bytes from 0x80 up, negative where char is signed, out of the test for
  // controls, so UTF-8 text survives.
  for (char c : entry) *out += ((unsigned char)c < 0x20 || c == 0x7f) ? ' ' : c;
  *out += '\n';
}

bool WriteErrorLog(const Project& project, const char* operation, const BuildLog& log,
                   const std::string* failure, std::string* error) {
  std::string text;
  AppendEntry(&text, std::string(operation) + " of \"" + project.book_file_name + "\"");
  for (const std::string& line : log.lines) AppendEntry(&text, line);
  AppendEntry(&text, failure != nullptr ? "Failed: " + *failure : std::string("Succeeded."));
  std::string path = ErrorLogPath(project);
  int err = 0;
  // Refused before a file call is made: a C string ends at the NUL, so the system would be given
  // another folder's name.
  if (project.error_directory.find('\0') != std::string::npos) {
    err = EINVAL;
  } else {
    std::error_code ec;
    // ec keeps a failure from throwing and is not read; the write below decides the outcome, and
    // err carries its reason.
    std::filesystem::create_directories(project.error_directory, ec);
    if (WriteFileAtomic(path, text, &err)) return true;
  }
  *error = "The error log \"" + path + "\" cannot be written (" + strerror(err) +
           "); set ErrorDirectory to a folder you can write to.";
  return false;
}

}  // namespace pub
