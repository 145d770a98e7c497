// Keeps the README's usage sample compiling, running and identical to the copy
// compiled here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#define main readme_sample_main
#include "tests/docs/readme_sample.inc"
#undef main

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ReadmeSampleTest, RunsAndMatchesTheReadme) {
  EXPECT_EQ(readme_sample_main(), 0);
  const std::string readme = ReadFile(QX_SOURCE_DIR "/README.md");
  const std::string sample = ReadFile(QX_SOURCE_DIR "/tests/docs/readme_sample.inc");
  ASSERT_FALSE(sample.empty());
  EXPECT_NE(readme.find("```cpp\n" + sample + "```"), std::string::npos)
      << "README.md's sample and tests/docs/readme_sample.inc differ";
}

}  // namespace
