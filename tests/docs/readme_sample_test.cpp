// Keeps the README's usage samples compiling, running and identical to the
// code compiled here and in examples/app.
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

// The codec layer's excerpt in the README is the heart of examples/app,
// indented one level less: it cannot drift from the program that
// check-install builds and runs.
TEST(ReadmeSampleTest, CodecExcerptIsTheApplicationExample) {
  const std::string readme = ReadFile(QX_SOURCE_DIR "/README.md");
  const std::string app = ReadFile(QX_SOURCE_DIR "/examples/app/main.cpp");
  const size_t heading = readme.find("### The codec layer");
  ASSERT_NE(heading, std::string::npos);
  const size_t open = readme.find("```cpp\n", heading);
  const size_t close = readme.find("```", open + 7);
  ASSERT_NE(close, std::string::npos);
  std::istringstream excerpt(readme.substr(open + 7, close - open - 7));
  std::string indented;
  for (std::string line; std::getline(excerpt, line);) {
    indented += (line.empty() ? "" : "    ") + line + "\n";
  }
  EXPECT_NE(app.find("  try {\n" + indented + "  } catch"), std::string::npos)
      << "README.md's codec excerpt and examples/app/main.cpp differ";
}

}  // namespace
