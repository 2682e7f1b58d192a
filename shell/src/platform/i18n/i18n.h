// The shell's own texts in the user's language, through gettext. The English text is the key,
// so a text without a translation, or a process without a catalogue, shows it as written.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tovina::i18n {

// The text domain of the shell's catalogues: <folder>/<language>/LC_MESSAGES/tovina-desktop.mo.
inline constexpr char kTextDomain[] = "tovina-desktop";

// Where the catalogues lie: <bundle>/share/locale beside the executable, as a build and a
// per-user install have them; where the bundle has none, the share/locale of the prefix it is
// installed in (<prefix>/lib/tovina-desktop), where the system package puts them.
std::filesystem::path locale_folder_of(const std::filesystem::path& executable);

// Points the text domain at `folder`, its texts in UTF-8 whatever the locale's character set.
void bind(const std::filesystem::path& folder);

// The translation of `english`, or `english` itself. Safe on any thread.
const char* translate(const char* english);

// The translation of `one` or `many`, whichever the language uses for `n`.
const char* translate_plural(const char* one, const char* many, unsigned long n);

// `text` with each "{}" replaced by the next of `values`, in order; extra "{}" stay.
std::string fill(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace tovina::i18n

// The marks xgettext looks for (po/CMakeLists.txt): _() translates now, N_() only marks a text
// that is translated where it is shown.
#define _(english) ::tovina::i18n::translate(english)
#define N_(english) english
