// The name "Print to File" offers for a page: its title as a file name.
//
// Threads: pure functions, any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tovina::webview {

// "<title>.pdf" for a page titled `title`, safe to create in the download folder (the rules of
// downloads::safe_file_name; slashes become dashes, runs of white space one space, a title
// that already ends in ".pdf" gets no second one). A page without a usable title is named
// after the host of `page_url`, else "page".
std::string print_file_name(std::string_view title, std::string_view page_url);

// The first of `name`'s numbered forms ("Invoice (1).pdf", ...) for which `taken` says no,
// so a print never writes over a file that was there.
std::string unused_file_name(std::string_view name,
                             const std::function<bool(const std::string&)>& taken);

}  // namespace tovina::webview
