/*
** Every name the engine derives from a project's BookFileName, in one
** table: what the writers write, what the stale-file sweep may remove and
** what validation measures.
*/
#ifndef QV_PUBLISHER_OUTPUTNAMES_H
#define QV_PUBLISHER_OUTPUTNAMES_H

#include <string>

namespace pub {

/* The files and folders of one book, each written through a temporary
   sibling (TempName) that only a build of that book creates. */
enum class Output {
  kEpub,    /* the EPUB book, N.epub */
  kPackage, /* the Open eBook package file, N.opf */
  kZip,     /* the Open eBook package as one zip, N.zip */
  kLog,     /* the error log, N.log (in the error directory) */
  kStaging, /* the name whose temporary sibling is the staged package folder, N */
  kJournal, /* the journal of a package switch, .N.opf.journal */
};

/* The table: an output's name is prefix + BookFileName + suffix. */
struct OutputName {
  Output output;
  const char* prefix;
  const char* suffix;
};
inline constexpr OutputName kOutputNames[] = {
    {Output::kEpub, "", ".epub"}, {Output::kPackage, "", ".opf"},
    {Output::kZip, "", ".zip"},   {Output::kLog, "", ".log"},
    {Output::kStaging, "", ""},   {Output::kJournal, ".", ".opf.journal"},
};

/* The name of output for the book named book_file_name. */
inline std::string OutputFileName(Output output, const std::string& book_file_name) {
  for (const OutputName& n : kOutputNames)
    if (n.output == output) return n.prefix + book_file_name + n.suffix;
  return book_file_name;
}

/* The stems of the files the engine adds to a book's content: the cover
   page, the title page and a drawn cover image. They are claimed after the
   sources' names (NameClaims::Claim), so that a source of the same name
   keeps its own and these take the next free one ("cover-2.xhtml"). */
inline constexpr char kCoverPageStem[] = "cover";
inline constexpr char kTitlePageStem[] = "titlepage";
inline constexpr char kDrawnCoverStem[] = "cover";

/* The error log's name when BookFileName is no plain file name: a log is
   never written outside the error directory. */
inline constexpr char kFallbackLogBook[] = "SBPublisher";

}  // namespace pub

#endif /* QV_PUBLISHER_OUTPUTNAMES_H */
