#include "webview/gtk/file_kind.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

namespace tovina::webview::gtk {
namespace {

// The types the desktop starts a program for, and whatever derives from them (scripts of every
// language derive from application/x-executable).
constexpr const char* kProgramTypes[] = {
    "application/x-executable",
    "application/x-sharedlib",
    "application/x-pie-executable",
    "application/x-desktop",
    "application/x-shellscript",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/vnd.microsoft.portable-executable",
    "application/x-msi",
    "application/vnd.appimage",
    "application/x-iso9660-appimage",
    "application/java-archive",
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
};

bool is_program_type(const gchar* type) {
  if (type == nullptr) return false;
  for (const char* program : kProgramTypes) {
    if (g_content_type_is_a(type, program)) return true;
  }
  return false;
}

bool guessed_program(const char* name, const guchar* data, gsize size) {
  gchar* type = g_content_type_guess(name, data, size, nullptr);
  const bool program = is_program_type(type);
  g_free(type);
  return program;
}

}  // namespace

bool runs_a_program(const std::filesystem::path& file) {
  struct stat st {};
  // What cannot be looked at is not handed over.
  if (::stat(file.c_str(), &st) != 0) return true;
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
  std::array<char, 4096> head{};
  std::ifstream in(file, std::ios::binary);
  in.read(head.data(), head.size());
  const auto size = static_cast<gsize>(in.gcount());
  const auto* data = reinterpret_cast<const guchar*>(head.data());
  // By name, by content, and by both as the desktop's file chooser sees it.
  return guessed_program(file.filename().c_str(), nullptr, 0) ||
         guessed_program(nullptr, data, size) ||
         guessed_program(file.filename().c_str(), data, size);
}

}  // namespace tovina::webview::gtk
