/*
** The book builder's pieces: the build settings gathered from the command
** line, the option parser, the build script and the process entry.
*/
#ifndef QV_QUORVANE_QUORVANE_H
#define QV_QUORVANE_QUORVANE_H

/* Exit statuses of the program. */
enum {
  kStatusSuccess = 0,
  kStatusUsageError = 1, /* option error, or no usable source file */
  kStatusAutomationFailure = 2,
};

/* What ParseOptions returns when the build is to go on. */
#define QV_CONTINUE (-1)

/* The values gathered from the command line. Text fields are ANSI text and
   always NUL-terminated; the flags and codes start at their defaults. */
typedef struct BuildSettings {
  char author[256];
  char title[256];
  char category[256];
  char name[256];
  char isbn[256];
  char pubdate[256];
  char publisher[256];
  char language[256];
  char outdir[1024];
  char save_path[1024];
  char list_file[1024];
  int device = 0; /* 0 Open eBook, 1 "1200", 2 "1150", 3 "1100" */
  int zoom = 2;   /* 0 small, 1 large, 2 both */
  int underline = 1;
  int image_conv = 1;
  int image_scale = 1;
  int compress = 0;
  int anchors = 0;
  int log = 0;
  int help = 0;
} BuildSettings;

/*
** Fills *settings from the command line: defaults, the option scan, then
** the full paths of the list file and the output directory. Returns
** QV_CONTINUE, with *first_file the index in argv of the first source file
** argument, or the exit status when the program is to stop now (version,
** usage, option error); the texts for those have been printed.
*/
int ParseOptions(int argc, char** argv, BuildSettings* settings, int* first_file);

/* Prints the usage text to standard output. */
void PrintUsage(void);

/* Removes white space (isspace, current locale) from the end of text. */
void TrimTrailingSpace(char* text);

/*
** Drives the publishing application with the settings and the source
** files files[0..file_count-1]. Returns 0, 1 when no source file was
** usable, or 2 after a failed automation call (the failure report has been
** printed). Both objects are released on every path.
*/
int RunBuildScript(const BuildSettings* settings, int file_count, char** files);

/* The whole program: returns its exit status. */
int quorvane_main(int argc, char** argv);

#endif /* QV_QUORVANE_QUORVANE_H */
