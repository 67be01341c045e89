// Builds one EPUB with the engine directly, for the image-heavy book
// benchmark: the device profile, PreScaleImages and the thread count are
// arguments, which the command line does not offer.
// Usage: imagebook OUTDIR TARGET PRESCALE(0|1) THREADS(0 = all) SOURCE...
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "publisher/support/threads.h"
#include "publisher/write/writers.h"

int main(int argc, char** argv) {
  if (argc < 6) {
    fprintf(stderr, "usage: imagebook OUTDIR TARGET PRESCALE THREADS SOURCE...\n");
    return 2;
  }
  pub::Project p;
  p.book_title = "Image benchmark";
  p.author_first_name = "Bench";
  p.book_file_name = "images";
  p.language = "en";
  p.output_directory = argv[1];
  p.build_target = atoi(argv[2]);
  p.prescale_images = atoi(argv[3]) != 0;
  pub::SetWriterThreads(atoi(argv[4]));
  for (int i = 5; i < argc; i++) p.sources.push_back(argv[i]);
  pub::BuildLog log;
  pub::Status written = pub::WriteEpub(p, &log);
  if (!written.ok()) {
    fprintf(stderr, "imagebook: %s\n", written.message().c_str());
    return 1;
  }
  return 0;
}
