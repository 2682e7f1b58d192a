// Download of an update's package into memory, accepted only when its signature verifies.
//
// Threads: download() blocks on the network; call it from a worker thread. The callbacks
// run on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "update/update_checker.h"

namespace tovina::update {

// Called for every body chunk with its length and the total length the server announced.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t>)>;
// Called once after the last chunk, before verification.
using DownloadFinishedCallback = std::function<void()>;

// The total length from a Content-Length text: an unsigned decimal number, optionally with
// a leading '+'; nullopt for anything else (also for a number beyond 64 bits).
std::optional<std::uint64_t> parse_content_length(std::string_view text);

// Fails with the HTTP client's text, "`Download request failed with status: {status}
// {reason}`" (backquotes included) for a status outside 2xx, or the verifier's text. An http
// address is used as it is: the signature check protects the package either way.
Result<std::vector<std::uint8_t>> download(const AvailableUpdate& update,
                                           const ChunkCallback& on_chunk,
                                           const DownloadFinishedCallback& on_finished);

}  // namespace tovina::update
