/*
** Fuzz target: the engine's HTML intake. The input is one source document
** of a two-document book; it is loaded (decoded, parsed, scanned) and
** converted for both flavours, and every document made must be well-formed.
*/
#include <libxml/parser.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "publisher/write/convert.h"
#include "publisher/intake/load.h"
#include "publisher/support/threads.h"
#include "publisher/write/toc.h"

namespace {

/* The fixture folder: src/ holds the fuzzed doc.html, a fixed other.html
   for links to reach and two tiny images; out/ is the output directory. */
std::string g_root;

/* A 1x1 PNG and a 1x1 GIF. */
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

const char kOther[] =
    "<!DOCTYPE html><html lang=\"fr\"><head><title>Other</title></head><body>"
    "<h1 id=\"top\">Other</h1><p id=\"a\">A</p><h2>Second</h2><a name=\"b\">B</a>"
    "<a href=\"doc.html#x\">back</a></body></html>";

/* Writes data to path; aborts when the fixture cannot be made. */
void WriteOrDie(const std::string& path, const void* data, size_t size) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
    perror(path.c_str());
    abort();
  }
}

void RemoveFixture(void) {
  for (const char* name : {"src/doc.html", "src/other.html", "src/img/dot.png", "src/img/dot.gif",
                           "src/img", "src", "out"}) {
    remove((g_root + "/" + name).c_str());
  }
  rmdir(g_root.c_str());
}

/* Aborts unless text is a well-formed XML document. */
void CheckWellFormed(const std::string& text) {
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "doc.xhtml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) abort();
  xmlFreeDoc(doc);
}

void LoadAndConvert(const pub::Project& project, pub::Flavor flavor) {
  pub::Book book;
  pub::BuildLog log;
  pub::Status loaded = pub::LoadBook(project, flavor, true, &book, &log);
  if (!loaded.ok()) {
    if (loaded.message().empty()) abort();
    return;
  }
  pub::TableOfContents(book);
  pub::DocTitle(book, 0);
  for (const std::string& doc : pub::ConvertAll(book, &log, &book.docs)) CheckWellFormed(doc);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/qv-fuzz-html-XXXXXX";
  if (mkdtemp(dir) == nullptr) abort();
  g_root = dir;
  for (const char* sub : {"/src", "/src/img", "/out"}) {
    if (mkdir((g_root + sub).c_str(), 0700) != 0) abort();
  }
  WriteOrDie(g_root + "/src/other.html", kOther, sizeof kOther - 1);
  WriteOrDie(g_root + "/src/img/dot.png", kPng, sizeof kPng);
  WriteOrDie(g_root + "/src/img/dot.gif", kGif, sizeof kGif);
  atexit(RemoveFixture);
  pub::SetWriterThreads(1);
  xmlInitParser();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteOrDie(g_root + "/src/doc.html", data, size);
  pub::Project project;
  project.book_title = "Fuzz";
  project.output_directory = g_root + "/out";
  project.sources = {g_root + "/src/doc.html", g_root + "/src/other.html"};
  LoadAndConvert(project, pub::Flavor::kEpub);
  LoadAndConvert(project, pub::Flavor::kOeb);
  return 0;
}
