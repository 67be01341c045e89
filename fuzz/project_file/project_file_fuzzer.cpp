/*
** Fuzz target: the engine's project file parser. Whatever it accepts must
** survive a save and a reopen unchanged; whatever it refuses must leave the
** project it was given as it was, with a reason.
*/
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "publisher/automation/projectfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  pub::Project project;
  project.book_title = "kept on failure";
  project.sources.push_back("kept.html");
  const std::string before = pub::FormatProjectFile(project);
  pub::Status parsed = pub::ParseProjectFile(text, &project);
  if (!parsed.ok()) {
    if (parsed.message().empty() || pub::FormatProjectFile(project) != before) abort();
    return 0;
  }
  const std::string saved = pub::FormatProjectFile(project);
  pub::Project reopened;
  if (!pub::ParseProjectFile(saved, &reopened).ok()) abort();
  if (pub::FormatProjectFile(reopened) != saved) abort();
  return 0;
}
