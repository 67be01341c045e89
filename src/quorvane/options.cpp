/*
** The command line: defaults, the option scan with getopt_long, the usage,
** version and option-error texts, and the full paths of the settings.
*/
#include <ctype.h>
#include <getopt.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "autocall/autocall.h"
#include "quorvane/quorvane.h"

/* QV_VERSION, the version text, comes from the build (project(VERSION)). */

static const char kShortOptions[] = "hvls:a:t:c:d:n:f:";

/* Values getopt_long returns for the value options without a short form. */
enum { kOptIsbn = 256, kOptPubdate, kOptPublisher, kOptLanguage };

static const char* const kUsageLines[] = {
    "",
    "Usage: quorvane [-OPTIONS] FILES [...]",
    "",
    "-v             Show the version.",
    "-h, --help     Show this help message.",
    "",
    "--1100, --1150, --1200, --oeb",
    "               Specify the target device to use for book creation.",
    "-f, --from     Specify a file containing list of HTML files.",
    "-d, --out-dir  Specify the output directory.",
    "-n, --name     Specify the book name.",
    "-a, --author   Specify the book's author.",
    "-t, --title    Specify the book's title.",
    "-c, --category Specify the book's category.",
    "-l, --log      Specify that an error log should be generated.",
    "-s, --save     Specify the project to save as.",
    "--isbn         Specify the book's ISBN",
    "--pubdate      Specify the book's publishing date",
    "--publisher    Specify the book's publisher",
    "--language     Specify the language for the book.",
    "--zoom-small, --zoom-large, --zoom-both",
    "               Specify the zoom states to be supported in the book",
    "",
    "--no-underline Specify that links should not be underlined.",
    "--no-img-conv  Specify that image auto conversion to JPG should be disabled.",
    "--no-img-scale Specify that image pre scaling should be disabled.",
    "--compress     Specify that the compression is to be used.",
    "--keep-anchors Specify that link anchors should be kept in output.",
};

void PrintUsage(void) {
  for (const char* line : kUsageLines) printf("%s\n", line);
}

void TrimTrailingSpace(char* text) {
  size_t n = strlen(text);
  while (n > 0 && isspace((unsigned char)text[n - 1])) text[--n] = '\0';
}

/* Stores at most size - 1 bytes of value in field, terminated and trimmed. */
static void StoreValue(char* field, size_t size, const char* value) {
  strncpy(field, value, size - 1);
  field[size - 1] = '\0';
  TrimTrailingSpace(field);
}

/* The text defaults; the title is the local time as asctime renders it. */
static void SetDefaults(BuildSettings* s) {
  time_t now = time(NULL);
  const struct tm* local = localtime(&now);
  StoreValue(s->author, sizeof s->author, "Unknown");
  StoreValue(s->title, sizeof s->title, local ? asctime(local) : "");
  StoreValue(s->category, sizeof s->category, "Unclassified");
  StoreValue(s->name, sizeof s->name, "ebook");
  StoreValue(s->outdir, sizeof s->outdir, ".");
  s->isbn[0] = s->pubdate[0] = s->publisher[0] = s->language[0] = '\0';
  s->save_path[0] = s->list_file[0] = '\0';
}

/* The field a value option fills, by getopt_long's result; false for a
   result that is no value option. */
static bool FindValueField(BuildSettings* s, int opt, char** field, size_t* size) {
  const struct {
    int opt;
    char* field;
    size_t size;
  } fields[] = {
      {'s', s->save_path, sizeof s->save_path},
      {'a', s->author, sizeof s->author},
      {'t', s->title, sizeof s->title},
      {'c', s->category, sizeof s->category},
      {'d', s->outdir, sizeof s->outdir},
      {'n', s->name, sizeof s->name},
      {'f', s->list_file, sizeof s->list_file},
      {kOptIsbn, s->isbn, sizeof s->isbn},
      {kOptPubdate, s->pubdate, sizeof s->pubdate},
      {kOptPublisher, s->publisher, sizeof s->publisher},
      {kOptLanguage, s->language, sizeof s->language},
  };
  for (const auto& entry : fields) {
    if (entry.opt == opt) {
      *field = entry.field;
      *size = entry.size;
      return true;
    }
  }
  return false;
}

/*
** Runs getopt_long over the command line. Returns QV_CONTINUE after the
** last option, 0 after printing the version (-v ends the scan at once), or
** 1 after an option error (getopt_long has printed its own diagnostics).
*/
static int ScanOptions(int argc, char** argv, BuildSettings* s) {
  const struct option long_options[] = {
      {"no-underline", no_argument, &s->underline, 0},
      {"no-img-conv", no_argument, &s->image_conv, 0},
      {"no-img-scale", no_argument, &s->image_scale, 0},
      {"compress", no_argument, &s->compress, 1},
      {"keep-anchors", no_argument, &s->anchors, 1},
      {"oeb", no_argument, &s->device, 0},
      {"1200", no_argument, &s->device, 1},
      {"1150", no_argument, &s->device, 2},
      {"1100", no_argument, &s->device, 3},
      {"zoom-small", no_argument, &s->zoom, 0},
      {"zoom-large", no_argument, &s->zoom, 1},
      {"zoom-both", no_argument, &s->zoom, 2},
      {"help", no_argument, &s->help, 1},
      {"log", no_argument, &s->log, 1},
      {"save", required_argument, NULL, 's'},
      {"author", required_argument, NULL, 'a'},
      {"title", required_argument, NULL, 't'},
      {"category", required_argument, NULL, 'c'},
      {"out-dir", required_argument, NULL, 'd'},
      {"name", required_argument, NULL, 'n'},
      {"isbn", required_argument, NULL, kOptIsbn},
      {"pubdate", required_argument, NULL, kOptPubdate},
      {"publisher", required_argument, NULL, kOptPublisher},
      {"language", required_argument, NULL, kOptLanguage},
      {"from", required_argument, NULL, 'f'},
      {NULL, 0, NULL, 0},
  };
  bool option_error = false;
  int opt;
  while ((opt = getopt_long(argc, argv, kShortOptions, long_options, NULL)) != -1) {
    char* field;
    size_t size;
    if (opt == 0) continue; /* a flag entry: getopt_long stored it */
    if (opt == 'v') {
      printf("quorvane %s\n", QV_VERSION);
      return kStatusSuccess;
    }
    if (opt == 'l') {
      s->log = 1;
    } else if (opt == 'h') {
      s->help = 1;
    } else if (FindValueField(s, opt, &field, &size)) {
      StoreValue(field, size, optarg);
    } else {
      option_error = true;
    }
  }
  return option_error ? kStatusUsageError : QV_CONTINUE;
}

/* Replaces path by its full path when that resolves within the field. */
static void MakeFullPath(char* path, size_t size) {
  char full[1024];
  if (_fullpath(full, path, sizeof full) != NULL && strlen(full) < size) strcpy(path, full);
}

int ParseOptions(int argc, char** argv, BuildSettings* settings, int* first_file) {
  SetDefaults(settings);
  int status = ScanOptions(argc, argv, settings);
  if (status == kStatusUsageError) {
    fprintf(stderr, "\nType %s --help for usage.\n", argv[0]);
    return status;
  }
  if (status != QV_CONTINUE) return status;
  if (settings->help) {
    PrintUsage();
    return kStatusSuccess;
  }
  if (settings->list_file[0] != '\0') MakeFullPath(settings->list_file, sizeof settings->list_file);
  MakeFullPath(settings->outdir, sizeof settings->outdir);
  *first_file = optind;
  return QV_CONTINUE;
}
