/*
 * Runs a real /bin/sh on quoted values and compares what it received, then compares the exact text
 * that both quoting functions write. The round trip shows that the meaning survives; the literal
 * comparisons also notice a change of form that the shell would still accept.
 */
#include "update/script_quoting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testing/subprocess.h"

namespace tovina::update {
namespace {

struct QuoteCase {
  const char* name;
  std::string value;
  std::string received;  // what the shell hands a program as the one argument
};

const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ShellSingleQuote, TheShellReadsBackOneArgumentWithTheSameText) {
  // The received text differs from the value only in the last two cases, which hold ill-formed
  // UTF-8. The \xFF literal is split before b because a hex escape would take that b as a further
  // digit.
  const std::vector<QuoteCase> cases = {
      {"plain", "/opt/tovina/bundle", "/opt/tovina/bundle"},
      {"empty", "", ""},
      {"spaces", "/Applications/Tovina Desktop  2", "/Applications/Tovina Desktop  2"},
      {"single_quote", "it's", "it's"},
      {"only_quotes", "'''", "'''"},
      {"quote_at_both_ends", "'x'", "'x'"},
      {"backslashes", "a\\b\\\\'c\\", "a\\b\\\\'c\\"},
      {"double_quotes", "\"a\" \"\"", "\"a\" \"\""},
      {"expansions", "$HOME $(id -u) `id` ${x:-y} $1 * ? [a] ~ !",
       "$HOME $(id -u) `id` ${x:-y} $1 * ? [a] ~ !"},
      {"separators", "a; rm -rf / & b | c > d < e", "a; rm -rf / & b | c > d < e"},
      {"newline_and_tab", "line one\nline\ttwo\n", "line one\nline\ttwo\n"},
      {"leading_dash", "-rf", "-rf"},
      {"leading_double_dash", "--reference=/etc", "--reference=/etc"},
      {"utf8_kept", "/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC",
       "/home/j\xC3\xBCrgen/\xE6\x97\xA5\xE6\x9C\xAC"},
      {"invalid_utf8_replaced",
       "/opt/a\xFF"
       "b/\xC3",
       "/opt/a" + kReplacement + "b/" + kReplacement},
      {"truncated_sequence_then_quote", "\xE2\x80'", kReplacement + "'"},
  };
  for (const auto& c : cases) {
    const std::string quoted = shell_single_quote(c.value);
    // The quoted word becomes the shell's positional parameters, and printf reports their count
    // before the first one, so a value that was split or dropped does not give "1|". The -- keeps
    // a value such as -rf from being read as options of set.
    const auto ran =
        testing::run({"/bin/sh", "-c", "set -- " + quoted + "; printf '%s|%s' \"$#\" \"$1\""});
    ASSERT_TRUE(ran) << ran.error();
    EXPECT_EQ(ran->exit_code(), 0) << c.name << ": " << ran->err;
    EXPECT_EQ(ran->out, "1|" + c.received) << c.name << ": " << quoted;
  }
}

TEST(ShellSingleQuote, WritesEachQuoteAsCloseEscapedQuoteReopen) {
  EXPECT_EQ(shell_single_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_single_quote(""), "''");
  EXPECT_EQ(shell_single_quote("a\\b\"c"), "'a\\b\"c'");
}

TEST(AppleScriptString, DoublesBackslashesAndEscapesDoubleQuotes) {
  // A backslash followed by a quote grows from two characters to four, plus the enclosing pair. A
  // line break stays as it is.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\\\"", "\"\\\\\\\"\""},
      {"'it'\\''s'", "\"'it'\\\\''s'\""},
      {"line\nbreak", "\"line\nbreak\""},
  };
  for (const auto& [value, literal] : cases) {
    EXPECT_EQ(applescript_string(value), literal) << value;
  }
}

}  // namespace
}  // namespace tovina::update
