/*
** Loading a book: reading and decoding the project's sources, the first
** pass over them, their images, the output names and the package metadata.
*/
#ifndef QV_PUBLISHER_LOAD_H
#define QV_PUBLISHER_LOAD_H

#include <stddef.h>

#include <string>

#include "publisher/book.h"
#include "publisher/support/status.h"
#include "publisher/write/buildlog.h"

namespace pub {

/* Sources larger than this are refused: parsing costs about thirty times
   the text in memory. */
constexpr size_t kMaxSourceBytes = 16u << 20;

/* The text the parses running at one time may hold together, across all
   threads (a source larger than this is parsed alone). */
constexpr size_t kParseBudgetBytes = 32u << 20;

/*
** The stages of loading a book, in the order the pipeline (pipeline.h)
** runs them; LoadBook runs them all.
*/

/* Reads and decodes every source, each file once however often it is
   named (in parallel). Sets the book's project, flavor, layout, output
   directory and resource root. A failed status when the output directory
   or the resource folder does not exist, there is no source, or a source
   cannot be read or is refused before parsing. */
Status ReadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log);

/* Parses each file once and scans it (in parallel, once for all the names
   of a file) for what crosses documents: anchors, headings, link targets,
   furniture fingerprints (then the repeated blocks are found), stylesheets
   and images. Writes each document's facts into *docs (the book's), the
   book-wide ones into *facts, and adds the images to *resources. A failed
   status when the parser refuses a source. */
Status GatherFacts(const Book& book, std::vector<SourceDoc>* docs, CrossFacts* facts,
                   ResourceSet* resources, BuildLog* log);

/* Collects the stylesheets the sources use (each document's sheets, the
   ids they select into *sheet_ids) and processes the images (decoding,
   scaling, converting; those beyond the memory limit into spool); the
   sheets, their images and fonts join *resources. */
void ProcessResources(const Book& book, std::vector<SourceDoc>* docs, ResourceSet* resources,
                      std::set<std::string>* sheet_ids, Spool* spool, BuildLog* log);

/* Adds the real path of every resource read from a file to *inputs: the
   files a build must never write. */
void AddInputs(const ResourceSet& resources, std::set<std::string>* inputs);

/* Where the book is written: its folder and, for Open eBook, the root
   beside whose files it lands. A failed status (and place as it was) when
   the folder layout would replace a folder that is not ours. */
Status PlaceBook(const Book& book, Placement* place);

/* Chooses the output names: the writer's fixed files, the stylesheet, the
   sources and the resources, in that order, among naming->claims (what it
   has taken, and the names lent it on disk). Writes each document's and
   resource's out_name and *naming. Run again after the caller changed
   what names are free. */
void NameFiles(const Book& book, std::vector<SourceDoc>* docs, ResourceSet* resources,
               Naming* naming);

/* The package metadata: language, ISBN, identifier, modification time,
   from the project, the sources and the resources. */
Metadata BookMetadata(const Book& book);

/* All the stages above in order, with the stylesheets' references
   resolved to output names (FinishStylesheets) after NameFiles. */
Status LoadBook(const Project& project, Flavor flavor, bool flat, Book* book, BuildLog* log);

}  // namespace pub

#endif /* QV_PUBLISHER_LOAD_H */
