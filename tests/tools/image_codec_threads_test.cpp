// The library's packer on several threads at once, each with codeplugs of
// its own, as the tool loads and packs them. Nothing in the library beneath
// is shared between separate codeplugs but the host (read, never installed
// here) and the table of field names; run under ThreadSanitizer (make
// test-thread) a data race in either, or in any state the packer keeps,
// shows here. The tool's unpacking is left out: it installs a host of its
// own for each image, which is process-wide state, so the tool unpacks on
// one thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/example_codeplug.h"
#include "tools/qx/documents.h"
#include "tools/qx/image_codec.h"

namespace {

constexpr size_t kThreads = 4;
constexpr int kRounds = 20;

TEST(ImageCodecThreadsTest, SeparateCodeplugsLoadAndPackAtOnce) {
  const std::string layout = qx_test::ReadExampleFile(qx_test::kExampleLayoutFile);
  const std::string data = qx_test::ReadExampleFile(qx_test::kExampleDataFile);
  const std::string golden = qx_test::ReadExampleFile("handheld.bin");

  std::vector<std::string> failures(kThreads);
  std::atomic<size_t> ready{0};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Start together, so the threads overlap from the first round on.
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      try {
        for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
          const qx_tool::Codeplug packed = qx_test::LoadExample(data, layout);
          if (qx_tool::PackImage(packed, qx_tool::PackOptions(), nullptr) != golden) {
            failures[t] = "packing gave other bytes than the golden image";
          }
          if (qx_tool::WriteDataDocument(packed, qx_test::kExampleLayoutFile) != data) {
            failures[t] = "the data document did not come back as it was read";
          }
        }
      } catch (const std::exception& e) {
        failures[t] = e.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(failures, std::vector<std::string>(kThreads));
}

}  // namespace
