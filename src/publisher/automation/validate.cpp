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
#include <vector>

#include "publisher/automation/languages.h"
#include "publisher/images/resources.h"
#include "publisher/support/files.h"
#include "publisher/support/ids.h"
#include "publisher/support/text.h"
#include "publisher/write/outputnames.h"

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

typedef Status (*Check)(const Project& project);

static Status CheckEncrypt(const Project& p) {
  if (p.encrypt) return Status::Failed("Encryption is not supported; set Encrypt to false.");
  return Status();
}

static Status CheckRanges(const Project& p) {
  if (p.zoom < 0 || p.zoom > 2)
    return Status::Failed("Zoom must be 0 (small), 1 (large) or 2 (both).");
  if (p.build_target < 0 || p.build_target > 3)
    return Status::Failed("BuildTarget must be 0 (Open eBook), 1 (1200), 2 (1150) or 3 (1100).");
  return Status();
}

/* The longest file name that the file systems in use take (NAME_MAX). */
static const size_t kNameMax = 255;

/* The length of the longest temporary file name derived from name: every
   output of the book (outputnames.h) is written through a temporary
   sibling, whose name is longer still. */
static size_t LongestTempName(const std::string& name) {
  size_t longest = 0;
  for (const OutputName& n : kOutputNames)
    longest = std::max(longest, TempName(OutputFileName(n.output, name)).size());
  return longest;
}

size_t MaxBookFileName() { return kNameMax - LongestTempName(""); }

static Status CheckBookFileName(const Project& p) {
  if (p.book_file_name.empty())
    return Status::Failed(
        "BookFileName is empty; set it to the book's file name, such as \"mybook\".");
  if (!IsPlainFileName(p.book_file_name))
    return Status::Failed("BookFileName " + Quote(p.book_file_name) +
                          " is not a plain file name; remove any folder part, '/', '\\' and "
                          "control characters.");
  if (LongestTempName(p.book_file_name) > kNameMax)
    return Status::Failed("BookFileName is longer than " + std::to_string(MaxBookFileName()) +
                          " bytes, the longest name the book's temporary files leave room for; "
                          "choose a shorter name.");
  return Status();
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
static Status CheckMetadata(const Project& p) {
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
    if (HasControlCharacter(p.*t.text))
      return Status::Failed(std::string(t.name) + " " + Quote(p.*t.text) +
                            " holds a control character; remove it.");
  }
  return Status();
}

static Status CheckIsbn(const Project& p) {
  if (p.isbn.empty()) {
    if (p.require_isbn)
      return Status::Failed("RequireISBN is set but the project has no ISBN; set ISBN.");
    return Status();
  }
  std::string why;
  if (IsValidIsbn(p.isbn, &why)) return Status();
  return Status::Failed("The ISBN " + Quote(p.isbn) + " " + why +
                        "; correct it or leave ISBN empty.");
}

static Status CheckDate(const Project& p) {
  if (p.publish_date.empty() || IsValidDate(p.publish_date)) return Status();
  return Status::Failed("PublishDate " + Quote(p.publish_date) +
                        " is not a date; use YYYY, YYYY-MM, YYYY-MM-DD or a date and time such "
                        "as 2024-05-01T12:00:00Z.");
}

/* A Language that is no tag is refused with the tag the user probably
   meant, when there is a likely one. */
static Status CheckLanguage(const Project& p) {
  if (p.language.empty() || IsLanguageTag(p.language)) return Status();
  std::string guess = LikelyLanguageTag(p.language);
  return Status::Failed(
      "Language " + Quote(p.language) +
      (IsWellFormedLanguageTag(p.language) ? " names no language in ISO 639"
                                           : " is not a well-formed language tag") +
      (guess.empty() ? "; use one such as \"en\", \"en-GB\" or \"zh-Hant-TW\", or leave it empty."
                     : "; did you mean " + Quote(guess) + "?"));
}

/* One source: a regular file that opens for reading. */
static Status SourceReadable(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return Status::Failed("The source path " + Quote(path) +
                          " contains a NUL character; remove it.");
  struct stat st;
  FILE* f = nullptr;
  int err = 0;
  if (stat(path.c_str(), &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    /* a pipe or device would block the build or never end */
    return Status::Failed("The source " + Quote(path) +
                          " is not a regular file (a pipe or device?); give AddSourceFile an "
                          "HTML file.");
  } else if ((f = fopen(path.c_str(), "rb")) == nullptr) {
    err = errno;
  }
  if (f != nullptr) fclose(f);
  if (err == 0) return Status();
  return Status::System(err,
                        "The source file " + Quote(path) + " cannot be read (" + strerror(err) +
                            "); check the path given to AddSourceFile.",
                        strerror(err));
}

static Status CheckSources(const Project& p) {
  if (p.sources.empty())
    return Status::Failed("The project has no source file; add one with AddSourceFile.");
  for (const std::string& path : p.sources) {
    Status readable = SourceReadable(path);
    if (!readable.ok()) return readable;
  }
  return Status();
}

/* ResourceFolder, when set, is an existing folder: an empty or missing one
   must not silently lift the confinement it asks for. */
static Status CheckResourceFolder(const Project& p) {
  struct stat st;
  if (p.resource_folder.empty() ||
      (stat(p.resource_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
    return Status();
  return Status::Failed("ResourceFolder " + Quote(p.resource_folder) +
                        " is not an existing folder; set it to the folder the book's images, "
                        "stylesheets and fonts may come from, or leave it empty.");
}

/* CoverImage, when set, is a regular file that reads as a raster image the
   engine takes: a cover asked for by name is never silently replaced. */
static Status CheckCoverImage(const Project& p) {
  const std::string& path = p.cover_image;
  if (path.empty()) return Status();
  if (path.find('\0') != std::string::npos)
    return Status::Failed("CoverImage " + Quote(path) + " contains a NUL character; remove it.");
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Status::Failed("CoverImage " + Quote(path) +
                          " is not an existing file; set it to the cover's image file, or leave "
                          "it empty.");
  char head[16] = {0};
  size_t got = 0;
  if (FILE* f = fopen(path.c_str(), "rb")) {
    got = fread(head, 1, sizeof head, f);
    fclose(f);
  }
  std::string type = SniffImage(std::string(head, got));
  if (type.empty() || type == "image/svg+xml")
    return Status::Failed("CoverImage " + Quote(path) +
                          " cannot be read as a JPEG, PNG, GIF, BMP, TIFF or WebP image; give "
                          "an image file.");
  return Status();
}

/* The output directory exists (created with its parents when missing) and
   can be written to. */
static Status CheckOutputDirectory(const Project& p) {
  const std::string& dir = p.output_directory;
  if (dir.empty())
    return Status::Failed(
        "OutputDirectory is not set; set it to the folder the book is to be written to.");
  if (dir.find('\0') != std::string::npos)
    return Status::Failed("OutputDirectory contains a NUL character; remove it.");
  Status made = MakeFolders(dir);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    int err = made.ok() ? errno : made.errnum();
    return Status::System(err, "The output directory " + Quote(dir) + " cannot be created (" +
                                   strerror(err) + "); choose a folder that can be created.");
  }
  if (!S_ISDIR(st.st_mode))
    return Status::Failed("OutputDirectory " + Quote(dir) + " is not a folder; choose a folder.");
  if (access(dir.c_str(), W_OK | X_OK) != 0)
    return Status::Failed("The output directory " + Quote(dir) +
                          " is not writable; choose a folder you can write to.");
  return Status();
}

/* In order; the output directory comes last so that it is only created for
   a project that is otherwise fine. */
static const Check kChecks[] = {CheckEncrypt,    CheckRanges,         CheckBookFileName,
                                CheckMetadata,   CheckIsbn,           CheckDate,
                                CheckLanguage,   CheckSources,        CheckResourceFolder,
                                CheckCoverImage, CheckOutputDirectory};

Status Validate(const Project& project) {
  for (Check check : kChecks) {
    Status checked = check(project);
    if (!checked.ok()) return checked;
  }
  return Status();
}

}  // namespace pub
