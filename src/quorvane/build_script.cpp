/*
** The build script: creates the publishing application's project and
** builder, adds the sources, sets the book's properties, validates, saves
** and builds, and reports the first failed call with its error record.
*/
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "autocall/autocall.h"
#include "quorvane/quorvane.h"

/* A flag as an automation boolean argument. */
#define TO_BOOL(flag) ((flag) ? TRUE : FALSE)

/* Output: a failure report prints the failed call as written, with these names, and its line;
   tests/quorvane expects the names in its cases and finds each call's line by searching this
   file. Renaming a static changes the output; the README's example shows one line number. */
static IDispatch* velProject;
static IDispatch* velBuilder;
static char pathspec[1024]; /* every full path the script computes */
static char src_file[1024]; /* one read of the list file */
static char error_text[512];

/*
** Prints the failure report for the call written as text at file:line,
** with the calling thread's error record rendered for a console. Returns
** the status of an automation failure.
*/
static int ReportFailure(const char* file, int line, const char* text) {
  error_text[0] = '\0';
  dhFormatErrorA(NULL, error_text, sizeof error_text, TRUE);
  printf("\nExecution failed at %s:%d while attempting to execute\n  %s\n\n%s\n", file, line, text,
         error_text);
  return kStatusAutomationFailure;
}

/* Ends the enclosing step with the failure report when call fails; text is
   the call as the report names it, the line that of the macro's use. */
#define QV_TRY(call, text)                                            \
  do {                                                                \
    if (FAILED(call)) return ReportFailure(__FILE__, __LINE__, text); \
  } while (0)

/* fn(obj, L"cs", args...), named in the report as written here. */
#define QV_CALL(fn, obj, cs, ...)                        \
  QV_TRY(fn(obj, OLESTR(cs) __VA_OPT__(, ) __VA_ARGS__), \
         #fn "(" #obj ", L" #cs __VA_OPT__(", " #__VA_ARGS__) ")")

/* A new object of the class progid into var. */
#define QV_CREATE(progid, var)                       \
  QV_TRY(dhCreateObject(OLESTR(progid), NULL, &var), \
         "dhCreateObject(L" #progid ", NULL, &" #var ")")

/* Property puts on the project from the settings s in scope: text fields,
   32-bit codes, flags as booleans, and fixed booleans (TRUE, FALSE). */
#define QV_PUT_TEXT(cs, field)                         \
  QV_TRY(dhPutValue(velProject, OLESTR(cs), s->field), \
         "dhPutValue(velProject, L" #cs ", " #field ")")
#define QV_PUT_LONG(cs, field)                               \
  QV_TRY(dhPutValue(velProject, OLESTR(cs), (LONG)s->field), \
         "dhPutValue(velProject, L" #cs ", (long)" #field ")")
#define QV_PUT_FLAG(cs, field)                                  \
  QV_TRY(dhPutValue(velProject, OLESTR(cs), TO_BOOL(s->field)), \
         "dhPutValue(velProject, L" #cs ", TO_BOOL(" #field "))")
#define QV_PUT_BOOL(cs, value)                            \
  QV_TRY(dhPutValue(velProject, OLESTR(cs), (BOOL)value), \
         "dhPutValue(velProject, L" #cs ", " #value ")")

/* Creates the project and the builder and clears the project. */
static int OpenProject(void) {
  QV_CREATE("SBPublisher.Project", velProject);
  QV_CREATE("SBPublisher.Builder", velBuilder);
  QV_CALL(dhCallMethod, velProject, ".ClearAll()");
  return kStatusSuccess;
}

/* Adds the list-file line in src_file as written (trimmed) when it is not
   empty and its full path resolves and can be read; counts it. */
static int AddListLine(int* count) {
  TrimTrailingSpace(src_file);
  if (src_file[0] == '\0') return kStatusSuccess;
  if (_fullpath(pathspec, src_file, sizeof pathspec) == NULL) return kStatusSuccess;
  if (_access(pathspec, 4) != 0) return kStatusSuccess;
  QV_CALL(dhCallMethod, velProject, ".AddSourceFile(%s)", src_file);
  ++*count;
  return kStatusSuccess;
}

/* True when path names a regular file: a device (/dev/zero) would be read
   for ever, a pipe would block. */
static int IsRegularFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

/* Adds the sources named in the list file, one per read of at most 1023
   bytes; a list file that cannot be read or is not a regular file is
   skipped without a message. */
static int AddListFile(const char* list_file, int* count) {
  if (list_file[0] == '\0' || _access(list_file, 4) != 0 || !IsRegularFile(list_file))
    return kStatusSuccess;
  FILE* list = fopen(list_file, "r");
  if (list == NULL) return kStatusSuccess;
  int status = kStatusSuccess;
  while (status == kStatusSuccess && fgets(src_file, sizeof src_file, list) != NULL) {
    status = AddListLine(count);
  }
  fclose(list);
  return status;
}

/* Adds each readable command-line file by its full path; counts them. */
static int AddCommandLineFiles(int file_count, char** files, int* count) {
  for (int i = 0; i < file_count; ++i) {
    if (_fullpath(pathspec, files[i], sizeof pathspec) == NULL) continue;
    if (_access(pathspec, 4) != 0) continue;
    QV_CALL(dhCallMethod, velProject, ".AddSourceFile(%s)", pathspec);
    ++*count;
  }
  return kStatusSuccess;
}

/* Assigns the project's properties in the publishing application's order;
   the error log and the optional metadata only when asked for. */
static int PutProperties(const BuildSettings* s) {
  QV_PUT_TEXT(".AuthorFirstName = %s", author);
  QV_PUT_TEXT(".AuthorFileAs    = %s", author);
  QV_PUT_TEXT(".BookTitle       = %s", title);
  QV_PUT_TEXT(".Category        = %s", category);
  QV_PUT_TEXT(".BookFileName    = %s", name);
  QV_PUT_TEXT(".OutputDirectory = %s", outdir);
  if (s->log) {
    QV_PUT_TEXT(".ErrorDirectory  = %s", outdir);
    QV_PUT_BOOL(".ErrorFeedback   = %b", TRUE);
  }
  if (s->isbn[0] != '\0') QV_PUT_TEXT(".ISBN        = %s", isbn);
  if (s->publisher[0] != '\0') QV_PUT_TEXT(".Publisher   = %s", publisher);
  if (s->pubdate[0] != '\0') QV_PUT_TEXT(".PublishDate = %s", pubdate);
  if (s->language[0] != '\0') QV_PUT_TEXT(".Language    = %s", language);
  QV_PUT_LONG(".Zoom            = %d", zoom);
  QV_PUT_FLAG(".Compress        = %b", compress);
  QV_PUT_FLAG(".UnderlineLinks  = %b", underline);
  QV_PUT_FLAG(".ConvertToJPEG   = %b", image_conv);
  QV_PUT_FLAG(".PreScaleImages  = %b", image_scale);
  QV_PUT_FLAG(".KeepAnchors     = %b", anchors);
  QV_PUT_BOOL(".Encrypt         = %b", FALSE);
  QV_PUT_BOOL(".RequireISBN     = %b", FALSE);
  QV_PUT_LONG(".BuildTarget = %d", device);
  return kStatusSuccess;
}

/* Validates, saves the project when a save path resolves, then builds for
   the device or generates Open eBook output. */
static int BuildBook(const BuildSettings* s) {
  QV_CALL(dhCallMethod, velBuilder, ".ValidateManifest(%o)", velProject);
  if (s->save_path[0] != '\0' && _fullpath(pathspec, s->save_path, sizeof pathspec) != NULL) {
    QV_CALL(dhCallMethod, velProject, ".Save(%s)", pathspec);
  }
  if (s->device != 0) {
    QV_CALL(dhCallMethod, velBuilder, ".Build(%o)", velProject);
  } else {
    QV_CALL(dhCallMethod, velBuilder, ".GenerateOEBFF(%o, %b)", velProject, TRUE);
  }
  return kStatusSuccess;
}

/* Releases the project, then the builder, emptying both references. */
static void ReleaseObjects(void) {
  if (velProject != NULL) {
    velProject->Release();
    velProject = NULL;
  }
  if (velBuilder != NULL) {
    velBuilder->Release();
    velBuilder = NULL;
  }
}

int RunBuildScript(const BuildSettings* settings, int file_count, char** files) {
  int count = 0;
  int status = OpenProject();
  if (status == kStatusSuccess) status = AddListFile(settings->list_file, &count);
  if (status == kStatusSuccess) status = AddCommandLineFiles(file_count, files, &count);
  if (status == kStatusSuccess && count == 0) {
    fputs("No valid files were specified for creation, aborting.\n", stderr);
    status = kStatusUsageError;
  }
  if (status == kStatusSuccess) status = PutProperties(settings);
  if (status == kStatusSuccess) status = BuildBook(settings);
  ReleaseObjects();
  return status;
}
