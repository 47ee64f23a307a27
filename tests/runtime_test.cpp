// The toolchain's runtime keeps the language's promises the modules rely on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

thread_local std::vector<int> buffer;
std::atomic<int> intactDestructions{0};

// Made after `buffer` on its thread, so destroyed before it: its destructor
// still finds what the thread left in `buffer`.
struct BufferReader {
  ~BufferReader() {
    if (buffer.size() == 1000 && buffer.back() == 7) ++intactDestructions;
  }
};

// A worker's thread_local values (its curl handle, its converters, its buffers)
// are destroyed when the thread ends, each while the ones made before it still
// hold what the thread left in them.
TEST(Runtime, ThreadLocalsAreDestroyedWhileTheirStorageIsWhole) {
  constexpr int kThreads = 20;
  for (int i = 0; i < kThreads; ++i) {
    std::thread([] {
      buffer.assign(1000, 7);
      thread_local BufferReader reader;
    }).join();
  }
  EXPECT_EQ(intactDestructions, kThreads);
}

}  // namespace
