// Test and benchmark support: drives the real `minisign` command-line tool (found on PATH) to
// make key pairs and signatures, so tests check against signatures the release side really
// produces. Not part of the shell.
//
// Each MinisignTool owns a fresh private temporary folder holding one password-less key pair,
// removed with the object. Blocking (runs child processes); use from one thread at a time.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace tovina::minisign {

class MinisignTool {
 public:
  // Makes the folder and a key pair with `minisign -G -W`.
  static tovina::Result<MinisignTool> create();

  MinisignTool(MinisignTool&& other) noexcept;
  MinisignTool& operator=(MinisignTool&&) = delete;
  MinisignTool(const MinisignTool&) = delete;
  MinisignTool& operator=(const MinisignTool&) = delete;
  ~MinisignTool();

  const std::string& folder() const { return folder_; }
  std::string public_key_path() const { return folder_ + "/key.pub"; }

  // Text of the public key file.
  tovina::Result<std::string> public_key_text() const;

  // Signs the file at `path` and returns the text of the signature file. Prehashed (the tool's
  // default) unless `legacy`; the tool's own trusted comment unless one is given.
  tovina::Result<std::string> sign_file(const std::string& path, bool legacy,
                                        const std::optional<std::string>& trusted_comment) const;

  // Writes `data` to a file in the folder, then signs it as above.
  tovina::Result<std::string> sign(std::span<const std::uint8_t> data, bool legacy,
                                   const std::optional<std::string>& trusted_comment) const;

  // Runs `minisign -V -q` on the file with the given signature file; success when it accepts.
  tovina::Result<void> tool_verify(const std::string& path, const std::string& sig_path) const;

  // Runs argv (argv[0] looked up on PATH) with stdin from /dev/null and output discarded.
  static tovina::Result<void> run(const std::vector<std::string>& argv);

 private:
  explicit MinisignTool(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace tovina::minisign
