/*
** Books from sources with their own stylesheets, for the CSS tests: the
** sources written into a scratch folder, built as EPUB or as an OEB
** package, checked by epubcheck and the OEB DTDs.
*/
#ifndef QV_PUBLISHER_TESTING_SHEETTEST_H
#define QV_PUBLISHER_TESTING_SHEETTEST_H

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"

namespace pubtest {

/* A fixture with a folder for the sources (src_) and one for the book
   (out_), and the log of the last build. */
class StylesheetTest : public ::testing::Test {
 protected:
  /* Builds the sources (relative to src_) as EPUB; returns its entries. */
  std::map<std::string, std::string> Epub(const std::vector<std::string>& sources) {
    pub::Project p = Project(sources);
    std::string error;
    log_ = {};
    EXPECT_TRUE(pubtest::Ok(pub::WriteEpub(p, &log_)));
    return ZipMap(out_ / "book.epub");
  }
  /* Builds the sources as a flat OEB package; "" when its documents and
     package are valid against the DTDs, else xmllint's complaints. */
  std::string OebValid(const std::vector<std::string>& sources) {
    pub::Project p = Project(sources);
    std::string error;
    log_ = {};
    EXPECT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log_)));
    std::vector<std::string> files = {out_ / "book.opf"};
    for (const std::string& name : ListDir(out_.path()))
      if (name.size() > 5 && name.substr(name.size() - 5) == ".html") files.push_back(out_ / name);
    ScratchDir dtd;
    return XmllintValid(OebCatalog(dtd.path()), files);
  }
  /* epubcheck's report on the last EPUB, "OK" first when it is clean. */
  std::string Check() {
    std::vector<std::string> r = Epubcheck({out_ / "book.epub"});
    return r.empty() ? "epubcheck did not run" : r[0];
  }
  pub::Project Project(const std::vector<std::string>& sources) {
    std::vector<std::string> paths;
    for (const std::string& s : sources) paths.push_back(src_ / s);
    return MakeProject(out_.path(), paths);
  }
  ScratchDir src_, out_;
  pub::BuildLog log_;
};

}  // namespace pubtest

#endif /* QV_PUBLISHER_TESTING_SHEETTEST_H */
