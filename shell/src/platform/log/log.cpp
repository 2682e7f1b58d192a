#include "platform/log/log.h"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/url/url.h"

namespace tovina::log {
namespace {

std::atomic<bool> g_verbose{false};

// One line whatever the text holds, so an entry never looks like two.
std::string one_line(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string_view field_text(const GLogField& field) {
  if (field.length < 0) return static_cast<const char*>(field.value);
  return {static_cast<const char*>(field.value), static_cast<std::size_t>(field.length)};
}

GLogWriterOutput write_entry(GLogLevelFlags level, const GLogField* fields, gsize count,
                             gpointer user_data) {
  std::string_view domain, message;
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = field_text(fields[i]);
    if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = field_text(fields[i]);
  }
  if (domain != kDomain) return g_log_writer_default(level, fields, count, user_data);
  if ((level & G_LOG_LEVEL_DEBUG) != 0 && !g_verbose.load()) return G_LOG_WRITER_HANDLED;
  if (g_log_writer_is_journald(fileno(stderr)) &&
      g_log_writer_journald(level, fields, count, user_data) == G_LOG_WRITER_HANDLED) {
    return G_LOG_WRITER_HANDLED;
  }
  const char* prefix = (level & G_LOG_LEVEL_DEBUG) != 0     ? "debug: "
                       : (level & G_LOG_LEVEL_WARNING) != 0 ? "warning: "
                                                            : "";
  const std::string line = std::string(kDomain) + "[" + std::to_string(::getpid()) +
                           "]: " + prefix + std::string(message) + "\n";
  // One write, so lines of two threads never interleave.
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  return written == static_cast<ssize_t>(line.size()) ? G_LOG_WRITER_HANDLED
                                                      : G_LOG_WRITER_UNHANDLED;
}

void emit(GLogLevelFlags level, std::string_view event, std::string_view text) {
  const std::string message = one_line(text);
  const std::string kind(event);
  const GLogField fields[] = {
      {"GLIB_DOMAIN", kDomain, -1},
      {"SYSLOG_IDENTIFIER", kDomain, -1},
      {"MESSAGE", message.c_str(), -1},
      {"TOVINA_EVENT", kind.c_str(), -1},
  };
  g_log_structured_array(level, fields, G_N_ELEMENTS(fields));
}

}  // namespace

void install_writer() {
  static std::once_flag once;
  std::call_once(once, [] { g_log_set_writer_func(write_entry, nullptr, nullptr); });
}

void set_verbose(bool verbose) {
  g_verbose.store(verbose);
}

bool verbose() {
  return g_verbose.load();
}

void info(std::string_view event, std::string_view text) {
  emit(G_LOG_LEVEL_INFO, event, text);
}

void warning(std::string_view event, std::string_view text) {
  emit(G_LOG_LEVEL_WARNING, event, text);
}

void debug(std::string_view event, std::string_view text) {
  if (!g_verbose.load()) return;
  emit(G_LOG_LEVEL_DEBUG, event, text);
}

std::string loggable_url(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed) return "(not a URL)";
  if (parsed->has_opaque_path() || !parsed->host()) return std::string(parsed->scheme()) + ":…";
  std::string out(parsed->scheme());
  out += "://";
  out += *parsed->host();
  // Appended piece by piece: GCC 12 warns (-Wrestrict) about "literal" + string here.
  if (parsed->port()) {
    out += ':';
    out += std::to_string(*parsed->port());
  }
  out += parsed->pathname();
  return out;
}

RateLimit::Verdict RateLimit::admit(std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (used_ == 0 || now - window_start_ >= window_) {
    window_start_ = now;
    used_ = 0;
  }
  if (used_ >= burst_) {
    ++held_back_;
    return {};
  }
  ++used_;
  Verdict v{true, held_back_};
  held_back_ = 0;
  return v;
}

}  // namespace tovina::log
