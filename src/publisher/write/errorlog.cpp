/*
** The engine's error log, written per run into the project's error
** directory. It holds the run's notes and outcome, never file contents.
*/
#include "publisher/write/errorlog.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "publisher/support/files.h"
#include "publisher/automation/projectfile.h"
#include "publisher/automation/validate.h"

namespace pub {

bool WantsErrorLog(const Project& project) {
  return project.error_feedback && !project.error_directory.empty();
}

std::string ErrorLogPath(const Project& project) {
  std::string name =
      IsPlainFileName(project.book_file_name) ? project.book_file_name : "SBPublisher";
  std::string dir = project.error_directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + name + ".log";
}

/* One entry as one line: control characters become blanks. */
static void AppendEntry(std::string* out, const std::string& entry) {
  for (char c : entry) *out += ((unsigned char)c < 0x20 || c == 0x7f) ? ' ' : c;
  *out += '\n';
}

StagedLog::~StagedLog() {
  if (!temp.empty()) unlink(temp.c_str());
}

static std::string LogFailure(const std::string& path, int err) {
  return "The error log \"" + path + "\" cannot be written (" + strerror(err) +
         "); set ErrorDirectory to a folder you can write to.";
}

bool StageErrorLog(const Project& project, const char* operation, const BuildLog& log,
                   const std::string* failure, StagedLog* staged, std::string* error) {
  std::string text;
  AppendEntry(&text, std::string(operation) + " of \"" + project.book_file_name + "\"");
  for (const std::string& line : log.lines) AppendEntry(&text, line);
  AppendEntry(&text, failure != nullptr ? "Failed: " + *failure : std::string("Succeeded."));
  staged->path = ErrorLogPath(project);
  int err = EINVAL;
  struct stat st;
  /* the rename that puts the log in place must not fail once the book is
     in: a folder (or anything but a file) at the log's name fails now */
  if (lstat(staged->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    err = S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
  } else if (project.error_directory.find('\0') == std::string::npos) {
    std::error_code ec;
    std::filesystem::create_directories(project.error_directory, ec);
    if (WriteTempFile(staged->path, text, &staged->temp, &err)) return true;
  }
  *error = LogFailure(staged->path, err);
  return false;
}

bool CommitErrorLog(StagedLog* staged, std::string* error) {
  if (rename(staged->temp.c_str(), staged->path.c_str()) == 0) {
    staged->temp.clear();
    return true;
  }
  *error = LogFailure(staged->path, errno);
  return false;
}

bool WriteErrorLog(const Project& project, const char* operation, const BuildLog& log,
                   const std::string* failure, std::string* error) {
  StagedLog staged;
  return StageErrorLog(project, operation, log, failure, &staged, error) &&
         CommitErrorLog(&staged, error);
}

}  // namespace pub
