/*
 * Checks the JSON reader against a folder of conformance files and against small inline texts. The
 * inline tests cover keys given twice, input that a strict reader must refuse, and the wording of
 * type errors. Each test passes text to read() and looks at the Document or the failure that comes
 * back.
 */
#include "platform/json/json_reader.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace tovina::json {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// JSONTestSuite: y_ files must be accepted, n_ files refused; i_ files may go either way
// but must not crash.
TEST(JsonReader, ConformanceSuite) {
  fs::path dir = fs::path(TOVINA_TEST_DATA_DIR) / "json/test_parsing";
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int accepted = 0, refused = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    auto result = read(slurp(entry.path()));
    if (name.starts_with("y_")) {
      // The streamed part runs only when the expectation fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
      ++accepted;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(result.has_value()) << name << " was accepted";
      ++refused;
    }
  }
  // The counters count files by prefix, whatever the outcome. Without these limits an empty or
  // half-copied folder would pass.
  EXPECT_GT(accepted, 90);
  EXPECT_GT(refused, 180);
}

TEST(JsonReader, RecordsKeysGivenTwicePerObject) {
  // The root object has the pointer "". The key "d/e" appears escaped as "d~1e", and the 0 after
  // it is the array index of the inner object.
  auto doc = read(R"({"a": 1, "b": {"c": 1, "c": 2}, "a": 3, "d/e": [{"f": 0, "f": 1}]})");
  ASSERT_TRUE(doc) << doc.error();
  EXPECT_TRUE(doc->has_duplicate("", "a"));
  EXPECT_TRUE(doc->has_duplicate("/b", "c"));
  EXPECT_TRUE(doc->has_duplicate("/d~1e/0", "f"));
  EXPECT_FALSE(doc->has_duplicate("", "b"));
  // A key is recorded for its own object: "a" is doubled at the root but not inside "b".
  EXPECT_FALSE(doc->has_duplicate("/b", "a"));
  EXPECT_EQ(doc->value["a"], 3);
  EXPECT_EQ(doc->value["b"]["c"], 2);
}

TEST(JsonReader, RefusesWhatAStrictReaderMust) {
  // In order: no value, text after the value, a byte-order mark, a byte that is not UTF-8,
  // trailing commas, single quotes and a comment.
  for (std::string_view text : {"", "   ", "{} x", "{}{}", "\xEF\xBB\xBF{}", "{\"a\":\"\xFF\"}",
                                "[1,]", "{\"a\":1,}", "'a'", "// c\n{}"}) {
    EXPECT_FALSE(read(text)) << text;
  }
  EXPECT_TRUE(read(" \n\t{ \"a\" : [ ] }\r\n "));
}

TEST(JsonReader, DescribesKinds) {
  // 5 and 2.0 must stay distinct: a whole floating point number gets ".0" added. For 1.5, one
  // digit would read back as 2, so two are used.
  struct Case {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", "invalid type: null, expected a string"},
      {"true", "invalid type: boolean `true`, expected a string"},
      {"false", "invalid type: boolean `false`, expected a string"},
      {"5", "invalid type: integer `5`, expected a string"},
      {"-7", "invalid type: integer `-7`, expected a string"},
      {"1.5", "invalid type: floating point `1.5`, expected a string"},
      {"2.0", "invalid type: floating point `2.0`, expected a string"},
      {"0.1", "invalid type: floating point `0.1`, expected a string"},
      {"{}", "invalid type: map, expected a string"},
      {"[1]", "invalid type: sequence, expected a string"},
  };
  for (const auto& c : cases) {
    auto doc = read(c.json);
    // Stops here on failure, because the next line reads the value.
    ASSERT_TRUE(doc) << c.json;
    EXPECT_EQ(invalid_type(doc->value, "a string"), c.text);
  }
}

}  // namespace
}  // namespace tovina::json
