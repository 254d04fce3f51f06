// The protocol of the translation of original files in a temporary folder that others may share:
// "ori2lan.pro" is written when it is new or the user's own file; a name taken by a link, by a
// file with further names, by another user's file or by a pipe is never written through nor
// waited on, and the protocol goes to a new file of a unique name beside it, named on the
// command line; those of earlier runs go.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/rx/host_output.h"
#include "korvm/base/ori2lan.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_os.h"
#include "tests/support/processes.h"

namespace fs = std::filesystem;

namespace {

const char* const kPathsTable[] = {
    "[Paths]= dwg=0 del=0", "  TempPath [MvlCfgPath]= \"\" dwg=0 del=0", "[]", "[]", nullptr,
};

class Ori2lanProtocol : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string made = (fs::temp_directory_path() / "korv_o2l_XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    m_dir = made;
    fs::create_directories(m_dir / "cfg");
    fs::create_directories(m_dir / "shared");
    mvl_cfg_set_dir((m_dir / "cfg").c_str());
    ASSERT_EQ(mvl_cfgapp_reg("mvl", kPathsTable), 1);
    ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@temppath", (m_dir / "shared").c_str()), 1);
    write("table.mld", "/lg DEU ENG\n/cp ansi_1252 ansi_1252\nDCL-0001 ~Schraube~ ~Screw~\n");
    write("source.txt", "a DCL-0001~ b\n");
  }
  void TearDown() override {
    mvl_cfgapp_term("mvl");
    mvl_cfg_set_dir(nullptr);
    fs::remove_all(m_dir);
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(m_dir / name) << text; }
  std::string read(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int translate() {
    const std::string table = "/F=" + (m_dir / "table.mld").string();
    return mvl_ori2lan((m_dir / "source.txt").c_str(), (m_dir / "target.txt").c_str(), "/L=ENG", table.c_str(), "/Q",
                       nullptr, nullptr, nullptr, nullptr);
  }
  // The files of the shared folder other than ori2lan.pro that hold a protocol.
  std::vector<fs::path> uniqueProtocols() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(m_dir / "shared")) {
      const std::string name = e.path().filename().string();
      if (name.rfind("ori2lan_", 0) == 0 && name.size() > 12 && name.substr(name.size() - 4) == ".pro")
        out.push_back(e.path());
    }
    return out;
  }
  fs::path protocol() const { return m_dir / "shared" / "ori2lan.pro"; }

  fs::path m_dir;
};

TEST_F(Ori2lanProtocol, NewOrOwnProtocolIsWrittenUnderItsName) {
  ASSERT_EQ(translate(), 0);
  EXPECT_NE(read(protocol()).find("EXCHANGE  DCL-0001"), std::string::npos);
  EXPECT_EQ(read(m_dir / "target.txt"), "a Screw b\n");
  // The user's own earlier protocol is emptied and written again.
  std::ofstream(protocol(), std::ios::app) << "an earlier run\n";
  ASSERT_EQ(translate(), 0);
  EXPECT_EQ(read(protocol()).find("an earlier run"), std::string::npos);
  EXPECT_NE(read(protocol()).find("EXCHANGE  DCL-0001"), std::string::npos);
  EXPECT_TRUE(uniqueProtocols().empty());
}

// A name planted in the folder: a symbolic link or a second name of the user's file. The file
// it leads to stays as it was; the protocol goes to a file of its own, which the command line
// names (the run is quiet: nothing else is said there). Each run writes one; the one before goes.
TEST_F(Ori2lanProtocol, PlantedNamesAreNeverWrittenThrough) {
  const fs::path precious = m_dir / "precious.txt";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    write("precious.txt", "keep me\n");
    fs::remove(protocol());
    if (hard) fs::create_hard_link(precious, protocol());
    else fs::create_symlink(precious, protocol());
    for (int run = 0; run < 3; ++run) {
      KvHostOutputCapture output;
      ASSERT_EQ(translate(), 0);
      EXPECT_EQ(read(precious), "keep me\n");
      const std::vector<fs::path> unique = uniqueProtocols();
      ASSERT_EQ(unique.size(), 1u);
      EXPECT_NE(read(unique[0]).find("EXCHANGE  DCL-0001"), std::string::npos);
      EXPECT_NE(output.text().find("ATTENTION TO RECORD FILE " + unique[0].string() + "\n"), std::string::npos)
          << output.text();
      struct stat st {};
      ASSERT_EQ(::lstat(unique[0].c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 077, 0u);
    }
    fs::remove(uniqueProtocols()[0]);
  }
}

// The private protocols of runs in other processes that have ended go with the next run; that
// of a run still going stays.
TEST_F(Ori2lanProtocol, PrivateProtocolsOfEndedRunsGo) {
  fs::create_symlink(m_dir / "precious.txt", protocol());
  auto runElsewhere = [&](bool ends) { return korvtest::Writer([&] { return std::to_string(translate()); }, ends); };
  const korvtest::Writer going = runElsewhere(false), ended = runElsewhere(true);
  ASSERT_EQ(ended.made(), "0");
  ASSERT_EQ(going.made(), "0");
  ASSERT_EQ(uniqueProtocols().size(), 2u);
  ASSERT_EQ(translate(), 0);
  const std::vector<fs::path> unique = uniqueProtocols();
  ASSERT_EQ(unique.size(), 2u);  // this run's and the one still going
  EXPECT_TRUE(std::any_of(unique.begin(), unique.end(), [&](const fs::path& p) {
    return p.filename().string().rfind("ori2lan_" + std::to_string(going.pid()) + "-", 0) == 0;
  }));
}

// A pipe in the place of the protocol (anyone may make one in a shared folder) holds no run: the
// protocol goes to a file of its own. The run is made in a process of its own, given a minute,
// so that a run that waits fails the test instead of holding it.
TEST_F(Ori2lanProtocol, APipeInThePlaceOfTheProtocolHoldsNoRun) {
  ASSERT_EQ(::mkfifo(protocol().c_str(), 0666), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(protocol().c_str(), 65534, 65534), 0);
  }
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(translate());
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  pid_t done = 0;
  while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    ::usleep(10000);
  if (done == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the run waits on the pipe";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(fs::is_fifo(protocol()));
  const std::vector<fs::path> unique = uniqueProtocols();
  ASSERT_EQ(unique.size(), 1u);
  EXPECT_NE(read(unique[0]).find("EXCHANGE  DCL-0001"), std::string::npos);
}

// A file another user made there, writable by everyone: left alone. Only root can make one for
// another user; run as root, the case checks it, and it checks the user's own file otherwise.
TEST_F(Ori2lanProtocol, AnotherUsersFileIsLeftAlone) {
  write("shared/ori2lan.pro", "another user's\n");
  ::chmod(protocol().c_str(), 0666);
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ASSERT_EQ(::chown(protocol().c_str(), 65534, 65534), 0);
  ASSERT_EQ(translate(), 0);
  EXPECT_EQ(read(protocol()), "another user's\n");
  const std::vector<fs::path> unique = uniqueProtocols();
  ASSERT_EQ(unique.size(), 1u);
  EXPECT_NE(read(unique[0]).find("EXCHANGE  DCL-0001"), std::string::npos);
}

// A run killed while it wrote its target leaves the hidden file it wrote beside the target; the
// next run removes it. That of a run still writing there stays.
TEST_F(Ori2lanProtocol, TheNextRunRemovesWhatAKilledRunLeftBesideTheTarget) {
  const std::string target = (m_dir / "target.txt").string();
  auto writing = [&](bool killed) {
    return korvtest::Writer(
        [&] {
          MvlFile* f = mvl_fcreate(0, 0, 0, 0);
          if (f && mvl_fopen(target.c_str(), "w", 0, f)) mvl_fputs("half a target", f);
          return std::string();
        },
        killed);
  };
  auto hidden = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir))
      if (e.path().filename().string().rfind(".korvtmp", 0) == 0) names.push_back(e.path().filename().string());
    return names;
  };
  const korvtest::Writer running = writing(false), killed = writing(true);
  EXPECT_EQ(hidden().size(), 2u);
  ASSERT_EQ(translate(), 0);
  const std::vector<std::string> left = hidden();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind(".korvtmp" + std::to_string(running.pid()) + "-", 0), 0u) << left[0];
  EXPECT_EQ(read(target), "a Screw b\n");
}

}  // namespace
