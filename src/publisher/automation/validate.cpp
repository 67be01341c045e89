/*
** Project validation: each rule is one check function in a table, run in
** order; the first that fails gives the user one sentence to act on.
*/
#include "publisher/automation/validate.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "publisher/support/files.h"
#include "publisher/support/ids.h"
#include "publisher/automation/languages.h"
#include "publisher/support/text.h"

namespace pub {

/* ---- messages ------------------------------------------------------ */

/* A user's text in double quotes for a message, control characters shown
   as '?' so that the message stays one line. */
static std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += ((unsigned char)c < 0x20 || c == 0x7f) ? '?' : c;
  return out + "\"";
}

/* ---- dates ---------------------------------------------------------- */

/* Reads exactly n digits at text[*pos] into *value and advances. */
static bool Digits(const std::string& text, size_t* pos, int n, int* value) {
  if (*pos + n > text.size()) return false;
  int v = 0;
  for (int i = 0; i < n; i++) {
    char c = text[*pos + i];
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  *pos += n;
  *value = v;
  return true;
}

/* True when text[*pos] is c; then advances. */
static bool Expect(const std::string& text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  (*pos)++;
  return true;
}

static int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return (month == 2 && leap) ? 29 : kDays[month - 1];
}

/* The time part after 'T': hh:mm[:ss[.s...]] then Z or +hh:mm / -hh:mm. */
static bool TimeOk(const std::string& text, size_t pos) {
  int hh, mm, ss = 0;
  if (!Digits(text, &pos, 2, &hh) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &mm)) {
    return false;
  }
  if (Expect(text, &pos, ':')) {
    if (!Digits(text, &pos, 2, &ss)) return false;
    if (Expect(text, &pos, '.')) {
      size_t start = pos;
      while (pos < text.size() && IsDigit(text[pos])) pos++;
      if (pos == start) return false;
    }
  }
  if (hh > 23 || mm > 59 || ss > 59) return false;
  if (Expect(text, &pos, 'Z')) return pos == text.size();
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return false;
  pos++;
  int oh, om;
  if (!Digits(text, &pos, 2, &oh) || !Expect(text, &pos, ':') || !Digits(text, &pos, 2, &om)) {
    return false;
  }
  return oh <= 23 && om <= 59 && pos == text.size();
}

bool IsValidDate(const std::string& date) {
  size_t pos = 0;
  int year = 0, month = 0, day = 0;
  if (!Digits(date, &pos, 4, &year)) return false;
  if (pos == date.size()) return true;
  if (!Expect(date, &pos, '-') || !Digits(date, &pos, 2, &month)) return false;
  if (month < 1 || month > 12) return false;
  if (pos == date.size()) return true;
  if (!Expect(date, &pos, '-') || !Digits(date, &pos, 2, &day)) return false;
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  if (pos == date.size()) return true;
  return Expect(date, &pos, 'T') && TimeOk(date, pos);
}

/* ---- file names and paths ------------------------------------------- */

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); i++) {
    unsigned char c = (unsigned char)name[i];
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
    /* C1 controls U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8. */
    if (c == 0xc2 && i + 1 < name.size() && (unsigned char)name[i + 1] <= 0x9f &&
        (unsigned char)name[i + 1] >= 0x80) {
      return false;
    }
  }
  return true;
}

/* ---- the rules ------------------------------------------------------ */

typedef bool (*Check)(const Project& project, std::string* error);

static bool CheckEncrypt(const Project& p, std::string* error) {
  if (p.encrypt) *error = "Encryption is not supported; set Encrypt to false.";
  return !p.encrypt;
}

static bool CheckRanges(const Project& p, std::string* error) {
  if (p.zoom < 0 || p.zoom > 2) {
    *error = "Zoom must be 0 (small), 1 (large) or 2 (both).";
    return false;
  }
  if (p.build_target < 0 || p.build_target > 3) {
    *error = "BuildTarget must be 0 (Open eBook), 1 (1200), 2 (1150) or 3 (1100).";
    return false;
  }
  return true;
}

/*
** The names the engine writes into the output folder from the book file
** name N, as prefix + N + suffix: the book N.epub, the package N.opf, its
** zip N.zip, the log N.log, the book folder N and its ".old" sibling, and
** the journal ".N.opf.journal" of a package switch. Each is written
** through a temporary sibling (TempTemplate), whose name is longer still.
** These must match the names epub.cpp, oeb.cpp, errorlog.cpp and
** outfolder.cpp write.
*/
static const char* const kDerivedNames[][2] = {
    {"", ".epub"}, {"", ".opf"}, {"", ".zip"},          {"", ".log"},
    {"", ""},      {"", ".old"}, {".", ".opf.journal"},
};

/* The longest file name that the file systems in use take (NAME_MAX). */
static const size_t kNameMax = 255;

/* The length of the longest temporary file name derived from name. */
static size_t LongestTempName(const std::string& name) {
  size_t longest = 0;
  for (const auto& d : kDerivedNames) {
    std::string temp = TempTemplate(std::string(d[0]) + name + d[1]);
    longest = std::max(longest, temp.size() - (temp.rfind('/') + 1));
  }
  return longest;
}

size_t MaxBookFileName() { return kNameMax - LongestTempName(""); }

static bool CheckBookFileName(const Project& p, std::string* error) {
  if (p.book_file_name.empty()) {
    *error = "BookFileName is empty; set it to the book's file name, such as \"mybook\".";
  } else if (!IsPlainFileName(p.book_file_name)) {
    *error = "BookFileName " + Quote(p.book_file_name) +
             " is not a plain file name; remove any folder part, '/', '\\' and control "
             "characters.";
  } else if (LongestTempName(p.book_file_name) > kNameMax) {
    *error = "BookFileName is longer than " + std::to_string(MaxBookFileName()) +
             " bytes, the longest name the book's temporary files leave room for; choose a "
             "shorter name.";
  } else {
    return true;
  }
  return false;
}

/* True when text holds a control character (C0 with tab and line ends,
   DEL, C1) or U+FFFE or U+FFFF, none of which belongs in a book's metadata
   and most of which XML does not allow at all. */
static bool HasControlCharacter(const std::string& text) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(text.c_str());
  for (size_t i = 0; i < text.size(); i++) {
    if (u[i] < 0x20 || u[i] == 0x7f) return true;
    if (u[i] == 0xc2 && u[i + 1] >= 0x80 && u[i + 1] <= 0x9f) return true;
    if (u[i] == 0xef && u[i + 1] == 0xbf && (u[i + 2] == 0xbe || u[i + 2] == 0xbf)) return true;
  }
  return false;
}

/* The texts that the package's metadata shows as they are. */
static bool CheckMetadata(const Project& p, std::string* error) {
  static const struct {
    const char* name;
    std::string Project::*text;
  } kTexts[] = {
      {"AuthorFirstName", &Project::author_first_name},
      {"AuthorFileAs", &Project::author_file_as},
      {"BookTitle", &Project::book_title},
      {"Category", &Project::category},
      {"Publisher", &Project::publisher},
  };
  for (const auto& t : kTexts) {
    if (!HasControlCharacter(p.*t.text)) continue;
    *error =
        std::string(t.name) + " " + Quote(p.*t.text) + " holds a control character; remove it.";
    return false;
  }
  return true;
}

static bool CheckIsbn(const Project& p, std::string* error) {
  if (p.isbn.empty()) {
    if (p.require_isbn) *error = "RequireISBN is set but the project has no ISBN; set ISBN.";
    return !p.require_isbn;
  }
  std::string why;
  if (IsValidIsbn(p.isbn, &why)) return true;
  *error = "The ISBN " + Quote(p.isbn) + " " + why + "; correct it or leave ISBN empty.";
  return false;
}

static bool CheckDate(const Project& p, std::string* error) {
  if (p.publish_date.empty() || IsValidDate(p.publish_date)) return true;
  *error = "PublishDate " + Quote(p.publish_date) +
           " is not a date; use YYYY, YYYY-MM, YYYY-MM-DD or a date and time such as "
           "2024-05-01T12:00:00Z.";
  return false;
}

/* A Language that is no tag is refused with the tag the user probably
   meant, when there is a likely one. */
static bool CheckLanguage(const Project& p, std::string* error) {
  if (p.language.empty() || IsLanguageTag(p.language)) return true;
  std::string guess = LikelyLanguageTag(p.language);
  *error = "Language " + Quote(p.language) +
           (IsWellFormedLanguageTag(p.language) ? " names no language in ISO 639"
                                                : " is not a well-formed language tag") +
           (guess.empty() ? "; use one such as \"en\", \"en-GB\" or \"zh-Hant-TW\", or leave it "
                            "empty."
                          : "; did you mean " + Quote(guess) + "?");
  return false;
}

/* One source: a regular file that opens for reading. */
static bool SourceReadable(const std::string& path, std::string* error) {
  if (path.find('\0') != std::string::npos) {
    *error = "The source path " + Quote(path) + " contains a NUL character; remove it.";
    return false;
  }
  struct stat st;
  FILE* f = nullptr;
  int err = 0;
  if (stat(path.c_str(), &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    /* a pipe or device would block the build or never end */
    *error = "The source " + Quote(path) +
             " is not a regular file (a pipe or device?); give AddSourceFile an HTML file.";
    return false;
  } else if ((f = fopen(path.c_str(), "rb")) == nullptr) {
    err = errno;
  }
  if (f != nullptr) fclose(f);
  if (err == 0) return true;
  *error = "The source file " + Quote(path) + " cannot be read (" + strerror(err) +
           "); check the path given to AddSourceFile.";
  return false;
}

static bool CheckSources(const Project& p, std::string* error) {
  if (p.sources.empty()) {
    *error = "The project has no source file; add one with AddSourceFile.";
    return false;
  }
  for (const std::string& path : p.sources) {
    if (!SourceReadable(path, error)) return false;
  }
  return true;
}

/* ResourceFolder, when set, is an existing folder: an empty or missing one
   must not silently lift the confinement it asks for. */
static bool CheckResourceFolder(const Project& p, std::string* error) {
  struct stat st;
  if (p.resource_folder.empty() ||
      (stat(p.resource_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    return true;
  *error = "ResourceFolder " + Quote(p.resource_folder) +
           " is not an existing folder; set it to the folder the book's images, stylesheets and "
           "fonts may come from, or leave it empty.";
  return false;
}

/* The output directory exists (created with its parents when missing) and
   can be written to. */
static bool CheckOutputDirectory(const Project& p, std::string* error) {
  const std::string& dir = p.output_directory;
  if (dir.empty()) {
    *error = "OutputDirectory is not set; set it to the folder the book is to be written to.";
    return false;
  }
  if (dir.find('\0') != std::string::npos) {
    *error = "OutputDirectory contains a NUL character; remove it.";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    *error = "The output directory " + Quote(dir) + " cannot be created (" +
             (ec ? ec.message() : std::string(strerror(errno))) +
             "); choose a folder that can be created.";
  } else if (!S_ISDIR(st.st_mode)) {
    *error = "OutputDirectory " + Quote(dir) + " is not a folder; choose a folder.";
  } else if (access(dir.c_str(), W_OK | X_OK) != 0) {
    *error = "The output directory " + Quote(dir) +
             " is not writable; choose a folder you can "
             "write to.";
  } else {
    return true;
  }
  return false;
}

/* In order; the output directory comes last so that it is only created for
   a project that is otherwise fine. */
static const Check kChecks[] = {
    CheckEncrypt, CheckRanges,   CheckBookFileName, CheckMetadata,       CheckIsbn,
    CheckDate,    CheckLanguage, CheckSources,      CheckResourceFolder, CheckOutputDirectory};

bool Validate(const Project& project, std::string* error) {
  for (Check check : kChecks) {
    if (!check(project, error)) return false;
  }
  return true;
}

}  // namespace pub
