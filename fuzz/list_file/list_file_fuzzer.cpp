/*
** Fuzz target: the list file. The input is written as a list file and the
** whole build script runs over it against permissive objects; the sources
** it adds must be exactly the lines a list file's rules give.
*/
#include <ctype.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "autocall/autocall.h"
#include "quorvane/quorvane.h"
#include "support/permissive.h"

namespace {

char g_listPath[] = "/tmp/qv-fuzz-list-XXXXXX";

void Cleanup(void) {
  unlink(g_listPath);
  qvfuzz::UnregisterPermissiveClasses();
  dhShutdown(TRUE);
}

/* The CP_ACP text as the library passes it on. */
std::u16string Widen(const std::string& text) {
  std::u16string wide(text.size() + 1, u'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), int(wide.size()));
  if (n <= 0) abort();
  wide.resize(size_t(n - 1));
  return wide;
}

/*
** What the build script must add for a list file of these bytes, written
** from the rules rather than from the script: reads of at most 1023 bytes,
** each ending after a line end; a read is the text up to its first NUL;
** trailing white space removed, empty entries skipped, and entries whose
** full path does not resolve or cannot be read skipped. Each entry is
** passed as written (trimmed), so as its CP_ACP text.
*/
std::vector<std::u16string> ExpectedSources(const uint8_t* data, size_t size) {
  std::vector<std::u16string> out;
  for (size_t pos = 0; pos < size;) {
    size_t len = 0;
    while (len < 1023 && pos + len < size && data[pos + len++] != '\n') {
    }
    std::string entry(reinterpret_cast<const char*>(data + pos), len);
    pos += len;
    entry.resize(strlen(entry.c_str()));
    while (!entry.empty() && isspace((unsigned char)entry.back())) entry.pop_back();
    char full[1024];
    if (entry.empty() || _fullpath(full, entry.c_str(), sizeof full) == nullptr ||
        _access(full, 4) != 0) {
      continue;
    }
    out.push_back(Widen(entry));
  }
  return out;
}

void WriteListFile(const uint8_t* data, size_t size) {
  FILE* f = fopen(g_listPath, "wb");
  if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
}

/* Settings as ParseOptions leaves them for "quorvane -f <list> ."; the
   command-line source "." keeps the script from stopping for lack of
   sources, so that every input runs the whole script. */
void FillSettings(BuildSettings* s) {
  strcpy(s->author, "Author");
  strcpy(s->title, "Title");
  strcpy(s->category, "Unclassified");
  strcpy(s->name, "ebook");
  strcpy(s->outdir, "/tmp");
  strcpy(s->list_file, g_listPath);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  int fd = mkstemp(g_listPath);
  if (fd < 0) abort();
  close(fd);
  atexit(Cleanup);
  if (FAILED(dhStartup(TRUE, FALSE)) || FAILED(qvfuzz::RegisterPermissiveClasses())) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteListFile(data, size);
  static BuildSettings settings;
  settings = BuildSettings();
  FillSettings(&settings);
  char dot[] = ".";
  char* files[] = {dot};
  if (RunBuildScript(&settings, 1, files) != kStatusSuccess) abort();

  std::vector<std::u16string> expected = ExpectedSources(data, size);
  char full[1024];
  if (_fullpath(full, ".", sizeof full) == nullptr) abort();
  expected.push_back(Widen(full));
  qvfuzz::Permissive* project = qvfuzz::LastProject();
  if (project == nullptr || project->AddedSources() != expected) abort();
  project->Release();
  return 0;
}
