/*
 * Runs read_options over a table of argument lists and checks the whole outcome of each row:
 * whether the shell starts, the exit status and the text for both output streams. A row is an
 * OptionCase, and its Expect value picks the branch of AnswerOrStart that checks it. The rows
 * share no state, so they can run in any order. A new behaviour needs only a new row, unless it
 * brings a new kind of outcome.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovina::main {
namespace {

constexpr std::string_view kVersion = "9.8.7-rc.1";
// Holds the same version text as kVersion with the newline the output must end in, so the two
// change together.
constexpr std::string_view kVersionLine = "Tovina Desktop 9.8.7-rc.1\n";

enum class Expect { Start, Help, Version, Refused };

// The views in a row point at string literals, so GoogleTest may copy rows freely without leaving
// a view dangling.
struct OptionCase {
  const char* name;
  std::vector<std::string_view> args;
  Expect expect;
  // Compared in the Refused branch alone; a text given to another kind of row would go unnoticed.
  std::string_view err = {};  // the exact line, when refused
  bool verbose = false;       // when starting
};
// GoogleTest names a row by its name where it prints GetParam().
void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class Options : public testing::TestWithParam<OptionCase> {};

TEST_P(Options, AnswerOrStart) {
  const OptionCase& c = GetParam();
  const OptionOutcome o = read_options(c.args, kVersion);
  switch (c.expect) {
    case Expect::Start:
      EXPECT_TRUE(o.start);
      // The flag is compared only when the shell starts, so verbose_then_version_answers says
      // nothing about its value.
      EXPECT_EQ(o.verbose, c.verbose);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "");
      break;
    case Expect::Help:
      EXPECT_FALSE(o.start);
      EXPECT_EQ(o.status, 0);
      // Only the first line is fixed word for word; the rest of the help may change as long as it
      // still names the environment variable.
      EXPECT_TRUE(o.out.starts_with("Usage: tovina-desktop [--help | --version | --verbose]\n"))
          << o.out;
      EXPECT_NE(o.out.find("TOVINA_SERVER_URL"), std::string::npos);
      EXPECT_EQ(o.err, "");
      break;
    case Expect::Version:
      EXPECT_FALSE(o.start);
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, kVersionLine);
      EXPECT_EQ(o.err, "");
      break;
    case Expect::Refused:
      EXPECT_FALSE(o.start);
      // The number is written out instead of kUsageStatus, so a change of that constant fails
      // here.
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, c.err);
      break;
  }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. In the control byte row the newline must come out as the four characters \x0a,
// while the printable [2J passes unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    testing::Values(
        OptionCase{"nothing_starts", {}, Expect::Start},
        OptionCase{"operands_start_as_before", {"notes.txt", "https://x.test/"}, Expect::Start},
        OptionCase{"lone_dash_is_an_operand", {"-"}, Expect::Start},
        OptionCase{"double_dash_ends_options", {"--", "--version", "--bogus"}, Expect::Start},
        OptionCase{"help", {"--help"}, Expect::Help},
        OptionCase{"verbose_starts", {"--verbose", "notes.txt"}, Expect::Start, {}, true},
        OptionCase{"verbose_after_double_dash_is_an_operand", {"--", "--verbose"}, Expect::Start},
        OptionCase{"verbose_then_version_answers", {"--verbose", "--version"}, Expect::Version},
        OptionCase{"version", {"--version"}, Expect::Version},
        OptionCase{"version_after_an_operand", {"notes.txt", "--version"}, Expect::Version},
        OptionCase{"first_option_decides", {"--version", "--bogus", "--help"}, Expect::Version},
        OptionCase{"unknown_long_option",
                   {"--bogus", "--version"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '--bogus' (try 'tovina-desktop --help')\n"},
        OptionCase{"no_abbreviations",
                   {"--vers"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '--vers' (try 'tovina-desktop --help')\n"},
        OptionCase{"no_value_on_version",
                   {"--version=2"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '--version=2' (try 'tovina-desktop --help')\n"},
        OptionCase{"case_matters",
                   {"--Help"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '--Help' (try 'tovina-desktop --help')\n"},
        OptionCase{"short_option",
                   {"-v"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '-v' (try 'tovina-desktop --help')\n"},
        OptionCase{"control_bytes_keep_the_error_one_line",
                   {"-\n\x1b[2J\x7f"},
                   Expect::Refused,
                   "tovina-desktop: unknown option '-\\x0a\\x1b[2J\\x7f' (try 'tovina-desktop "
                   "--help')\n"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovina::main
