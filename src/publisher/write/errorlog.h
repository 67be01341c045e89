/*
** The engine's error log: "<BookFileName>.log" in the project's error
** directory, the notes of one run and its outcome, one line per entry.
*/
#ifndef QV_PUBLISHER_ERRORLOG_H
#define QV_PUBLISHER_ERRORLOG_H

#include <string>

#include "publisher/automation/projectmodel.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* True when the project asks for an error log (ErrorFeedback set and an
   ErrorDirectory given). */
bool WantsErrorLog(const Project& project);

/* The path of the project's error log: "<BookFileName>.log" in its error
   directory, or "SBPublisher.log" there when BookFileName is no plain file
   name (a log must never be written outside that folder). */
std::string ErrorLogPath(const Project& project);

/*
** Writes the log of one operation (operation names it, e.g. "Build"),
** replacing an earlier one: a first line naming the operation and the book,
** then each of log's lines, then "Succeeded." or "Failed: <sentence>" of
** outcome. Control characters inside an entry become blanks so that every
** entry stays on one line. The folder is created when missing; the file is
** written to a temporary name and renamed into place. A failed status when
** the log cannot be written.
*/
Status WriteErrorLog(const Project& project, const char* operation, const BuildLog& log,
                     const Status& outcome);

/* An error log written to a temporary file, not yet in place. */
struct StagedLog {
  std::string temp, path;
  ~StagedLog();
};

/* Writes the log as WriteErrorLog does, but leaves it in a temporary file
   beside its place (*staged), for CommitErrorLog to rename it there. */
Status StageErrorLog(const Project& project, const char* operation, const BuildLog& log,
                     const Status& outcome, StagedLog* staged);

/* Renames the staged log into place. */
Status CommitErrorLog(StagedLog* staged);

}  // namespace pub

#endif /* QV_PUBLISHER_ERRORLOG_H */
