// LintLayout: every problem of a layout document, each at its path with a
// hint, over a small sound layout broken one way per case.
#include "qx/codec/lint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qx/codec/error.h"
#include "qx/codec/layout.h"
#include "tests/support/example_codeplug.h"

namespace {

// Two blocks: one-dimensional, and two-dimensional with lists of their own
// counts.
const char kSound[] = R"({
  "qx_layout": 1,
  "cp_ro_start": 4096,
  "max_size": 1024,
  "config": { "standard_version": "03.00" },
  "read_write_region": {
    "start": 4099, "end": 5119,
    "blocks": [
      { "id": 5, "name": "Contacts", "format": "OneDimIndivCs1", "entry_size": 4,
        "fields": [ { "key": 1, "name": "call_id", "type": "number", "byte": 0, "bits": 24 } ] },
      { "id": 6, "name": "Zones", "format": "TwoDimNoCs1x1b", "entry_size": 1,
        "same_size": false, "max_items": 8,
        "fields": [ { "key": 2, "name": "channel", "type": "number", "byte": 0, "bits": 8 } ] }
    ]
  }
})";

std::string Replaced(const std::string& from, const std::string& to) {
  std::string text = kSound;
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string Describe(const std::vector<qx::LintProblem>& problems) {
  std::string text;
  for (const qx::LintProblem& p : problems) {
    text += p.path + ": " + p.message + " [" + p.hint + "]\n";
  }
  return text;
}

TEST(LintLayout, SoundLayoutHasNoProblems) {
  EXPECT_EQ(Describe(qx::LintLayout(kSound)), "");
  // Comments are blanks to the reader and to the linter alike.
  const std::string commented = "// a note\n/* two\n   lines */" +
                                Replaced("\"max_size\": 1024,", "\"max_size\": 1024, // bytes");
  EXPECT_EQ(Describe(qx::LintLayout(commented)), "");
  EXPECT_NO_THROW(qx::Layout::FromDocument(commented, "commented.json"));
  // Decimals reach the reader as written.
  EXPECT_EQ(Describe(qx::LintLayout(Replaced(
                "\"bits\": 24 }", "\"bits\": 24, \"scale\": 0.00001, \"offset\": -1.5 }"))),
            "");
  EXPECT_EQ(Describe(qx::LintLayout(qx_test::ReadExampleFile(qx_test::kExampleLayoutFile))), "");
}

struct Case {
  const char* name;
  const char* from;
  const char* to;
  size_t problems;      // how many the linter reports
  const char* path;     // of the first
  const char* message;  // part of the first's message
  const char* hint;     // part of the first's hint
};

TEST(LintLayout, NamesEachProblemWithItsPathAndHint) {
  const Case cases[] = {
      {"misspelt format", "\"OneDimIndivCs1\"", "\"OneDimIndivCS1\"", 1,
       "$.read_write_region.blocks[0].format", "unknown block format \"OneDimIndivCS1\"",
       "did you mean \"OneDimIndivCs1\"? The formats are OneDimNoCs1, OneDimNoCs2,"},
      {"format far from any", "\"OneDimIndivCs1\"", "\"Channels\"", 1,
       "$.read_write_region.blocks[0].format", "unknown block format",
       "The formats are OneDimNoCs1"},
      {"misspelt block key", "\"entry_size\": 4", "\"entry_sise\": 4", 1,
       "$.read_write_region.blocks[0].entry_sise", "unknown key \"entry_sise\"",
       "did you mean \"entry_size\"?"},
      {"misspelt field key", "\"bits\": 8", "\"bitz\": 8", 1,
       "$.read_write_region.blocks[1].fields[0].bitz", "unknown key", "did you mean \"bits\"?"},
      {"unknown key near none", "\"qx_layout\": 1,", "\"qx_layout\": 1, \"colour\": \"red\",", 1,
       "$.colour", "unknown key \"colour\"", "the keys here are qx_layout, model_name,"},
      {"cp_ro_start below the placeholder", "\"cp_ro_start\": 4096", "\"cp_ro_start\": 2", 1,
       "$.cp_ro_start", "at least 3, not 2", "set cp_ro_start to 3 or more"},
      {"same_size the format cannot hold", "\"same_size\": false", "\"same_size\": true", 1,
       "$.read_write_region.blocks[1].same_size", "cannot hold lists of one length",
       "use \"TwoDimNoCs1x1\", \"TwoDimNoCs2x1\", \"TwoDimNoCs2x2\" for lists of one length, or "
       "set same_size to false"},
      {"entry past its size field", "\"entry_size\": 4", "\"entry_size\": 300", 1,
       "$.read_write_region.blocks[0].entry_size", "at most 255 bytes", "\"OneDimIndivCs2\""},
      {"what the reader refuses", "\"bits\": 24", "\"bits\": 40", 1,
       "$.read_write_region.blocks[0].fields[0].bits", "must be at most 32", ""},
      {"key given twice", "\"max_size\": 1024,", "\"max_size\": 1024, \"max_size\": 1,", 1, "$",
       "\"max_size\" is given twice", "give each key once"},
      {"not an object", kSound, "[1, 2]", 1, "$", "a layout document is a JSON object",
       "qx new-layout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = Replaced(c.from, c.to);
    const std::vector<qx::LintProblem> problems = qx::LintLayout(text);
    EXPECT_THROW(qx::Layout::FromDocument(text, "case.json"), qx::Error);
    ASSERT_EQ(problems.size(), c.problems) << Describe(problems);
    EXPECT_EQ(problems[0].path, c.path);
    EXPECT_NE(problems[0].message.find(c.message), std::string::npos) << problems[0].message;
    EXPECT_NE(problems[0].hint.find(c.hint), std::string::npos) << problems[0].hint;
    EXPECT_EQ(problems[0].line, 0u);
  }
}

// Faults the reader would report one at a time all come out of one run.
TEST(LintLayout, ReportsEveryProblemAtOnce) {
  // A misspelt key and format are read as meant, so that the checks after
  // them still run.
  std::string text = Replaced("\"cp_ro_start\": 4096", "\"cp_ro_start\": 2, \"model_nme\": \"x\"");
  text.replace(text.find("\"max_items\""), 11, "\"max_itens\"");
  text.replace(text.find("\"TwoDimNoCs1x1b\""), 16, "\"TwoDimNoCs1x1B\"");
  text.replace(text.find("\"same_size\": false"), 18, "\"same_size\": true ");
  text.replace(text.find("\"entry_size\": 4"), 15, "\"entry_size\": 300");
  const std::vector<qx::LintProblem> problems = qx::LintLayout(text);
  const std::vector<std::string> paths = {"$.model_nme",
                                          "$.read_write_region.blocks[1].max_itens",
                                          "$.read_write_region.blocks[1].format",
                                          "$.cp_ro_start",
                                          "$.read_write_region.blocks[0].entry_size",
                                          "$.read_write_region.blocks[1].same_size"};
  ASSERT_EQ(problems.size(), paths.size()) << Describe(problems);
  for (size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(problems[i].path, paths[i]);
  EXPECT_EQ(problems[0].hint, "did you mean \"model_name\"?");
}

TEST(LintLayout, SyntaxErrorsGiveLineAndColumnAfterComments) {
  // Line 4 of kSound is "  \"max_size\": 1024,"; the second comma is column 20.
  const std::string broken = Replaced("\"max_size\": 1024,", "\"max_size\": 1024,,");
  std::vector<qx::LintProblem> problems = qx::LintLayout(broken);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 4u);
  EXPECT_EQ(problems[0].column, 20u);
  EXPECT_NE(problems[0].message.find("not valid JSON"), std::string::npos);
  // Three lines of comments ahead move it three lines down, same column.
  problems = qx::LintLayout("// one\n/* two\n three */\n" + broken);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 7u);
  EXPECT_EQ(problems[0].column, 20u);
  // An unclosed comment is a syntax error, not an endless read.
  problems = qx::LintLayout(std::string(kSound) + "/* never closed");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].line, 0u);
}

// Any cut of a sound layout is reported, never thrown or crashed on.
TEST(LintLayout, EveryTruncationIsAProblemNotACrash) {
  const std::string text = kSound;
  for (size_t n = 0; n < text.size() - 1; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(qx::LintLayout(text.substr(0, n)).empty());
  }
}

}  // namespace
