#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hevc/hevc.h"
#include "hevc/scan.h"

using namespace vorlan::hevc;

namespace {

bool tables_built() { return sig_ctx_table[0] != nullptr; }

TEST(Library, FreeWithoutInitIsRefusedAndCountStaysZero) {
  EXPECT_EQ(hevc_lib_free(), 12);
  EXPECT_EQ(hevc_lib_free(), 12);
  EXPECT_FALSE(tables_built());
  ASSERT_EQ(hevc_lib_init(), 0);
  EXPECT_TRUE(tables_built());
  EXPECT_EQ(hevc_lib_free(), 0);
  EXPECT_FALSE(tables_built());
}

TEST(Library, TablesLiveUntilTheLastReference) {
  ASSERT_EQ(hevc_lib_init(), 0);
  ASSERT_EQ(hevc_lib_init(), 0);
  EXPECT_EQ(hevc_lib_free(), 0);
  EXPECT_TRUE(tables_built());
  EXPECT_EQ(hevc_lib_free(), 0);
  EXPECT_FALSE(tables_built());
}

// Codec objects are created and released on different threads: with the
// build and free serialised, every thread sees built tables while it holds
// a reference (ThreadSanitizer checks the rest).
TEST(Library, ConcurrentInitAndFree) {
  std::vector<std::thread> threads;
  std::atomic<int> missing{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&missing] {
      for (int i = 0; i < 500; ++i) {
        if (hevc_lib_init() != 0) continue;
        if (!tables_built()) ++missing;
        hevc_lib_free();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing.load(), 0);
  EXPECT_FALSE(tables_built());
  EXPECT_EQ(hevc_lib_free(), 12);
}

}  // namespace
