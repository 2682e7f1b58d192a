/*
 * Makes and removes the folders an install test works in. ScratchFolder owns a uniquely named
 * folder; InstallScene lays its subfolders out below a given root, puts the old bundle there and
 * hands its temporary folder to the installer through options(). A scene removes nothing itself,
 * so whoever made the root cleans up.
 */
#include "update/testing/install_scene.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "update/testing/file_tree.h"
#include "update/work_folders.h"

namespace tovina::update::testing {
namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "tovina-installer-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so afterwards the pattern holds the real path.
  if (!::mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  remove_tree(path_);
}

InstallScene::InstallScene(fs::path root_folder)
    : root(std::move(root_folder)),
      parent(root / "apps"),
      bundle(parent / "Tovina.app"),
      temp(root / "tmp"),
      home(root / "home"),
      outside(root / "outside") {
  for (const fs::path& folder : {parent, temp, home, outside}) fs::create_directories(folder);
  write_old_bundle(bundle);
}

void InstallScene::write_old_bundle(const fs::path& bundle) {
  write_file(bundle / "tovina-desktop", "#!/bin/sh\necho old\n");
  ::chmod((bundle / "tovina-desktop").c_str(), 0755);
  write_file(bundle / "lib" / "libtovina.so", "old library");
  write_file(bundle / "share" / "notes.txt", "old notes");
  ::chmod((bundle / "share" / "notes.txt").c_str(), 0444);
  // The target is relative to the link's own folder, so it still names lib after the bundle is
  // moved.
  fs::create_symlink("lib", bundle / "current");
}

InstallOptions InstallScene::options() const {
  InstallOptions options;
  options.temp_dir = temp;
  return options;
}

}  // namespace tovina::update::testing
