// Test and benchmark support: a scratch folder laid out for an install, with an old bundle in
// place:
//   <root>/apps/Tovina.app   the installed bundle (the old one)
//   <root>/tmp               the system temporary folder given to the installer
//   <root>/home              the home folder given to the installer
//   <root>/outside           a folder no package may write to
#pragma once

#include <filesystem>

#include "update/installer.h"

namespace tovina::update::testing {

// A fresh folder under the system temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct InstallScene {
  // Lays the folders out below `root`, which must exist; the old bundle goes in too.
  explicit InstallScene(std::filesystem::path root);

  // Writes an old bundle at `bundle`: an executable, a library, a link and a read-only file.
  static void write_old_bundle(const std::filesystem::path& bundle);

  // Options pointing the installer at this scene's temporary and home folders.
  InstallOptions options() const;

  std::filesystem::path root, parent, bundle, temp, home, outside;
};

}  // namespace tovina::update::testing
