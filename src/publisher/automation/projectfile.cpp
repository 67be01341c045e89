/*
** The saved project file. One property per line as "Key=value" under the
** header line, then one "Source=path" line per source in order. Paths are
** bytes: those that are not UTF-8 are written as \xHH escapes, so the file
** stays UTF-8 text and every path the engine accepts comes back exactly.
*/
#include "publisher/automation/projectfile.h"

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
#include <vector>

#include "publisher/support/files.h"
#include "publisher/support/text.h"

namespace pub {

const char kProjectFileHeader[] = "SBPublisher project file 1";

/* Files larger than this are not project files; refusing them keeps a
   mistaken open from reading a whole disk image into memory. */
static const size_t kMaxProjectFileBytes = 64L * 1024 * 1024;

/* One property: exactly one of text, number and flag is set. A path is a
   text whose bytes need not be UTF-8 (a file name). */
struct Field {
  const char* key;
  std::string Project::*text;
  int Project::*number;
  bool Project::*flag;
  int low, high; /* the range of a number */
  bool path;
};

static const Field kFields[] = {
    {"AuthorFirstName", &Project::author_first_name, nullptr, nullptr, 0, 0},
    {"AuthorFileAs", &Project::author_file_as, nullptr, nullptr, 0, 0},
    {"BookTitle", &Project::book_title, nullptr, nullptr, 0, 0},
    {"Category", &Project::category, nullptr, nullptr, 0, 0},
    {"BookFileName", &Project::book_file_name, nullptr, nullptr, 0, 0, true},
    {"OutputDirectory", &Project::output_directory, nullptr, nullptr, 0, 0, true},
    {"ErrorDirectory", &Project::error_directory, nullptr, nullptr, 0, 0, true},
    {"ISBN", &Project::isbn, nullptr, nullptr, 0, 0},
    {"Publisher", &Project::publisher, nullptr, nullptr, 0, 0},
    {"PublishDate", &Project::publish_date, nullptr, nullptr, 0, 0},
    {"Language", &Project::language, nullptr, nullptr, 0, 0},
    {"ResourceFolder", &Project::resource_folder, nullptr, nullptr, 0, 0, true},
    {"CoverImage", &Project::cover_image, nullptr, nullptr, 0, 0, true},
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
    {"GenerateCover", nullptr, nullptr, &Project::generate_cover, 0, 0},
};

static const char kSourceKey[] = "Source";

/* ---- writing -------------------------------------------------------- */

/* The length of the well-formed UTF-8 sequence at text[i], 0 when the
   byte there starts none (IsUtf8's rules). */
static size_t Utf8At(const std::string& text, size_t i) {
  unsigned char c = (unsigned char)text[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > text.size() || !IsUtf8(text.substr(i, len))) return 0;
  return len;
}

/* Backslash, line ends, tab, the other control bytes and the bytes that
   are not part of UTF-8 text (in a file name) escaped; every other byte,
   UTF-8 text included, as it is. */
static void AppendEscaped(std::string* out, const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    unsigned char u = (unsigned char)c;
    size_t len = u < 0x80 ? 1 : Utf8At(text, i);
    if (c == '\\') {
      *out += "\\\\";
    } else if (c == '\n') {
      *out += "\\n";
    } else if (c == '\r') {
      *out += "\\r";
    } else if (c == '\t') {
      *out += "\\t";
    } else if (u < 0x20 || u == 0x7f || len == 0) {
      *out += "\\x";
      *out += kHex[u >> 4];
      *out += kHex[u & 15];
    } else {
      out->append(text, i, len);
      i += len - 1;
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

static const char kEscapes[] = "(the escapes are \\\\, \\n, \\r, \\t and \\xHH)";

/*
** Undoes AppendEscaped; false with *why set (what is wrong, at which
** column of the line: col is the value's first) on an unknown or cut-off
** escape or a raw control byte (which the writer never leaves). A \x
** escape above 7F stands for a byte that is not UTF-8 text, which only a
** path may hold; an escape of a byte that is part of UTF-8 text is refused
** too, since the writer leaves such text as it is (one spelling per
** value). Raw bytes that are not UTF-8 (as earlier versions wrote paths)
** are taken in a path.
*/
static bool Unescape(const std::string& in, bool path, size_t col, std::string* out,
                     std::string* why) {
  out->clear();
  std::vector<size_t> high; /* where escapes above 7F put their bytes in *out */
  for (size_t i = 0; i < in.size(); i++) {
    unsigned char u = (unsigned char)in[i];
    std::string at = " at column " + std::to_string(col + i);
    if (u < 0x20 || u == 0x7f) {
      *why = "holds a raw control character" + at + "; write it as an escape " + kEscapes;
      return false;
    }
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    if (++i >= in.size()) {
      *why = "holds a bad escape sequence: it ends in a lone backslash" + at +
             " (write \\\\ for a backslash)";
      return false;
    }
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
        if (hi < 0 || lo < 0) {
          *why = "holds a bad escape sequence: \\x without two hexadecimal digits" + at;
          return false;
        }
        if (hi > 7 && !path) {
          *why = "holds a bad escape sequence: \\x" + in.substr(i + 1, 2) + at +
                 " stands for a byte that is not UTF-8 text, which only a path may hold";
          return false;
        }
        if (hi > 7) high.push_back(out->size());
        *out += (char)(hi * 16 + lo);
        i += 2;
        break;
      }
      default:
        *why = "holds a bad escape sequence: \\" + in.substr(i, 1) + at + " is none " + kEscapes;
        return false;
    }
  }
  /* every escaped byte above 7F must be one the writer escapes */
  size_t next = 0;
  for (size_t i = 0; i < out->size() && next < high.size();) {
    size_t len = (unsigned char)(*out)[i] < 0x80 ? 1 : Utf8At(*out, i);
    if (len == 0) len = 1;
    for (; next < high.size() && high[next] < i + len; next++) {
      if (len > 1) {
        *why = "holds a bad escape sequence: an \\xHH escape for part of the UTF-8 text \"" +
               out->substr(i, len) + "\"; write the text itself";
        return false;
      }
    }
    i += len;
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
static bool StoreField(const Field& f, const std::string& raw, size_t col, Project* p,
                       std::string* why) {
  if (f.text != nullptr) return Unescape(raw, f.path, col, &(p->*f.text), why);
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
  const Field* f = key == kSourceKey ? nullptr : FindField(key);
  bool path = key == kSourceKey || (f != nullptr && f->path);
  if (!path && !IsUtf8(line)) {
    *why = "is not UTF-8 text (only a path may hold other bytes)";
    return false;
  }
  if (key == kSourceKey) {
    std::string source;
    if (!Unescape(raw, true, eq + 2, &source, why)) return false;
    if (source.empty()) {
      *why = "names no source path";
      return false;
    }
    p->sources.push_back(std::move(source));
    return true;
  }
  if (f == nullptr) {
    *why = "has the unknown key \"" + key + "\"";
  } else if (!seen->insert(key).second) {
    *why = "sets " + key + " a second time";
  } else {
    return StoreField(*f, raw, eq + 2, p, why);
  }
  return false;
}

/* The first line as a message shows it: at most 40 bytes of it, and only
   when it is printable ASCII. */
static std::string ShownLine(const std::string& line) {
  for (char c : line)
    if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f) return "";
  return " (it is \"" + line.substr(0, 40) + (line.size() > 40 ? "...\")" : "\")");
}

/*
** Lines end in "\n"; a "\r" before it is dropped (the writer escapes every
** carriage return in a value, so a raw one can only come from an editor).
** Properties that are missing keep their defaults.
*/
Status ParseProjectFile(const std::string& text, Project* out) {
  if (text.empty()) return Status::Failed("The project file is empty; it is not a project file.");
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
      if (line != kProjectFileHeader)
        return Status::Failed("Line 1 of the file is not \"" + std::string(kProjectFileHeader) +
                              "\"" + ShownLine(line) + "; it is not a project file.");
    } else if (!line.empty() && !ParseLine(line, &seen, &p, &why)) {
      return Status::Failed("Line " + std::to_string(number) + " of the project file " + why +
                            "; correct or remove it.");
    }
  }
  *out = std::move(p);
  return Status();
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

Status SaveProjectFile(const Project& project, const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos)
    return Status::System(
        EINVAL, "The project file path is empty or holds a NUL character; give a full file path.");
  if (std::any_of(project.sources.begin(), project.sources.end(),
                  [&path](const std::string& s) { return SameFile(path, s); }))
    return Status::System(EEXIST, "The project file \"" + path +
                                      "\" would replace one of the project's sources; save the "
                                      "project under another name.");
  if (!MayReplace(path))
    return Status::System(EEXIST, "\"" + path +
                                      "\" exists and is not a project file, so saving the "
                                      "project there would destroy it; choose another path or "
                                      "remove that file.");
  Status written = WriteFileAtomic(path, FormatProjectFile(project));
  if (written.ok()) return written;
  return std::move(written).Tell("The project file \"" + path + "\" cannot be written (" +
                                 written.reason() +
                                 "); choose a path in a folder you can write to.");
}

Status LoadProjectFile(const std::string& path, Project* out) {
  std::string text;
  int err = ENOENT;
  if (path.find('\0') != std::string::npos || !ReadFile(path, kMaxProjectFileBytes, &text, &err))
    return Status::System(
        err,
        "The project file \"" + path + "\" cannot be read (" + strerror(err) + "); check the path.",
        strerror(err));
  return ParseProjectFile(text, out);
}

}  // namespace pub
