/*
** The saved project file. One property per line as "Key=value" under the
** header line, then one "Source=path" line per source in order.
*/
#include "publisher/projectfile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "publisher/files.h"
#include "publisher/text.h"

namespace pub {

const char kProjectFileHeader[] = "SBPublisher project file 1";

/* Files larger than this are not project files; refusing them keeps a
   mistaken open from reading a whole disk image into memory. */
static const size_t kMaxProjectFileBytes = 64L * 1024 * 1024;

/* One property: exactly one of text, number and flag is set. */
struct Field {
  const char* key;
  std::string Project::*text;
  int Project::*number;
  bool Project::*flag;
  int low, high; /* the range of a number */
};

static const Field kFields[] = {
    {"AuthorFirstName", &Project::author_first_name, nullptr, nullptr, 0, 0},
    {"AuthorFileAs", &Project::author_file_as, nullptr, nullptr, 0, 0},
    {"BookTitle", &Project::book_title, nullptr, nullptr, 0, 0},
    {"Category", &Project::category, nullptr, nullptr, 0, 0},
    {"BookFileName", &Project::book_file_name, nullptr, nullptr, 0, 0},
    {"OutputDirectory", &Project::output_directory, nullptr, nullptr, 0, 0},
    {"ErrorDirectory", &Project::error_directory, nullptr, nullptr, 0, 0},
    {"ISBN", &Project::isbn, nullptr, nullptr, 0, 0},
    {"Publisher", &Project::publisher, nullptr, nullptr, 0, 0},
    {"PublishDate", &Project::publish_date, nullptr, nullptr, 0, 0},
    {"Language", &Project::language, nullptr, nullptr, 0, 0},
    {"ResourceFolder", &Project::resource_folder, nullptr, nullptr, 0, 0},
    {"Zoom", nullptr, &Project::zoom, nullptr, 0, 2},
    {"BuildTarget", nullptr, &Project::build_target, nullptr, 0, 3},
    {"ErrorFeedback", nullptr, nullptr, &Project::error_feedback, 0, 0},
    {"Compress", nullptr, nullptr, &Project::compress, 0, 0},
    {"UnderlineLinks", nullptr, nullptr, &Project::underline_links, 0, 0},
    {"ConvertToJPEG", nullptr, nullptr, &Project::convert_to_jpeg, 0, 0},
    {"PreScaleImages", nullptr, nullptr, &Project::prescale_images, 0, 0},
    {"KeepAnchors", nullptr, nullptr, &Project::keep_anchors, 0, 0},
    {"Encrypt", nullptr, nullptr, &Project::encrypt, 0, 0},
    {"RequireISBN", nullptr, nullptr, &Project::require_isbn, 0, 0},
};

static const char kSourceKey[] = "Source";

/* ---- writing -------------------------------------------------------- */

/* Backslash, line ends, tab and the other control bytes escaped; every
   other byte (UTF-8 text included) as it is. */
static void AppendEscaped(std::string* out, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    unsigned char u = (unsigned char)c;
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      *out += "\\x";
      *out += kHex[u >> 4];
      *out += kHex[u & 15];
    } else {
      *out += c;
    }
  }
}

std::string FormatProjectFile(const Project& project) {
  std::string out = std::string(kProjectFileHeader) + "\n";
  for (const Field& f : kFields) {
    out += f.key;
    out += '=';
    if (f.text != nullptr) {
      AppendEscaped(&out, project.*f.text);
    } else if (f.number != nullptr) {
      out += std::to_string(project.*f.number);
    } else {
      out += (project.*f.flag) ? "true" : "false";
    }
    out += '\n';
  }
  for (const std::string& source : project.sources) {
    out += std::string(kSourceKey) + "=";
    AppendEscaped(&out, source);
    out += '\n';
  }
  return out;
}

/* ---- reading -------------------------------------------------------- */

/* Undoes AppendEscaped; false on an unknown or cut-off escape, a \x escape
   above 7F (the writer leaves those bytes as they are, so such an escape
   could only smuggle in text that is not UTF-8), or a raw control byte
   (which the writer never leaves). */
static bool Unescape(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char u = (unsigned char)in[i];
    if (u < 0x20 || u == 0x7f) return false;
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case '\\':
        *out += '\\';
        break;
      case 'n':
        *out += '\n';
        break;
      case 'r':
        *out += '\r';
        break;
      case 't':
        *out += '\t';
        break;
      case 'x': {
        int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
        int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
        if (hi < 0 || hi > 7 || lo < 0) return false;
        *out += (char)(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        return false;
    }
  }
  return true;
}

/* A decimal integer in [low, high]: an optional '-' and 1 to 9 digits. */
static bool ParseNumber(const std::string& text, int low, int high, int* out) {
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i == text.size() || text.size() - i > 9) return false;
  long v = 0;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  if (text[0] == '-') v = -v;
  if (v < low || v > high) return false;
  *out = (int)v;
  return true;
}

static const Field* FindField(const std::string& key) {
  for (const Field& f : kFields) {
    if (key == f.key) return &f;
  }
  return nullptr;
}

/* Stores one property's value; false with *why set when it does not fit. */
static bool StoreField(const Field& f, const std::string& raw, Project* p, std::string* why) {
  if (f.text != nullptr) {
    if (!Unescape(raw, &(p->*f.text))) *why = "holds a bad escape sequence or control character";
    return why->empty();
  }
  if (f.number != nullptr) {
    if (!ParseNumber(raw, f.low, f.high, &(p->*f.number))) {
      *why = "needs a whole number from " + std::to_string(f.low) + " to " + std::to_string(f.high);
    }
    return why->empty();
  }
  if (raw == "true" || raw == "false") {
    p->*f.flag = raw == "true";
    return true;
  }
  *why = "needs true or false";
  return false;
}

/* One "Key=value" line into *p; false with *why set. */
static bool ParseLine(const std::string& line, std::set<std::string>* seen, Project* p,
                      std::string* why) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) {
    *why = "is not of the form Key=value";
    return false;
  }
  std::string key = line.substr(0, eq), raw = line.substr(eq + 1);
  if (key == kSourceKey) {
    std::string path;
    if (!Unescape(raw, &path)) *why = "holds a bad escape sequence or control character";
    if (why->empty() && path.empty()) *why = "names no source path";
    if (why->empty()) p->sources.push_back(path);
    return why->empty();
  }
  const Field* f = FindField(key);
  if (f == nullptr) {
    *why = "has the unknown key \"" + key + "\"";
  } else if (!seen->insert(key).second) {
    *why = "sets " + key + " a second time";
  } else {
    return StoreField(*f, raw, p, why);
  }
  return false;
}

/*
** Lines end in "\n"; a "\r" before it is dropped (the writer escapes every
** carriage return in a value, so a raw one can only come from an editor).
** Properties that are missing keep their defaults.
*/
bool ParseProjectFile(const std::string& text, Project* out, std::string* error) {
  if (!IsUtf8(text)) {
    *error = "The project file is not UTF-8 text; it is damaged or not a project file.";
    return false;
  }
  Project p;
  std::set<std::string> seen;
  size_t pos = 0;
  for (int number = 1; pos < text.size(); number++) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string why;
    if (number == 1) {
      if (line != kProjectFileHeader) {
        *error = "The file does not begin with \"" + std::string(kProjectFileHeader) +
                 "\"; it is not a project file.";
        return false;
      }
    } else if (!line.empty() && !ParseLine(line, &seen, &p, &why)) {
      *error = "Line " + std::to_string(number) + " of the project file " + why +
               "; correct or remove it.";
      return false;
    }
  }
  if (text.empty()) {
    *error = "The project file is empty; it is not a project file.";
    return false;
  }
  *out = std::move(p);
  return true;
}

/* ---- files ---------------------------------------------------------- */

/* True when a and b name the same file: the same inode when both exist
   (links and other spellings of the path included), else the same path
   once the parts of it that exist are resolved. */
static bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  std::filesystem::path ca = std::filesystem::weakly_canonical(a, ea);
  std::filesystem::path cb = std::filesystem::weakly_canonical(b, eb);
  return !ea && !eb && ca == cb;
}

/* True when nothing is at path, or a regular file whose first line is the
   project file header: a file that Save may replace. */
static bool MayReplace(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode)) return false;
  /* O_NONBLOCK: the file may have been swapped for a pipe since the stat */
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  const size_t header = sizeof kProjectFileHeader - 1;
  char head[sizeof kProjectFileHeader + 1];
  ssize_t n = read(fd, head, sizeof head);
  close(fd);
  if (n < ssize_t(header) || memcmp(head, kProjectFileHeader, header) != 0) return false;
  std::string end(head + header, size_t(n) - header);
  return end.empty() || end[0] == '\n' || end == "\r\n" || end == "\r";
}

bool SaveProjectFile(const Project& project, const std::string& path, std::string* error,
                     int* errnoOut) {
  int err = EINVAL;
  if (path.empty() || path.find('\0') != std::string::npos) {
    *error = "The project file path is empty or holds a NUL character; give a full file path.";
  } else if (std::any_of(project.sources.begin(), project.sources.end(),
                         [&path](const std::string& s) { return SameFile(path, s); })) {
    err = EEXIST;
    *error = "The project file \"" + path +
             "\" would replace one of the project's sources; save the project under another "
             "name.";
  } else if (!MayReplace(path)) {
    err = EEXIST;
    *error = "\"" + path +
             "\" exists and is not a project file, so saving the project there would destroy "
             "it; choose another path or remove that file.";
  } else if (WriteFileAtomic(path, FormatProjectFile(project), &err)) {
    return true;
  } else {
    *error = "The project file \"" + path + "\" cannot be written (" + strerror(err) +
             "); choose a path in a folder you can write to.";
  }
  if (errnoOut != nullptr) *errnoOut = err;
  return false;
}

bool LoadProjectFile(const std::string& path, Project* out, std::string* error, int* errnoOut) {
  std::string text;
  if (errnoOut != nullptr) *errnoOut = 0;
  int err = ENOENT;
  if (path.find('\0') != std::string::npos || !ReadFile(path, kMaxProjectFileBytes, &text, &err)) {
    if (errnoOut != nullptr) *errnoOut = err;
    *error =
        "The project file \"" + path + "\" cannot be read (" + strerror(err) + "); check the path.";
    return false;
  }
  return ParseProjectFile(text, out, error);
}

}  // namespace pub
