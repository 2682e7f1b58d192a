#include "main/options.h"

#include <cstdio>

namespace tovina::main {
namespace {

constexpr std::string_view kProgram = "tovina-desktop";

constexpr std::string_view kUsage =
    "Usage: tovina-desktop [--help | --version | --verbose]\n"
    "Opens the Tovina Desktop window onto the Tovina server you chose.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the name and version and exit\n"
    "  --verbose  add debug lines to the log (the journal, else standard error)\n"
    "\n"
    "The server address comes from TOVINA_SERVER_URL, else from server.json in\n"
    "~/.config/com.tovina.desktop/ (or $XDG_CONFIG_HOME/com.tovina.desktop/), which the\n"
    "settings page writes.\n";

// An argument may hold any bytes; the error stays one line a terminal shows as it is.
std::string printable(std::string_view text) {
  std::string out;
  // Unsigned, so bytes from 0x80 up do not compare as negative and are copied unchanged.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      // Four characters and the terminator: a line feed becomes "\x0a".
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

OptionOutcome read_options(std::span<const std::string_view> args, std::string_view version) {
  OptionOutcome starting;
  for (std::string_view arg : args) {
    if (arg == "--") break;
    if (arg.size() < 2 || arg.front() != '-') continue;
    if (arg == "--verbose") {
      starting.verbose = true;
      continue;
    }
    if (arg == "--help") return {false, 0, std::string(kUsage), {}};
    if (arg == "--version") {
      return {false, 0, "Tovina Desktop " + std::string(version) + "\n", {}};
    }
    return {false,
            kUsageStatus,
            {},
            std::string(kProgram) + ": unknown option '" + printable(arg) +
                "' (try 'tovina-desktop --help')\n"};
  }
  return starting;
}

}  // namespace tovina::main
