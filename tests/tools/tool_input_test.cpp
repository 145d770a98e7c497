#include "tools/qx/tool_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// A folder of its own for files the tests make, removed with them.
class ToolInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx_tool_input_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    for (const std::string& path : made_) ::unlink(path.c_str());
    ::rmdir(dir_.c_str());
  }
  std::string Make(const std::string& name, const std::string& content) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    made_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> made_;
};

// The cap holds whatever size a file claims: regular files at and past it,
// and a /proc file, which claims 0 bytes but holds more.
TEST_F(ToolInputTest, ReadsRegularFilesUpToTheCap) {
  struct Case {
    const char* name;
    std::string path;
    size_t cap;
    const char* error;  // nullptr: read whole
  } cases[] = {
      {"empty", Make("empty", ""), 4, nullptr},
      {"at the cap", Make("four", "abcd"), 4, nullptr},
      {"one byte past the cap", Make("five", "abcde"), 4, "larger than 4 bytes"},
      {"proc file within the cap", "/proc/self/status", 1u << 20, nullptr},
      {"proc file past the cap", "/proc/self/status", 10, "larger than 10 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = "old";
    std::string error;
    const bool read = qx_tool::ReadInputFile(c.path, c.cap, text, error);
    if (c.error == nullptr) {
      EXPECT_TRUE(read) << error;
      if (c.path.rfind("/proc/", 0) == 0) {
        EXPECT_NE(text.find("Name:"), std::string::npos);
      } else {
        std::ifstream in(c.path, std::ios::binary);
        EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
      }
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(error, c.error);
      EXPECT_TRUE(text.empty());
    }
  }
}

// Devices, folders and FIFOs are refused without being read: /dev/zero would
// never end, and a FIFO without a writer would block the open itself.
TEST_F(ToolInputTest, RefusesWhatIsNotARegularFile) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  made_.push_back(fifo);
  for (const std::string& path : {std::string("/dev/zero"), dir_, fifo}) {
    SCOPED_TRACE(path);
    std::string text;
    std::string error;
    EXPECT_FALSE(qx_tool::ReadInputFile(path, 1u << 24, text, error));
    EXPECT_EQ(error, "not a regular file");
  }
}

TEST_F(ToolInputTest, GivesTheSystemsReasonWhenAFileCannotBeOpened) {
  std::string text;
  std::string error;
  EXPECT_FALSE(qx_tool::ReadInputFile(dir_ + "/missing", 16, text, error));
  EXPECT_EQ(error, std::string("cannot open: ") + std::strerror(ENOENT));
}

TEST(PrintableTextTest, EscapesControlCharactersButTab) {
  EXPECT_EQ(qx_tool::PrintableText("a\x1b[2Jb\tc\nd\x7f\xc3\xa9"),
            "a\\x1b[2Jb\tc\\x0ad\\x7f\xc3\xa9");
  EXPECT_EQ(qx_tool::PrintableText(std::string("z\0z", 3)), "z\\x00z");
}

// The library's texts reach users in the tool's words.
TEST(UserMessageTest, CollapsesTabRunsAndNamesKeys) {
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"plain text", "plain text"},  // control: unchanged
      {"cpROStart must be at least 3. \t\t\t\t\tSomething wrong with the codeplug",
       "cp_ro_start must be at least 3. Something wrong with the codeplug"},
      {"a\tb  c", "a b  c"},
      {"block with absBlkID 5", "block with block id 5"},
      {"mycpROStart and cpROStartX stay", "mycpROStart and cpROStartX stay"},
      {"bell\a", "bell\\x07"},
  };
  for (const auto& c : cases) EXPECT_EQ(qx_tool::UserMessage(c.text), c.expected) << c.text;
}

}  // namespace
