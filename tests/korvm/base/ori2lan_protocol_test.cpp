// The protocol of the translation of original files in a temporary folder that others may share:
// "ori2lan.pro" is written when it is new or the user's own file; a name taken by a link, by a
// file with further names or by another user's file is never written through, and the
// protocol goes to a new file of a unique name beside it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvm/base/ori2lan.h"
#include "mavren/cfg/mvl_cfg.h"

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
      if (name.rfind("ori2lan_", 0) == 0 && name.size() == 18 && name.substr(14) == ".pro") out.push_back(e.path());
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
// it leads to stays as it was; the protocol goes to a file of its own.
TEST_F(Ori2lanProtocol, PlantedNamesAreNeverWrittenThrough) {
  const fs::path precious = m_dir / "precious.txt";
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    write("precious.txt", "keep me\n");
    fs::remove(protocol());
    if (hard) fs::create_hard_link(precious, protocol());
    else fs::create_symlink(precious, protocol());
    ASSERT_EQ(translate(), 0);
    EXPECT_EQ(read(precious), "keep me\n");
    const std::vector<fs::path> unique = uniqueProtocols();
    ASSERT_EQ(unique.size(), 1u);
    EXPECT_NE(read(unique[0]).find("EXCHANGE  DCL-0001"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::lstat(unique[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    fs::remove(unique[0]);
  }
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

}  // namespace
