// The bridge's argument reader: typed members of a call's JSON argument object, with the
// bridge's invalid-arguments text on failure:
//   "invalid args `{key}` for command `{command}`: {detail}"
// where the detail names a bytes payload, a missing key, or the JSON reader's type mismatch.
//
// Pure functions of the call: safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "webview/webview.h"

namespace tovina::webview {

// A required string member.
Result<std::string> string_arg(const Invoke& call, std::string_view command, std::string_view key);
// A string member that may be absent or null.
Result<std::optional<std::string>> optional_string_arg(const Invoke& call, std::string_view command,
                                                       std::string_view key);
// A required list of strings.
Result<std::vector<std::string>> string_list_arg(const Invoke& call, std::string_view command,
                                                 std::string_view key);
// A required number.
Result<double> number_arg(const Invoke& call, std::string_view command, std::string_view key);

}  // namespace tovina::webview
