// What a child window says about who its page is, so that a sign-in popup of another site
// cannot pass for the user's server.
//
// Threads: pure function, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovina::webview {

struct PageOriginLabel {
  std::string site;  // host, and the port when it is not the scheme's default
  bool secure;       // https
};

// The label for a window showing `document_url` when the user's server is `home_url`: none
// when the document is of the server's origin, or has no host to name (about:blank, data:,
// an unparsable address: it runs with its opener's origin or with none).
std::optional<PageOriginLabel> page_origin_label(std::string_view document_url,
                                                 std::string_view home_url);

}  // namespace tovina::webview
