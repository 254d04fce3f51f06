// Temporary files and folders marked by their writer: what a killed writer of the same user left
// is removed; what a running writer (in this process or another) has, what someone holds locked,
// another user's, names of other forms and what a name leads to stay.
#include "win/kvwin_marked_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/processes.h"

namespace fs = std::filesystem;

namespace {

class MarkedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "kvwin_marked_XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    m_dir = made;
    m_prefix = (m_dir / "w_").string();
  }
  void TearDown() override {
    m_running.clear();
    fs::remove_all(m_dir);
  }

  // A writer that makes a marked file (of the suffix), or a folder with a database's files in
  // it, and is then killed (kill -9) or keeps running until the test ends. Its name.
  std::string writer(bool folder, bool killed, const std::string& suffix = ".x") {
    korvtest::Writer w(
        [&] {
          std::string path;
          const int fd = folder ? kvwinMakeMarkedFolder(m_prefix, &path) : kvwinMakeMarkedFile(m_prefix, suffix, &path);
          if (fd >= 0 && folder) {
            for (const char* name : {"/vault.sqlite", "/vault.sqlite-wal", "/vault.sqlite-shm"})
              std::ofstream(path + name) << "data";
          }
          return path;
        },
        killed);
    const std::string made = w.made();
    if (!killed) m_running.push_back(std::move(w));
    return made;
  }
  // A marked name of a writer that has ended, as it would have made it.
  std::string endedName(const std::string& suffix = ".x") const {
    return m_prefix + std::to_string(korvtest::endedProcessId()) + "-AbC123" + suffix;
  }

  fs::path m_dir;
  std::string m_prefix;
  std::vector<korvtest::Writer> m_running;
};

TEST_F(MarkedFiles, WhatKilledWritersLeftGoesWhatRunningOnesHaveStays) {
  const std::string killedFile = writer(false, true), killedFolder = writer(true, true);
  const std::string runningFile = writer(false, false), runningFolder = writer(true, false);
  std::string own;
  const int ownFd = kvwinMakeMarkedFile(m_prefix, ".x", &own);
  ASSERT_GE(ownFd, 0);
  std::string ownFolder;
  const int ownFolderFd = kvwinMakeMarkedFolder(m_prefix, &ownFolder);
  ASSERT_GE(ownFolderFd, 0);
  for (const std::string& p : {killedFile, killedFolder, runningFile, runningFolder, own, ownFolder})
    ASSERT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(killedFolder + "/vault.sqlite-wal"));

  kvwinRemoveLeftovers(m_prefix, ".x");  // the files
  kvwinRemoveLeftovers(m_prefix);        // the folders
  EXPECT_FALSE(fs::exists(killedFile));
  EXPECT_FALSE(fs::exists(killedFolder));
  for (const std::string& p : {runningFile, runningFolder, own, ownFolder}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(runningFolder + "/vault.sqlite-wal"));
  // This process's own stay also when it no longer holds them: they are its own to remove.
  ::close(ownFd);
  ::close(ownFolderFd);
  kvwinRemoveLeftovers(m_prefix, ".x");
  kvwinRemoveLeftovers(m_prefix);
  EXPECT_TRUE(fs::exists(own));
  EXPECT_TRUE(fs::exists(ownFolder));

  // The running writers end without cleaning up: then theirs go too.
  m_running.clear();
  kvwinRemoveLeftovers(m_prefix, ".x");
  kvwinRemoveLeftovers(m_prefix);
  EXPECT_FALSE(fs::exists(runningFile));
  EXPECT_FALSE(fs::exists(runningFolder));
}

// Names whose writer has ended that still stay: held locked by someone, another user's, no plain
// file of one name, a folder holding a folder, and names of other forms.
TEST_F(MarkedFiles, LeftoversThatCannotBeCheckedStay) {
  const std::string precious = (m_dir / "precious").string();
  std::ofstream(precious) << "keep";
  struct Case {
    const char* what;
    std::string name;
    bool needsRoot = false;
  };
  std::vector<Case> cases = {
      {"held locked", endedName()},
      {"another user's file", endedName(), true},
      {"another user's folder", endedName(""), true},
      {"a symbolic link", endedName()},
      {"a file of two names", endedName()},
      {"a folder holding a folder", endedName("")},
      {"no process id", m_prefix + "AbC123.x"},
      {"process id 0", m_prefix + "0-AbC123.x"},
      {"a number with a leading 0", m_prefix + "0" + std::to_string(korvtest::endedProcessId()) + "-AbC123.x"},
      {"too short", m_prefix + std::to_string(korvtest::endedProcessId()) + "-AbC12.x"},
      {"another suffix", m_prefix + std::to_string(korvtest::endedProcessId()) + "-AbC123.y"},
      {"another prefix", (m_dir / "v_").string() + std::to_string(korvtest::endedProcessId()) + "-AbC123.x"},
  };
  const bool root = ::geteuid() == 0;
  int held = -1;
  for (Case& c : cases) {
    const std::string what = c.what;
    if (what == "held locked") {
      std::ofstream(c.name) << "x";
      held = ::open(c.name.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    } else if (what == "another user's file" && root) {
      std::ofstream(c.name) << "x";
      ASSERT_EQ(::chown(c.name.c_str(), 65534, 65534), 0);
    } else if (what == "another user's folder" && root) {
      fs::create_directory(c.name);
      std::ofstream(c.name + "/vault.sqlite") << "x";
      ASSERT_EQ(::chown(c.name.c_str(), 65534, 65534), 0);
    } else if (what == "a symbolic link") {
      fs::create_symlink(precious, c.name);
    } else if (what == "a file of two names") {
      fs::create_hard_link(precious, c.name);
    } else if (what == "a folder holding a folder") {
      fs::create_directories(c.name + "/inner");
    } else if (!c.needsRoot) {
      std::ofstream(c.name) << "x";
    }
  }
  kvwinRemoveLeftovers(m_prefix, ".x");
  kvwinRemoveLeftovers(m_prefix);
  for (const Case& c : cases) {
    if (c.needsRoot && !root) continue;
    EXPECT_TRUE(fs::exists(fs::symlink_status(c.name))) << c.what;
  }
  std::ifstream in(precious);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
  // Let go, the held one goes.
  ::close(held);
  kvwinRemoveLeftovers(m_prefix, ".x");
  EXPECT_FALSE(fs::exists(cases[0].name));
}

// A file written to replace another (".korvtmp" beside it): making one removes what killed
// writers left in that folder, and leaves running ones' alone.
TEST_F(MarkedFiles, ReplacementsTakeAwayWhatKilledOnesLeft) {
  m_prefix = (m_dir / ".korvtmp").string();
  const std::string killed = writer(false, true, ""), running = writer(false, false, "");
  std::string made;
  const int fd = kvwinMakeReplacement(m_dir.string(), &made);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(fs::path(made).filename().string().rfind(".korvtmp" + std::to_string(::getpid()) + "-", 0), 0u) << made;
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running));
  EXPECT_TRUE(fs::exists(made));
}

}  // namespace
