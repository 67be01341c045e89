/*
** Tests of the pipeline (pipeline.h) across its stages: what a stage run
** again must run again after it.
*/
#include "publisher/pipeline.h"

#include <gtest/gtest.h>

#include "publisher/testing/booktest.h"
#include "publisher/testing/statustest.h"
#include "publisher/write/writers.h"

namespace {

using pubtest::ReadFile;
using pubtest::WriteFile;

/* An Open eBook rebuild whose document changed is named anew around the
   earlier package's files (pic.png becomes pic-2.png): the stylesheet's
   reference to the image follows the new name rather than the file the
   new package no longer lists. */
TEST(PipelineTest, SheetsFollowTheNamesChosenAgain) {
  pubtest::ScratchDir src, out;
  WriteFile(src / "a.html",
            "<title>A</title><link rel=stylesheet href=s.css><h1>One</h1><p class=x>Hello");
  WriteFile(src / "s.css", ".x { list-style: url(pic.png) disc; color: red }");
  WriteFile(src / "pic.png", pubtest::SampleImage("roof.png"));
  pub::Project p = pubtest::MakeProject(out.path(), {src / "a.html"});
  pub::BuildLog log;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &log)));
  EXPECT_TRUE(pubtest::Contains(ReadFile(out / "s.css"), "url(\"pic.png\")"));
  WriteFile(src / "a.html",
            "<title>A</title><link rel=stylesheet href=s.css><h1>One</h1><p class=x>Changed");
  pub::BuildLog again;
  ASSERT_TRUE(pubtest::Ok(pub::WriteOeb(p, true, &again)));
  std::string opf = ReadFile(out / "book.opf");
  ASSERT_TRUE(pubtest::Contains(opf, "href=\"pic-2.png\"") &&
              pubtest::Contains(opf, "href=\"s-2.css\""))
      << opf;
  EXPECT_TRUE(pubtest::Contains(ReadFile(out / "s-2.css"), "url(\"pic-2.png\")"))
      << ReadFile(out / "s-2.css");
}

}  // namespace
