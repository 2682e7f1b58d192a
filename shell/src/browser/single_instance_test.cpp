/*
 * Plays the holder and the later launch in one process, over real locks and sockets in a temporary
 * folder. This works because each claim attempt opens the lock file anew, and flock treats two
 * opens as rivals even within one process. The fixture's take gives a claim, serve answers for it
 * on a second thread, and the test thread launches again or sends raw bytes. end_serving must run
 * before the claim is released or destroyed, as the serving thread uses it by reference.
 */
#include "browser/single_instance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

namespace tovina::webview::instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = Outcome::Kind;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tovina-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    paths = paths_in(root, "com.tovina.desktop");
    options.answer_timeout = 1000ms;
    options.release_timeout = 2000ms;
  }
  void TearDown() override { fs::remove_all(root); }

  std::unique_ptr<Claim> take() {
    auto outcome = claim_or_raise(paths, options);
    EXPECT_TRUE(outcome.has_value());
    // Anything but Claimed gives nullptr, which the tests assert on before they use the claim.
    if (!outcome || outcome->kind != Kind::Claimed) return nullptr;
    return std::move(outcome->claim);
  }

  // Serves the claim on a thread of its own until stop: each request is handed to `on`.
  void serve(Claim& claim, std::function<void(Peer&)> on) {
    server = std::thread([this, &claim, on = std::move(on)] {
      while (!stop) {
        pollfd p{claim.listen_fd(), POLLIN, 0};
        // The short wait lets the loop notice stop soon even when nobody connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        auto peer = claim.accept();
        if (!peer) continue;
        Peer::Read r = Peer::Read::More;
        // At most 100 waits of 20 ms, so a sender that stalls cannot hold the thread for more than
        // about two seconds.
        for (int i = 0; i < 100 && r == Peer::Read::More; ++i) {
          pollfd q{peer->fd(), POLLIN, 0};
          ::poll(&q, 1, 20);
          r = peer->read_available();
        }
        // Stored for bad requests too, which never reach the handler; the malformed cases watch
        // this value.
        last_read = r;
        if (r == Peer::Read::Request) on(*peer);
      }
    });
  }
  void end_serving() {
    // Never set back to false, so a test can serve only once; each test gets a fresh fixture.
    stop = true;
    if (server.joinable()) server.join();
  }

  fs::path root;
  Paths paths;
  Options options;
  std::thread server;
  std::atomic<bool> stop{false};
  std::atomic<Peer::Read> last_read{Peer::Read::More};
};

TEST_F(SingleInstance, FirstLaunchClaimsInAFolderOnlyTheUserEnters) {
  auto claim = take();
  ASSERT_NE(claim, nullptr);
  struct stat st {};
  ASSERT_EQ(::stat(paths.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(fs::is_socket(paths.socket));
  claim->release();
  // Only the socket goes away; the lock file stays and is locked again by the next take.
  EXPECT_FALSE(fs::exists(paths.socket));
  auto again = take();  // released: the next launch takes it
  EXPECT_NE(again, nullptr);
}

TEST_F(SingleInstance, SecondLaunchHasTheHolderRaiseAndCarriesOnlyTheStartupId) {
  auto claim = take();
  ASSERT_NE(claim, nullptr);
  std::string seen_id = "unset";
  serve(*claim, [&](Peer& peer) {
    // A plain string suffices: the test reads it after end_serving has joined the thread that
    // writes it.
    seen_id = peer.startup_id();
    peer.answer(Peer::Answer::Raised);
  });
  options.startup_id = "launcher-1234-host-tovina_TIME5678";
  auto second = claim_or_raise(paths, options);
  end_serving();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->kind, Kind::Raised);
  EXPECT_EQ(seen_id, "launcher-1234-host-tovina_TIME5678");
  EXPECT_TRUE(claim->held());
}

TEST_F(SingleInstance, AnEndingHolderHandsTheClaimToTheNewLaunch) {
  auto claim = take();
  ASSERT_NE(claim, nullptr);
  std::atomic<int> told{0};
  serve(*claim, [&](Peer& peer) {
    peer.answer(Peer::Answer::Ending);
    ++told;
  });
  std::thread releaser([&] {
    // For these 300 ms each attempt is told "ending" and tries again after a pause. The server
    // then stops before the release, and a connection still queued at that point is closed
    // unanswered, which also leads to a retry.
    std::this_thread::sleep_for(300ms);
    end_serving();
    claim->release();
  });
  const auto started = std::chrono::steady_clock::now();
  auto relaunched = claim_or_raise(paths, options);
  releaser.join();
  ASSERT_TRUE(relaunched.has_value()) << relaunched.error();
  EXPECT_EQ(relaunched->kind, Kind::Claimed);
  // How many attempts fit into the delay depends on timing, so only the first is required.
  EXPECT_GE(told.load(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.release_timeout);
}

// The kernel completes the connection from the listen queue although nobody accepts it. The launch
// therefore sends its request, hears nothing for 1000 ms and fails as Silent, well below the limit
// of 3500 ms.
TEST_F(SingleInstance, AHolderThatNeitherAnswersNorLetsGoFailsInBoundedTime) {
  auto claim = take();  // held, never served
  ASSERT_NE(claim, nullptr);
  const auto started = std::chrono::steady_clock::now();
  auto second = claim_or_raise(paths, options);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), kNotRespondingText);
  EXPECT_LT(took, options.answer_timeout + options.release_timeout + 500ms);
}

TEST_F(SingleInstance, ASocketLeftByADeadHolderIsReplaced) {
  fs::create_directories(paths.folder);
  fs::permissions(paths.folder, fs::perms::owner_all);
  // Closing a bound socket leaves its file behind, and binding to that path again would fail. The
  // lock is free, so the new launch gets as far as listen_at, which unlinks the leftover.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, paths.socket.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);  // bound, never listened: what a killed holder leaves
  auto claim = take();
  ASSERT_NE(claim, nullptr);
  EXPECT_GE(claim->listen_fd(), 0);
}

TEST_F(SingleInstance, MalformedRequestsAreRefused) {
  // The literal with the control character is split because "\x01b" would be read as the single
  // byte 0x1b. The 400 characters exceed both the id limit and the buffer limit, so the result
  // does not depend on how the bytes arrive.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"unknown word", "quit\n"},
      {"blank startup id", "raise \n"},
      {"control character in the id",
       "raise a\x01"
       "b\n"},
      {"two requests", "raise\nraise\n"},
      {"over-long line", "raise " + std::string(400, 'a') + "\n"},
      {"no end of line", "raise"},
  };
  auto claim = take();
  ASSERT_NE(claim, nullptr);
  std::atomic<int> raised{0};
  serve(*claim, [&](Peer& peer) {
    ++raised;
    peer.answer(Peer::Answer::Raised);
  });
  for (const Case& c : cases) {
    // Reset before connecting, so the previous case's verdict cannot pass for this one.
    last_read = Peer::Read::More;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, paths.socket.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << c.name;
    // Ending the sending side right after this gives "raise" without a newline its end of input,
    // and so Bad instead of an endless More.
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.bytes.size()));
    ::shutdown(fd, SHUT_WR);
    // Waits up to a second (200 times 5 ms) for the serving thread's verdict.
    for (int i = 0; i < 200 && last_read == Peer::Read::More; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(last_read, Peer::Read::Bad) << c.name;
    ::close(fd);
  }
  end_serving();
  EXPECT_EQ(raised.load(), 0);
}

TEST(StartupId, OnlyPrintableAsciiWithoutBlanksTravels) {
  EXPECT_EQ(sanitise_startup_id("gnome-shell/tovina/1234-0-host_TIME42"),
            "gnome-shell/tovina/1234-0-host_TIME42");
  EXPECT_EQ(sanitise_startup_id(std::string(256, 'x')), std::string(256, 'x'));
  // One character over the limit drops the whole id; it is not cut to 256.
  EXPECT_EQ(sanitise_startup_id(std::string(257, 'x')), "");
  // 0x7f is the first value after '~', and the two bytes of the accented letter lie outside ASCII.
  for (const char* bad : {"with blank", "tab\there", "new\nline", "caf\xc3\xa9", "\x7f"}) {
    EXPECT_EQ(sanitise_startup_id(bad), "") << bad;
  }
}

}  // namespace
}  // namespace tovina::webview::instance
