/*
** The spool: what is put comes back whole from many threads at once, and
** the file never shows in its folder.
*/
#include "publisher/images/spool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "publisher/testing/scratch.h"

namespace {

TEST(SpoolTest, ConcurrentPutsReadBackWholeAndLeaveNoName) {
  pubtest::ScratchDir dir;
  pub::Spool spool(dir.path());
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::vector<pub::SpoolRange>> at(kThreads, std::vector<pub::SpoolRange>(kEach));
  auto payload = [](int t, int i) {
    return std::string(size_t(t * 1000 + i * 37 + 1), char('a' + (t * kEach + i) % 26));
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) ASSERT_TRUE(spool.Put(payload(t, i), &at[t][i]));
    });
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kEach; i++) {
      std::string back;
      ASSERT_TRUE(spool.Read(at[t][i], &back));
      ASSERT_EQ(back, payload(t, i)) << t << "/" << i;
    }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  /* a read past the range is refused, not served from a neighbour */
  char c;
  EXPECT_FALSE(spool.ReadAt(at[0][0], at[0][0].size, &c, 1));
  EXPECT_TRUE(spool.ReadAt(at[0][0], at[0][0].size - 1, &c, 1));
}

TEST(SpoolTest, UnwritableFolderFailsThePut) {
  pub::Spool spool("/nonexistent/folder");
  pub::SpoolRange at;
  EXPECT_FALSE(spool.Put("bytes", &at));
}

}  // namespace
