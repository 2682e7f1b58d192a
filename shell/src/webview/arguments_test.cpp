/*
 * Builds calls by hand and compares each reader's value or its complete failure text. The string
 * reader gets a table with the full range of JSON kinds and payload forms; the other readers are
 * checked only where they differ from it.
 */
#include "webview/arguments.h"

#include <gtest/gtest.h>

namespace tovina::webview {
namespace {

// Takes the payload as the variant itself, so one helper serves both JSON and bytes. The command
// set here differs from the names the tests pass to the readers, which shows that the messages use
// the parameter and not the call's own field.
Invoke with(std::variant<Json, Bytes> payload) {
  Invoke call;
  call.command = "cmd";
  call.payload = std::move(payload);
  return call;
}

// Covers three groups: values that are read, including the empty string; members of the wrong
// type, each with its own description; and payloads where the key cannot be found. A list
// containing the text "key" and an object with "Key" both count as missing, since the lookup needs
// an object and an exact match.
TEST(StringArg, ReadsAStringAndNamesEveryOtherKind) {
  struct Case {
    const char* name;
    std::variant<Json, Bytes> payload;
    std::string expected;  // the text, or the failure
    bool ok;
  };
  // The lead is the same in each failure, so the rows spell out only the detail.
  const std::string lead = "invalid args `key` for command `get_secure_value`: ";
  const std::vector<Case> cases = {
      {"string", Json{{"key", "access_token"}}, "access_token", true},
      {"empty_string", Json{{"key", ""}}, "", true},
      {"extra_members_ignored", Json{{"key", "k"}, {"other", 1}}, "k", true},
      {"null", Json{{"key", nullptr}}, lead + "invalid type: null, expected a string", false},
      {"true", Json{{"key", true}}, lead + "invalid type: boolean `true`, expected a string",
       false},
      {"integer", Json{{"key", 5}}, lead + "invalid type: integer `5`, expected a string", false},
      {"float", Json{{"key", 1.5}}, lead + "invalid type: floating point `1.5`, expected a string",
       false},
      {"map", Json{{"key", Json::object()}}, lead + "invalid type: map, expected a string", false},
      {"sequence", Json{{"key", Json::array()}}, lead + "invalid type: sequence, expected a string",
       false},
      {"missing", Json::object(), lead + "command get_secure_value missing required key key",
       false},
      {"not_an_object", Json::array({"key"}),
       lead + "command get_secure_value missing required key key", false},
      {"key_case_differs", Json{{"Key", "x"}},
       lead + "command get_secure_value missing required key key", false},
      {"bytes", Bytes{1, 2, 3},
       lead + "command get_secure_value expected a value for key key but the IPC call used a "
              "bytes payload",
       false},
  };
  for (const auto& c : cases) {
    auto r = string_arg(with(c.payload), "get_secure_value", "key");
    // Ends the test when the outcome is of the wrong kind, because the next line reads the value
    // or the error according to the expected one.
    ASSERT_EQ(r.has_value(), c.ok) << c.name;
    EXPECT_EQ(c.ok ? *r : r.error(), c.expected) << c.name;
  }
}

// Absent and null must both give an empty optional, while a number in the same place is refused.
TEST(OtherArgs, OptionalListsAndNumbers) {
  EXPECT_EQ(optional_string_arg(with(Json::object()), "c", "k").value(), std::nullopt);
  EXPECT_EQ(optional_string_arg(with(Json{{"k", nullptr}}), "c", "k").value(), std::nullopt);
  EXPECT_EQ(optional_string_arg(with(Json{{"k", "v"}}), "c", "k").value(), "v");
  EXPECT_EQ(optional_string_arg(with(Json{{"k", 2}}), "c", "k").error(),
            "invalid args `k` for command `c`: invalid type: integer `2`, expected a string");
  EXPECT_EQ(string_list_arg(with(Json{{"k", {"a", "b"}}}), "c", "k").value(),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(string_list_arg(with(Json{{"k", "a"}}), "c", "k").error(),
            "invalid args `k` for command `c`: invalid type: string \"a\", expected a sequence");
  // The first item is valid, so this shows that the check goes on through the list and reports the
  // item's type rather than the list's.
  EXPECT_EQ(string_list_arg(with(Json{{"k", {"a", 1}}}), "c", "k").error(),
            "invalid args `k` for command `c`: invalid type: integer `1`, expected a string");
  // An integer is accepted as a number, but digits inside a string are not converted.
  EXPECT_EQ(number_arg(with(Json{{"k", 3}}), "c", "k").value(), 3.0);
  EXPECT_EQ(number_arg(with(Json{{"k", "3"}}), "c", "k").error(),
            "invalid args `k` for command `c`: invalid type: string \"3\", expected a number");
}

}  // namespace
}  // namespace tovina::webview
