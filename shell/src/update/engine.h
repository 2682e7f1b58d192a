// The update engine: what a pass does on the network and on the bundle (checking the
// channel, downloading and verifying the package, unpacking it over the bundle). It needs
// curl, libsodium and libarchive, which the shell does not load at start: the shipped
// program opens the engine's module from its own folder (engine_loader.cpp), tests link the
// engine in (engine_linked.cpp). A program links exactly one of the two.
//
// Threads: update_engine() is safe from any thread; the engine's functions are those of
// update_checker.h, downloader.h and installer.h, with their rules.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "update/downloader.h"
#include "update/installer.h"
#include "update/update_checker.h"
#include "update/updater_config.h"

namespace tovina::update {

struct UpdateEngine {
  Result<UpdateChecker> (*build_checker)(const UpdaterConfig& config, std::string_view app_version,
                                         const Result<std::filesystem::path>& executable);
  Result<std::optional<AvailableUpdate>> (*check)(const UpdateChecker& checker);
  Result<std::vector<std::uint8_t>> (*download)(const AvailableUpdate& update,
                                                const ChunkCallback& on_chunk,
                                                const DownloadFinishedCallback& on_finished);
  Result<void> (*install)(std::span<const std::uint8_t> package,
                          const std::filesystem::path& bundle, std::string_view version,
                          const InstallOptions& options);
};

// The engine; fails with the loader's text when its module cannot be loaded.
Result<const UpdateEngine*> update_engine();

}  // namespace tovina::update

// The engine module's one entry point, the one symbol it exports.
extern "C" __attribute__((visibility("default"))) const tovina::update::UpdateEngine*
tovina_update_engine();
