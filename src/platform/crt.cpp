/*
** The Windows runtime's _fullpath, _access, gmtime_s and localtime_s on
** POSIX: lexical full-path resolution against the current directory, the
** access test by mode, and thread-safe time breakdowns.
*/
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/ole.h"

/*
** Appends the path's components to out (which holds `*length` bytes, a
** leading "/" at least), dropping empty and "." components and letting ".."
** remove the last one (never the root). out has room for the whole
** combination, which normalising can only shorten.
*/
static void AppendComponents(char* out, size_t* length, const char* path) {
  const char* p = path;
  while (*p != 0) {
    while (*p == '/') p++;
    const char* end = p;
    while (*end != 0 && *end != '/') end++;
    size_t n = (size_t)(end - p);
    if (n == 2 && p[0] == '.' && p[1] == '.') {
      while (*length > 1 && out[*length - 1] != '/') (*length)--;
      if (*length > 1) (*length)--; /* the separator before the removed name */
    } else if (n > 0 && !(n == 1 && p[0] == '.')) {
      if (out[*length - 1] != '/') out[(*length)++] = '/';
      memcpy(out + *length, p, n);
      *length += n;
    }
    p = end;
  }
  out[*length] = 0;
}

/*
** Builds the normalised absolute form of relPath into a malloc'ed string:
** against the current directory unless it starts with '/'. A trailing '/'
** of relPath is kept, as the Windows runtime keeps a trailing separator.
** Returns null with errno set when the current directory cannot be had or
** memory runs out.
*/
static char* NormalisedPath(const char* relPath) {
  char* cwd = nullptr;
  if (relPath[0] != '/') {
    cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return nullptr;
  }
  size_t room = (cwd ? strlen(cwd) : 0) + strlen(relPath) + 3;
  char* out = (char*)malloc(room);
  if (out == nullptr) {
    free(cwd);
    errno = ENOMEM;
    return nullptr;
  }
  out[0] = '/';
  size_t length = 1;
  if (cwd != nullptr) AppendComponents(out, &length, cwd);
  AppendComponents(out, &length, relPath);
  size_t relLength = strlen(relPath);
  if (relLength > 0 && relPath[relLength - 1] == '/' && out[length - 1] != '/') {
    out[length++] = '/';
    out[length] = 0;
  }
  free(cwd);
  return out;
}

/*
** Absolute, normalised path of relPath against the current directory; the
** path need not exist, and an empty relPath gives the current directory.
** Into absPath (maxLength bytes, terminator included) or, when absPath is
** null, into a malloc'ed buffer of the needed size. Null with errno set:
** EINVAL for a null relPath, ERANGE when the result does not fit.
*/
extern "C" char* _fullpath(char* absPath, const char* relPath, size_t maxLength) {
  if (relPath == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char* full = NormalisedPath(relPath);
  if (full == nullptr) return nullptr;
  if (absPath == nullptr) return full;
  size_t length = strlen(full);
  if (length + 1 > maxLength) {
    free(full);
    errno = ERANGE;
    return nullptr;
  }
  memcpy(absPath, full, length + 1);
  free(full);
  return absPath;
}

/*
** 0 when path exists and allows mode (0 existence, 2 write, 4 read, 6 both),
** tested with access(2); -1 with errno otherwise (EINVAL for another mode or
** a null path).
*/
extern "C" int _access(const char* path, int mode) {
  static const struct {
    int mode;
    int posixMode;
  } kModes[] = {{0, F_OK}, {2, W_OK}, {4, R_OK}, {6, R_OK | W_OK}};
  if (path != nullptr) {
    for (const auto& m : kModes) {
      if (m.mode == mode) return access(path, m.posixMode);
    }
  }
  errno = EINVAL;
  return -1;
}

/*
** UTC breakdown of *seconds into the caller's *out: 0, or EINVAL for a null
** pointer or a time the runtime cannot break down.
*/
extern "C" int gmtime_s(struct tm* out, const time_t* seconds) {
  if (out == nullptr || seconds == nullptr) return EINVAL;
  return gmtime_r(seconds, out) != nullptr ? 0 : EINVAL;
}

/*
** Local breakdown of *seconds, in the zone that TZ names at the time of the
** call (localtime_r need not look at TZ again, so tzset runs first): 0, or
** EINVAL as gmtime_s.
*/
extern "C" int localtime_s(struct tm* out, const time_t* seconds) {
  if (out == nullptr || seconds == nullptr) return EINVAL;
  tzset();
  return localtime_r(seconds, out) != nullptr ? 0 : EINVAL;
}
