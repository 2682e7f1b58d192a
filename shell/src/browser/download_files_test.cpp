/*
 * Runs the download file operations on a real temporary folder, new for each test. Most tests
 * follow the path of a download: take a fresh temporary name, write the file as the web view
 * would, place it, then look at what the folder holds. Names, contents and modes are read back
 * from the file system, so a replaced file or a leftover temporary shows up.
 */
#include "browser/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <sstream>

#include "browser/download_names.h"
#include "browser/private_files.h"

namespace tovina::webview::downloads {
namespace {

namespace fs = std::filesystem;

class DownloadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "tovina-dl-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable string.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary object: it closes at the end of the statement, so the text is in the
  // file before the next step.
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A set, because a directory is listed in no particular order.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
    return out;
  }

  fs::path dir_;
};

// The plain name and (1) are taken, so the first download becomes (2); that file then takes its
// name, and the second becomes (3).
TEST_F(DownloadFiles, CompleteFilesTakeTheFirstFreeNameAndReplaceNothing) {
  write(dir_ / "report.csv", "mine");
  write(dir_ / "report (1).csv", "mine too");
  std::vector<std::string> placed;
  for (const char* body : {"first", "second"}) {
    const fs::path temporary = fresh_temporary_path(dir_);
    EXPECT_TRUE(is_temporary_name(temporary.filename().string()));
    write(temporary, body);
    // Written as WebKit writes it under the shell's private mask.
    ::chmod(temporary.c_str(), 0600);
    auto target = place_download(temporary, dir_, "report.csv");
    ASSERT_TRUE(target) << target.error();
    placed.push_back(target->filename().string());
    EXPECT_EQ(read(*target), body);
    // The finished file is the user's own, with the mode their mask gives.
    struct stat st {};
    ASSERT_EQ(::stat(target->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, user_file_mode());
    // Placing moves the file and leaves no copy under the temporary name.
    EXPECT_FALSE(fs::exists(temporary));
  }
  EXPECT_EQ(placed, (std::vector<std::string>{"report (2).csv", "report (3).csv"}));
  EXPECT_EQ(read(dir_ / "report.csv"), "mine");
  EXPECT_EQ(read(dir_ / "report (1).csv"), "mine too");
  EXPECT_EQ(names(), (std::set<std::string>{"report.csv", "report (1).csv", "report (2).csv",
                                            "report (3).csv"}));
}

// The link points nowhere, so a check that follows links would call its name free. The move
// refuses any existing entry, which leads to (2).
TEST_F(DownloadFiles, AFolderOrLinkOfTheNameIsKeptToo) {
  fs::create_directory(dir_ / "notes.txt");
  fs::create_symlink("/nonexistent", dir_ / "notes (1).txt");
  const fs::path temporary = fresh_temporary_path(dir_);
  write(temporary, "text");
  auto target = place_download(temporary, dir_, "notes.txt");
  ASSERT_TRUE(target) << target.error();
  EXPECT_EQ(target->filename(), "notes (2).txt");
  EXPECT_TRUE(fs::is_directory(dir_ / "notes.txt"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "notes (1).txt"));
}

TEST_F(DownloadFiles, AFailedMoveLeavesTheTemporaryAndNamesTheReason) {
  const fs::path temporary = fresh_temporary_path(dir_);
  write(temporary, "text");
  // The missing folder gives an error other than a taken name, so the search stops at the first
  // try and passes the system's text on.
  auto target = place_download(temporary, dir_ / "missing", "notes.txt");
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(fs::exists(temporary));
  remove_temporary(temporary);
  remove_temporary(temporary);  // gone already: no failure
  // Also shows that place_download did not create the missing folder.
  EXPECT_TRUE(names().empty());
}

TEST_F(DownloadFiles, EnsureFolderCreatesParentsAndRefusesAFile) {
  EXPECT_TRUE(ensure_folder(dir_ / "a" / "b"));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b"));
  // A folder that is already there is a success, so a caller can ask before each download.
  EXPECT_TRUE(ensure_folder(dir_ / "a" / "b"));
  write(dir_ / "file", "x");
  auto made = ensure_folder(dir_ / "file");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(), "Not a directory (os error 20)");
}

// The cut-off is 24 hours ago. Only the 48-hour-old temporary meets both conditions: the new one
// fails on age.
TEST_F(DownloadFiles, StaleTemporariesGoAndEverythingElseStays) {
  const fs::path old_temporary = dir_ / temporary_name(1);
  const fs::path new_temporary = dir_ / temporary_name(2);
  write(old_temporary, "old");
  write(new_temporary, "new");
  write(dir_ / "report.csv.part", "someone else's");
  write(dir_ / "report.csv", "mine");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(old_temporary, now - std::chrono::hours(48));
  // Made just as old as the stale temporary, so that only its name, which lacks the prefix, keeps
  // it.
  fs::last_write_time(dir_ / "report.csv.part", now - std::chrono::hours(48));
  remove_stale_temporaries(dir_, now - std::chrono::hours(24));
  EXPECT_EQ(names(), (std::set<std::string>{new_temporary.filename().string(), "report.csv.part",
                                            "report.csv"}));
  remove_stale_temporaries(dir_ / "missing", now);  // no folder: nothing to do
}

}  // namespace
}  // namespace tovina::webview::downloads
