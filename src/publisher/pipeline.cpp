/*
** The pipeline (pipeline.h): each stage a call, in the order they run.
*/
#include "publisher/pipeline.h"

#include <algorithm>
#include <utility>

#include "publisher/css/stylesheets.h"
#include "publisher/intake/load.h"
#include "publisher/write/convert.h"
#include "publisher/write/frontmatter.h"
#include "publisher/write/split.h"

namespace pub {
namespace {

/* Converts every document (a file's later names share the first's),
   releasing the sources' texts as it goes unless a second conversion may
   need them. */
Converted Convert(Book* book, BuildLog* log, bool keep_texts) {
  Converted c;
  c.docs = ConvertAll(*book, log, keep_texts ? nullptr : &book->docs, &c.same_as);
  return c;
}

/* Documents too large for reading systems become several, before the
   writer lists the book's documents; a split rewrites links in every
   document, so each then has its own copy. */
void Split(Book* book, Converted* c, BuildLog* log) {
  /* a book with no document too large stays as it is: no second list of
     its documents is made (a file named many times would pay for it once
     a name) */
  if (std::none_of(c->docs.begin(), c->docs.end(),
                   [](const std::string& x) { return x.size() > kMaxDocBytes; }))
    return;
  for (size_t i = 0; i < c->docs.size(); i++)
    if (c->same_as[i] >= 0) c->docs[i] = c->docs[size_t(c->same_as[i])];
  std::vector<DocPart> parts =
      SplitLargeDocuments(*book, std::move(c->docs), &book->naming.claims, log);
  SplitDocs split = TakeParts(std::move(book->docs), std::move(parts));
  ReplaceDocs(book, std::move(split.docs));
  c->docs = std::move(split.xhtml);
  c->same_as.assign(c->docs.size(), -1);
}

/* Names every output file, then writes the sheets' references to them. */
void Name(Book* book) {
  NameFiles(*book, &book->docs, &book->resources, &book->naming);
  FinishStylesheets(*book, &book->resources);
}

void Flush(BuildLog* from, BuildLog* to) {
  for (std::string& line : from->lines) to->note(std::move(line));
  from->lines.clear();
}

}  // namespace

Status BuildBook(const Project& project, Flavor flavor, bool flat, PackageWriter* writer,
                 BuildLog* log) {
  Book book;
  /* what loading and converting log comes after what the writer logs of
     the earlier package, and a conversion done again logs anew */
  BuildLog load_log, convert_log;
  Status done = writer->Prepare(&book, log);
  /* load sources: read and decode each file once */
  if (done.ok()) done = ReadBook(project, flavor, flat, &book, &load_log);
  /* parse each file once and gather what crosses documents: ids,
     headings, link targets, furniture, stylesheets, images */
  if (done.ok()) done = GatherFacts(book, &book.docs, &book.facts, &book.resources, &load_log);
  /* a failed EPUB build keeps what loading logged; an Open eBook one logs
     loading only once its earlier package is settled, so not at all */
  if (!done.ok()) {
    if (flavor == Flavor::kEpub) Flush(&load_log, log);
    return done;
  }
  /* process the resources: stylesheets collected, images decoded and
     converted */
  ProcessResources(book, &book.docs, &book.resources, &book.sheet_ids, book.spool.get(),
                   &load_log);
  /* the cover (given, marked or drawn) and whether a title page is written */
  done = AddFrontMatter(book, &book.resources, &book.front, &load_log);
  /* every file the book reads is one it must never write */
  AddInputs(book.resources, &book.inputs);
  /* where the book goes, then decide the output names and what needs
     them: the stylesheets' references and the metadata */
  if (done.ok()) done = PlaceBook(book, &book.place);
  if (!done.ok()) {
    if (flavor == Flavor::kEpub) Flush(&load_log, log);
    return done;
  }
  /* the sheets as collected, their references to resources not yet
     resolved, when a second naming may resolve them again */
  std::vector<std::pair<size_t, std::string>> collected;
  for (size_t i = 0; writer->MayNameAgain() && i < book.resources.size(); i++)
    if (IsStylesheet(book.resources[i])) collected.emplace_back(i, book.resources[i].data);
  Name(&book);
  book.meta = BookMetadata(book);
  writer->Loaded(book, log);
  /* convert; when the names cannot stand (an earlier package's file of
     the same name would change), name anew and convert again */
  Converted docs = Convert(&book, &convert_log, writer->MayNameAgain());
  if (!writer->NamesStand(book, docs)) {
    book.naming.claims.TakeBackLent();
    for (auto& [i, text] : collected) book.resources[i].data = std::move(text);
    Name(&book);
    convert_log = {};
    docs = Convert(&book, &convert_log, false);
  }
  Flush(&load_log, log);
  Flush(&convert_log, log);
  /* split what is too large for reading systems (Open eBook documents
     stay whole) */
  if (flavor == Flavor::kEpub) Split(&book, &docs, log);
  /* write the package */
  return writer->Write(&book, &docs, log);
}

}  // namespace pub
