/*
 * Runs the minisign program as a child process and hands back the text files it writes. create()
 * makes the folder and the key pair that the signing and verifying calls rely on, and sign() goes
 * through sign_file(), which reads the signature back after run() succeeds. The folder name is the
 * object's only state: whichever object holds a non-empty name deletes the folder.
 */
#include "platform/minisign/minisign_tool.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "common/testing/subprocess.h"

namespace tovina::minisign {
namespace {

tovina::Result<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tovina::fail("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

tovina::Result<void> MinisignTool::run(const std::vector<std::string>& argv) {
  using tovina::testing::Stream;
  const tovina::testing::Child child = TOVINA_TRY(
      tovina::testing::spawn(argv, {.in = Stream::null, .out = Stream::null, .err = Stream::null}));
  const int status = TOVINA_TRY(tovina::testing::wait_for(child.pid));
  // A child ended by a signal has no exit code, so WIFEXITED must hold before WEXITSTATUS means
  // anything.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    return tovina::fail(line + ": exited with status " + std::to_string(status));
  }
  return {};
}

tovina::Result<MinisignTool> MinisignTool::create() {
  const char* tmp = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the X characters in place, so
  // pattern must be writable and holds the real path afterwards.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tovina-minisign-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return tovina::fail(tovina::os_error_text(errno));
  // Built before the key pair is made, so that a failed run destroys it and removes the folder.
  MinisignTool tool(pattern);
  TOVINA_TRY(
      run({"minisign", "-G", "-W", "-p", tool.public_key_path(), "-s", tool.folder_ + "/key.sec"}));
  return tool;
}

MinisignTool::MinisignTool(MinisignTool&& other) noexcept : folder_(std::move(other.folder_)) {
  // Empties the source's name so its destructor doesn't delete the folder the new object now owns.
  other.folder_.clear();
}

MinisignTool::~MinisignTool() {
  if (folder_.empty()) return;
  // With an error code, remove_all reports failure without throwing a filesystem error out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

tovina::Result<std::string> MinisignTool::public_key_text() const {
  return read_text(public_key_path());
}

tovina::Result<std::string> MinisignTool::sign_file(
    const std::string& path, bool legacy, const std::optional<std::string>& trusted_comment) const {
  // Shared by all objects and counted up atomically, so a later signature gets a new file name and
  // doesn't overwrite an earlier one.
  static std::atomic<int> counter = 0;
  const std::string sig_path = folder_ + "/sig-" + std::to_string(++counter) + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S", "-s", folder_ + "/key.sec",
                                   "-m",       path, "-x", sig_path};
  if (legacy) argv.push_back("-l");
  if (trusted_comment) {
    argv.push_back("-t");
    argv.push_back(*trusted_comment);
  }
  TOVINA_TRY(run(argv));
  return read_text(sig_path);
}

tovina::Result<std::string> MinisignTool::sign(
    std::span<const std::uint8_t> data, bool legacy,
    const std::optional<std::string>& trusted_comment) const {
  const std::string path = folder_ + "/data";
  {
    // The inner block closes and flushes the file before minisign opens it. Each call reuses the
    // same path, so trunc drops the previous data.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    if (!out) return tovina::fail("cannot write " + path);
  }
  return sign_file(path, legacy, trusted_comment);
}

tovina::Result<void> MinisignTool::tool_verify(const std::string& path,
                                               const std::string& sig_path) const {
  return run({"minisign", "-V", "-q", "-p", public_key_path(), "-m", path, "-x", sig_path});
}

}  // namespace tovina::minisign
