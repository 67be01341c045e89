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

#include "publisher/automation/projectfile.h"
#include "publisher/automation/validate.h"
#include "publisher/support/files.h"
#include "publisher/write/outputnames.h"

namespace pub {

bool WantsErrorLog(const Project& project) {
  return project.error_feedback && !project.error_directory.empty();
}

std::string ErrorLogPath(const Project& project) {
  std::string dir = project.error_directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + OutputFileName(Output::kLog, IsPlainFileName(project.book_file_name)
                                                ? project.book_file_name
                                                : std::string(kFallbackLogBook));
}

/* One entry as one line: control characters become blanks. */
static void AppendEntry(std::string* out, const std::string& entry) {
  for (char c : entry) *out += ((unsigned char)c < 0x20 || c == 0x7f) ? ' ' : c;
  *out += '\n';
}

StagedLog::~StagedLog() {
  if (!temp.empty()) unlink(temp.c_str());
}

static Status LogFailure(const std::string& path, int err) {
  return Status::System(err,
                        "The error log \"" + path + "\" cannot be written (" + strerror(err) +
                            "); set ErrorDirectory to a folder you can write to.",
                        strerror(err));
}

Status StageErrorLog(const Project& project, const char* operation, const BuildLog& log,
                     const Status& outcome, StagedLog* staged) {
  std::string text;
  AppendEntry(&text, std::string(operation) + " of \"" + project.book_file_name + "\"");
  for (const std::string& line : log.lines) AppendEntry(&text, line);
  AppendEntry(&text, outcome.ok() ? std::string("Succeeded.") : "Failed: " + outcome.message());
  staged->path = ErrorLogPath(project);
  struct stat st;
  /* the rename that puts the log in place must not fail once the book is
     in: a folder (or anything but a file) at the log's name fails now */
  if (lstat(staged->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return LogFailure(staged->path, S_ISDIR(st.st_mode) ? EISDIR : EEXIST);
  Status made = MakeFolders(project.error_directory);
  if (!made.ok()) return LogFailure(staged->path, made.errnum());
  Status written = WriteTempFile(staged->path, text, &staged->temp);
  return written.ok() ? written : LogFailure(staged->path, written.errnum());
}

Status CommitErrorLog(StagedLog* staged) {
  if (rename(staged->temp.c_str(), staged->path.c_str()) == 0) {
    staged->temp.clear();
    return Status();
  }
  return LogFailure(staged->path, errno);
}

Status WriteErrorLog(const Project& project, const char* operation, const BuildLog& log,
                     const Status& outcome) {
  StagedLog staged;
  Status written = StageErrorLog(project, operation, log, outcome, &staged);
  return written.ok() ? CommitErrorLog(&staged) : written;
}

}  // namespace pub
