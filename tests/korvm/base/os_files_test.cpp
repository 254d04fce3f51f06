/*
 * Checks the numbered file slots, the MvlFile handles, the file search, the file system adapter
 * and the path functions, mostly by comparing a returned code with what is on disk afterwards.
 * Tests that touch the disk share a fixture that starts from an empty folder, then closes the
 * slots and removes the folder. The slot table outlives a test, so this cleanup is what lets the
 * next one expect slot 0 first. Written text shows up under its final name at the close, so
 * contents are compared after it.
 */
#include "korvm/base/os_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvane/rx/host_output.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "tests/support/numbered.h"

namespace fs = std::filesystem;

namespace {

class OsFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("korv_os_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  // Close before removing: a slot open for writing puts its file in place at the close, and one
  // left open would shift the slot numbers the next test expects.
  void TearDown() override {
    mvl_os_file_closeall();
    fs::remove_all(m_dir);
  }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  // Binary mode keeps the line ends as stored, so a test compares exact bytes. A file that cannot
  // be opened reads as an empty string, the same as an empty file.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path m_dir;
};

TEST_F(OsFilesTest, SlotsOpenWriteAndReadLines) {
  EXPECT_EQ(mvl_os_file_open(path("new.txt").c_str(), "r", nullptr, 0, 0), MVL_FILE_NIL);
  int slot = mvl_os_file_open(path("new.txt").c_str(), "W", nullptr, 0, 0);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(mvl_os_file_writeline(slot, "first"), 1);
  // Nothing reaches the file before it is closed.
  EXPECT_FALSE(fs::exists(path("new.txt")));
  EXPECT_EQ(mvl_os_file_close(slot), 1);
  EXPECT_EQ(mvl_os_file_close(slot), 0);
  EXPECT_EQ(read("new.txt"), "first\n");

  slot = mvl_os_file_open(path("new.txt").c_str(), "a", nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  std::string big(600, 'q');
  mvl_os_file_writeline(slot, big.c_str());
  mvl_os_file_close(slot);

  slot = mvl_os_file_open("new.txt", "r", nullptr, 0, 0);  // not in the working folder
  EXPECT_EQ(slot, MVL_FILE_NIL);
  MvlFileExistReq search{};
  std::string dir = m_dir.string();
  search.path = dir.c_str();
  slot = mvl_os_file_open("new.txt", "r", &search, 0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_STREQ(mvl_os_file_readline(slot), "first");
  KvRbChain pieces;
  ASSERT_EQ(mvl_os_file_readline2(slot, pieces.out()), 1);
  std::vector<size_t> sizes;
  for (resbuf* r = pieces.get(); r; r = r->next) sizes.push_back(std::strlen(r->resval.str));
  // The appended line of 600 characters comes back as a chain of strings of at most 255: 255 + 255
  // + 90. It is still one line, so the next read finds the end.
  EXPECT_EQ(sizes, (std::vector<size_t>{255, 255, 90}));
  EXPECT_EQ(mvl_os_file_readline(slot), nullptr);
  EXPECT_EQ(mvl_os_file_writeline(slot, "x"), 0);  // read slots do not write
  for (int bad : {-1, 256, 17}) EXPECT_EQ(mvl_os_file_readline(bad), nullptr);
}

TEST_F(OsFilesTest, LinesOfFilesFromElsewhereKeepEveryCharacter) {
  // Files the module did not write: no line end at the end, Windows line ends, long lines.
  std::string longLine(5000, 'L');
  // A return is removed where it stands before the line feed and kept inside a line. A line feed
  // ends a line rather than starting one: two of them alone give two empty lines, not three.
  struct Case {
    const char* label;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"no final line end", "abc", {"abc"}},
      {"a single character", "x", {"x"}},
      {"Windows line ends", "one\r\ntwo\r\n\r\nlast", {"one", "two", "", "last"}},
      {"a return inside a line", "a\rb\n", {"a\rb"}},
      {"long lines", longLine + "\n" + longLine, {longLine, longLine}},
      {"empty lines", "\n\n", {"", ""}},
  };
  for (const Case& k : cases) {
    std::ofstream(path("in.txt"), std::ios::binary) << k.content;
    int slot = mvl_os_file_open(path("in.txt").c_str(), "r", nullptr, 0, 0);
    ASSERT_GE(slot, 0) << k.label;
    std::vector<std::string> lines;
    while (const char* line = mvl_os_file_readline(slot)) lines.push_back(line);
    EXPECT_EQ(lines, k.lines) << k.label;
    mvl_os_file_close(slot);
  }
  // Cut into pieces, a last line without its line end keeps its last piece whole.
  std::ofstream(path("in.txt"), std::ios::binary) << std::string(600, 'p');
  int slot = mvl_os_file_open(path("in.txt").c_str(), "r", nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  KvRbChain pieces;
  ASSERT_EQ(mvl_os_file_readline2(slot, pieces.out()), 1);
  std::vector<size_t> sizes;
  for (resbuf* r = pieces.get(); r; r = r->next) sizes.push_back(std::strlen(r->resval.str));
  EXPECT_EQ(sizes, (std::vector<size_t>{255, 255, 90}));
}

TEST_F(OsFilesTest, AWriteThatCouldNotBeKeptIsRefusedAtOpen) {
  // Opening for writing what no file can take fails at once, not at the close with the text
  // lost; the folder stays as it was.
  fs::create_directories(m_dir / "sub");
  for (const std::string& name : {path("sub"), path("sub") + "/", std::string(""), path("nofolder/x.txt")}) {
    for (const char* mode : {"w", "a"}) {
      EXPECT_EQ(mvl_os_file_open(name.c_str(), mode, nullptr, 0, 0), MVL_FILE_NIL) << name << " " << mode;
      EXPECT_FALSE(mvl_os_file_isopen(0)) << name;
    }
  }
  EXPECT_TRUE(fs::is_directory(m_dir / "sub"));
  EXPECT_TRUE(fs::is_empty(m_dir / "sub"));
  // A file that may not be written is refused as well (the file system's rights decide).
  std::ofstream(path("locked.txt")) << "kept\n";
  fs::permissions(path("locked.txt"), fs::perms::owner_read);
  // Read-only rights do not hold the superuser back, so the refusal is checked when the system
  // itself says that the file cannot be written.
  if (::access(path("locked.txt").c_str(), W_OK) != 0) {
    EXPECT_EQ(mvl_os_file_open(path("locked.txt").c_str(), "w", nullptr, 0, 0), MVL_FILE_NIL);
  }
  EXPECT_EQ(read("locked.txt"), "kept\n");
}

TEST_F(OsFilesTest, WriteLine2StopsBeforeTheLineWouldReachTheBuffer) {
  int slot = mvl_os_file_open(path("joined.txt").c_str(), "w", nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  std::string a(2000, 'a'), b(2000, 'b'), c(96, 'c');
  KvRbChain list(kvutBuildList(RTSTR, a.c_str(), RTSTR, b.c_str(), RTSTR, c.c_str(), RTSTR, "d", 0));
  // a and b make 4000 characters; c would bring the line to 4096, so the join stops before it. The
  // single d is dropped too, although it would fit, and the answer is still 1.
  EXPECT_EQ(mvl_os_file_writeline2(slot, list.get()), 1);
  KvRbChain mixed(kvutBuildList(RTSTR, "x", RTSHORT, 3, 0));
  // An item that is not a string refuses the whole list: the x in front of the number does not
  // reach the file either.
  EXPECT_EQ(mvl_os_file_writeline2(slot, mixed.get()), 0);
  mvl_os_file_close(slot);
  EXPECT_EQ(read("joined.txt"), a + b + "\n");
}

TEST_F(OsFilesTest, AllSlotsTakenRefusesAndLeavesNothingOpen) {
  std::vector<int> slots;
  for (int i = 0; i < kMvlFileSlots; ++i) {
    int s = mvl_os_file_open(path(korvtest::numbered("f", i)).c_str(), "w", nullptr, 0, 0);
    // Slots are given out from the lowest free number, so this holds when the test before it has
    // left the table empty.
    ASSERT_EQ(s, i);
    slots.push_back(s);
  }
  EXPECT_EQ(mvl_os_file_open(path("extra").c_str(), "w", nullptr, 0, 0), MVL_FILE_NIL);
  EXPECT_FALSE(fs::exists(path("extra")));
  mvl_os_file_close(17);
  EXPECT_EQ(mvl_os_file_open(path("again").c_str(), "w", nullptr, 0, 0), 17);
  EXPECT_EQ(mvl_os_file_closeall(), 1);
  for (int i = 0; i < kMvlFileSlots; ++i) EXPECT_FALSE(mvl_os_file_isopen(i));
  // No temporary file stays behind.
  for (const auto& e : fs::directory_iterator(m_dir)) EXPECT_EQ(e.path().filename().string().rfind(".korvtmp", 0), std::string::npos);
}

TEST_F(OsFilesTest, AFailedWriteLeavesTheOldFile) {
  std::ofstream(path("keep.txt")) << "old\n";
  MvlFile* f = mvl_fcreate(512, 0, 0, 0);
  ASSERT_EQ(mvl_fopen(path("keep.txt").c_str(), "w", 0, f), 1);
  mvl_fputs("new", f);
  // The folder goes away under the open file: the rename cannot complete it.
  fs::path moved = m_dir.string() + "_moved";
  fs::rename(m_dir, moved);
  // The new text has to go to a path that no longer exists, so the failure shows at the close,
  // which answers 0.
  EXPECT_EQ(mvl_fclose(f), 0);
  // Moved back so that the old file can be read and TearDown finds the folder it has to remove.
  fs::rename(moved, m_dir);
  EXPECT_EQ(read("keep.txt"), "old\n");
}

// Writing through a symbolic link writes the file it names (the link stays a link), as the
// host's save does: a relative link, an absolute one, a chain of two, one to a file not there
// yet; "a" appends to the linked file. A chain that does not end is refused.
TEST_F(OsFilesTest, WritingThroughALinkWritesTheLinkedFile) {
  fs::create_directories(m_dir / "real");
  std::ofstream(path("real/a.txt")) << "old a\n";
  std::ofstream(path("real/b.txt")) << "old b\n";
  fs::create_symlink("real/a.txt", m_dir / "relative");
  fs::create_symlink(m_dir / "real/b.txt", m_dir / "absolute");
  fs::create_symlink("relative", m_dir / "chain");
  fs::create_symlink("real/new.txt", m_dir / "dangling");
  // The order of the rows matters: the chain row appends to real/a.txt after the first row has
  // replaced its content with one line, hence two lines.
  const struct {
    const char* link;
    const char* mode;
    const char* target;
    const char* expected;
  } cases[] = {
      {"relative", "w", "real/a.txt", "one\n"},
      {"absolute", "w", "real/b.txt", "one\n"},
      {"chain", "a", "real/a.txt", "one\none\n"},
      {"dangling", "w", "real/new.txt", "one\n"},
  };
  for (const auto& c : cases) {
    MvlFile* f = mvl_fcreate(512, 0, 0, 0);
    ASSERT_EQ(mvl_fopen(path(c.link).c_str(), c.mode, 0, f), 1) << c.link;
    mvl_fputs("one\n", f);
    ASSERT_EQ(mvl_fclose(f), 1) << c.link;
    // Renaming a finished file onto the link's own name would turn the link into a plain file;
    // this check catches that.
    EXPECT_TRUE(fs::is_symlink(m_dir / c.link)) << c.link;
    EXPECT_EQ(read(c.target), c.expected) << c.link;
  }
  for (const auto& e : fs::directory_iterator(m_dir / "real"))
    EXPECT_EQ(e.path().filename().string().rfind(".korvtmp", 0), std::string::npos);
  fs::create_symlink("loop_b", m_dir / "loop_a");
  fs::create_symlink("loop_a", m_dir / "loop_b");
  MvlFile* f = mvl_fcreate(512, 0, 0, 0);
  EXPECT_EQ(mvl_fopen(path("loop_a").c_str(), "w", 0, f), 0);
  mvl_fclose(f);
  EXPECT_TRUE(fs::is_symlink(m_dir / "loop_a"));
}

TEST_F(OsFilesTest, FileSearchAnswers) {
  std::ofstream(path("here.dxf")) << "x";
  std::string dir = m_dir.string();
  // In the rows 2 means found through the search folder, -1 not found, and -3 found while errIf is
  // set. The default extension completes the bare name "here" unless emptyNoExt is set. Without a
  // search folder even the full name fails, as the file is not in the working folder.
  struct Case {
    const char* name;
    bool usePath;
    int16_t errIf;
    int16_t emptyNoExt;
    int expected;
  } cases[] = {
      {"here.dxf", true, 0, 0, 2}, {"here", true, 0, 0, 2},  // default extension added
      {"here", true, 0, 1, -1},    {"here.dxf", false, 0, 0, -1},
      {"here.dxf", true, 1, 0, -3}, {"gone.dxf", true, 0, 0, -1},
  };
  for (const Case& c : cases) {
    MvlFileExistReq req{};
    req.name = c.name;
    req.path = c.usePath ? dir.c_str() : nullptr;
    req.errIf = c.errIf;
    req.emptyNoExt = c.emptyNoExt;
    req.defExt = "dxf";
    char found[513];
    KvHostOutputCapture out;
    EXPECT_EQ(mvl_filexist(&req, found), c.expected) << c.name;
  }
  MvlFileExistReq req{};
  std::string full = path("here.dxf");
  req.name = full.c_str();
  char found[513];
  EXPECT_EQ(mvl_filexist(&req, found), 1);
  EXPECT_EQ(std::string(found), full);
}

TEST_F(OsFilesTest, FileSystemAdapter) {
  // Made with new because the release further down deletes it. The variable does not hide the
  // namespace fs: in front of :: variables are ignored, so fs::exists still compiles.
  MvStdFileSystemKorv* fs = new MvStdFileSystemKorv;
  MvSystem::setFileSystem(fs);
  EXPECT_EQ(MvSystem::fileSystem(), fs);
  MvFileName name("plan.dxf");
  ASSERT_EQ(fs->getTempFileName(name, m_dir.c_str()), 0);
  std::string made = name.fullName().str();
  EXPECT_EQ(made.rfind(m_dir.string() + "/KV$", 0), 0u) << made;
  EXPECT_EQ(name.extension(), ".dxf");
  // The name is taken: the file is made, empty, so another caller gets another name.
  EXPECT_TRUE(fs::exists(made));
  EXPECT_EQ(fs::file_size(made), 0u);
  MvFileName second("plan.dxf");
  ASSERT_EQ(fs->getTempFileName(second, m_dir.c_str()), 0);
  EXPECT_NE(second.fullName().str(), made);
  EXPECT_EQ(second.extension(), ".dxf");
  std::ofstream(path("src.txt")) << "data";
  EXPECT_EQ(fs->copy(path("src.txt").c_str(), path("dst.txt").c_str(), 0), 0);
  EXPECT_EQ(read("dst.txt"), "data");
  EXPECT_EQ(fs->copy("http://host/x.dxf", path("dst.txt").c_str(), 0), 1);
  MvString local;
  EXPECT_EQ(fs->getLocalFile("http://host/x.dxf", local, 0), 1);
  EXPECT_EQ(fs->putRemoteFile("http://host/x.dxf", path("src.txt").c_str()), 1);
  EXPECT_EQ(fs->release("other"), 1);
  MvSystem::releaseFileSystem("KORVM");  // deletes the adapter; the standard one answers again
  EXPECT_NE(MvSystem::fileSystem(), static_cast<MvFileSystem*>(nullptr));
  // The local pointer is dangling after the release, so the question goes through MvSystem. The
  // standard file system does not answer to this name and refuses with 1.
  EXPECT_EQ(MvSystem::fileSystem()->release("Korvm"), 1);
}

TEST(OsPathTest, PathCatAnswers) {
  // With 0x2 the closing slash is left off. Backslashes become slashes in the part but stay in the
  // base. A part that starts with a slash replaces the base, except in the last row, where 0x1 is
  // set too and that slash is dropped. After a volume or syntax error the base is unchanged.
  struct Case {
    const char* base;
    const char* part;
    int flags;
    int status;
    const char* result;
  } cases[] = {
      {"/usr", "lib", 0, MVL_PATH_OK, "/usr/lib/"},
      {"/usr/", "lib", 0x2, MVL_PATH_OK, "/usr/lib"},
      {"a\\b", "c\\d", 0x2, MVL_PATH_OK, "a\\b/c/d"},
      {"/usr", "", 0x2, MVL_PATH_EMPTY, "/usr"},
      {"/usr", "/opt", 0x2, MVL_PATH_REPLACED, "/opt"},
      {"/usr", "C:\\x", 0, MVL_PATH_VOLUME, "/usr"},
      {"/usr", "a*b", 0, MVL_PATH_SYNTAX, "/usr"},
      {"", "/abs", 0x3, MVL_PATH_OK, "abs"},
  };
  for (const Case& c : cases) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", c.base);
    EXPECT_EQ(mvl_os_pathcat(buf, c.part, c.flags, nullptr), c.status) << c.base << " + " << c.part;
    EXPECT_STREQ(buf, c.result) << c.base << " + " << c.part;
  }
  char buf[512];
  std::string part(600, 'p');
  buf[0] = '\0';
  EXPECT_EQ(mvl_os_pathcat(buf, part.c_str(), 0, nullptr), MVL_PATH_TOOLONG);
  KvHostOutputCapture out;
  EXPECT_EQ(mvl_os_pathcat(buf, "a?", 0x4, "\nBad path."), MVL_PATH_SYNTAX);
  EXPECT_EQ(out.text(), "\nBad path.");
}

TEST(OsPathTest, NormalizeSplitAndFilter) {
  char* out = nullptr;
  // The doubled backslash becomes one slash, the single dot goes, and the two dots cancel c, which
  // leaves a/b/d. The result is a new string that the caller frees with mvl_free.
  ASSERT_EQ(mvl_os_norm("a\\\\b/./c/../d", nullptr, 0, &out), 1);
  EXPECT_STREQ(out, "a/b/d");
  mvl_free(out);
  setenv("KORV_OS_TEST_VAR", "/v", 1);
  // Both spellings of the variable are replaced, giving /v/x//v; then the doubled slash shrinks to
  // one and a closing slash is added.
  ASSERT_EQ(mvl_os_norm("%KORV_OS_TEST_VAR%/x/${KORV_OS_TEST_VAR}", nullptr, 0x3, &out), 1);
  EXPECT_STREQ(out, "/v/x/v/");
  mvl_free(out);
  EXPECT_EQ(mvl_os_norm("$KORV_OS_NOT_SET_VAR/x", nullptr, 0x2, &out), 0);

  // Volume, folder, name and extension, each a separate string to free. A missing volume is an
  // empty string, not null, and the last dot decides the extension.
  char* parts[4];
  ASSERT_EQ(mvl_os_splitpathex("/d/e/name.tar.gz", nullptr, parts), MVL_PATH_OK);
  EXPECT_STREQ(parts[0], "");
  EXPECT_STREQ(parts[1], "/d/e/");
  EXPECT_STREQ(parts[2], "name.tar");
  EXPECT_STREQ(parts[3], ".gz");
  for (char* p : parts) mvl_free(p);

  ASSERT_EQ(mvl_os_dwgfilterex("x\\plan", nullptr, &out), MVL_PATH_OK);
  EXPECT_STREQ(out, "x/plan.dxf");
  mvl_free(out);

  // The name is rewritten in place, with the star standing for the old name without its extension.
  char name[512] = "drawing.dxf";
  EXPECT_EQ(mvl_filematch(name, "*.bak"), 1);
  EXPECT_STREQ(name, "drawing.bak");
}

}  // namespace
