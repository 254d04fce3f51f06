// The host program as a user runs it: what its saves do to the user's files, the drawings it
// keeps at the end of a run, and a terminal session that stops a runaway expression.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;  // the unprivileged user (and group) the permission cases run as

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A line on the layer MARKER: what a run adds, found again in the saved file.
const char kAddMarker[] = "(entmake '((0 . \"LINE\") (8 . \"MARKER\") (10 0.0 0.0 0.0) (11 1.0 0.0 0.0)))";

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class KorvProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    m_dir = fs::temp_directory_path() / ("korv_program_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "cfg");
    // The unprivileged user works in this folder too.
    if (::geteuid() == 0) {
      ::chown(m_dir.c_str(), kNobody, kNobody);
      ::chown((m_dir / "cfg").c_str(), kNobody, kNobody);
    }
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A copy of the example drawing in the folder.
  fs::path drawing(const std::string& name, unsigned mode = 0644) {
    fs::path p = m_dir / name;
    fs::copy_file(fs::path(KORV_SOURCE_DIR) / "examples/bracket.dxf", p, fs::copy_options::overwrite_existing);
    if (::geteuid() == 0) ::chown(p.c_str(), kNobody, kNobody);
    ::chmod(p.c_str(), mode);
    return p;
  }

  // Runs korv (no modules) in the folder with the arguments; prefix goes before it (a user
  // switch, a shell's limits). Standard output and error together.
  int korv(const std::string& args, std::string* out, const std::string& prefix = "",
           const std::string& modules = "--no-modules") {
    std::string cmd = "cd " + quoted(m_dir.string()) + " && " + prefix + "env HOME=" + quoted(m_dir.string()) +
                      " KORV_CONFIG_DIR=" + quoted((m_dir / "cfg").string()) + " " + KORV_BIN_DIR + "/korv " +
                      modules + " " + args + " </dev/null 2>&1";
    int status = korvtest::runProgram(cmd, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs korv (no modules) in the folder with the lines piped into its standard input.
  int korvPiped(const std::string& lines, const std::string& args, std::string* out) {
    const fs::path input = m_dir / "input.txt";
    std::ofstream(input, std::ios::binary) << lines;
    std::string cmd = "cd " + quoted(m_dir.string()) + " && env HOME=" + quoted(m_dir.string()) +
                      " KORV_CONFIG_DIR=" + quoted((m_dir / "cfg").string()) + " " + KORV_BIN_DIR +
                      "/korv --no-modules " + args + " <" + quoted(input.string()) + " 2>&1";
    int status = korvtest::runProgram(cmd, out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Runs as the unprivileged user when the tests run as root (permissions do not hold for root).
  std::string asUser() {
    if (::geteuid() != 0) return "";
    return "setpriv --reuid=" + std::to_string(kNobody) + " --regid=" + std::to_string(kNobody) + " --clear-groups ";
  }
  bool canSwitchUser() { return ::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) == 0; }

  std::vector<std::string> leftovers() {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(m_dir))
      if (e.path().filename().string().find(".korv-") != std::string::npos) v.push_back(e.path().filename().string());
    return v;
  }

  fs::path m_dir;
};

// The libraries for drawing (cairo, fontconfig) and for typing at a terminal (libedit) are loaded
// when first needed, not with the program: a run that opens, changes and saves a drawing maps
// neither, with the modules or without; a run that makes a picture maps cairo and makes it.
TEST_F(KorvProgram, DrawingAndLineEditingLibrariesLoadOnlyWhenNeeded) {
  drawing("d.dxf");
  struct Case {
    const char* what;
    std::string args, modules;
    bool draws;
  } cases[] = {
      {"open, change and save", "d.dxf -e " + quoted(kAddMarker) + " -o saved.dxf", "--no-modules", false},
      {"the same with the modules", "d.dxf -e " + quoted(kAddMarker) + " -o saved2.dxf", "", false},
      {"a picture", "d.dxf --plot d.png", "--no-modules", true},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(korv(c.args, &out, "LD_DEBUG=files ", c.modules), 0) << c.what << out;
    const bool cairo = out.find("libcairo.so") != std::string::npos,
               fontconfig = out.find("libfontconfig.so") != std::string::npos,
               edit = out.find("libedit.so") != std::string::npos;
    EXPECT_NE(out.find("file="), std::string::npos) << "the loader said nothing: " << out.substr(0, 200);
    EXPECT_EQ(cairo, c.draws) << c.what;
    EXPECT_EQ(fontconfig, c.draws) << c.what;
    EXPECT_FALSE(edit) << c.what;
  }
  EXPECT_NE(readAll(m_dir / "saved2.dxf").find("MARKER"), std::string::npos);
  EXPECT_EQ(readAll(m_dir / "d.png").substr(1, 3), "PNG");
}

// Saving writes the user's file: one the user may not write is refused (the drawing stays
// modified, -o is refused at the start), the file keeps its permissions, and a link is followed
// to the drawing it names.
TEST_F(KorvProgram, SavesWriteTheUsersFileAndKeepItsPermissions) {
  if (!canSwitchUser()) GTEST_SKIP() << "no setpriv to run as an unprivileged user";
  const std::string qsave = " -e " + quoted(kAddMarker) + " -e '(command \"_.QSAVE\")'";
  std::string out;

  fs::path ro = drawing("ro.dxf", 0444);
  const std::string before = readAll(ro);
  EXPECT_EQ(korv("ro.dxf" + qsave, &out, asUser()), 0) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  EXPECT_NE(out.find("The drawing was not saved."), std::string::npos) << out;
  EXPECT_EQ(readAll(ro), before);
  EXPECT_EQ(modeOf(ro), 0444u);
  out.clear();
  EXPECT_EQ(korv("ro.dxf -o ro.dxf -e '(princ \"ran\")'", &out, asUser()), 1);
  EXPECT_NE(out.find("cannot save the drawing to ro.dxf"), std::string::npos) << out;
  EXPECT_EQ(out.find("ran"), std::string::npos) << out;

  fs::path priv = drawing("private.dxf", 0600);
  out.clear();
  EXPECT_EQ(korv("private.dxf" + qsave, &out, asUser()), 0) << out;
  EXPECT_NE(out.find("Saved " + priv.string() + "."), std::string::npos) << out;
  EXPECT_NE(readAll(priv).find("MARKER"), std::string::npos);
  EXPECT_EQ(modeOf(priv), 0600u);

  fs::path real = drawing("real.dxf", 0640);
  fs::create_symlink("real.dxf", m_dir / "link.dxf");
  out.clear();
  EXPECT_EQ(korv("link.dxf" + qsave, &out, asUser()), 0) << out;
  EXPECT_TRUE(fs::is_symlink(m_dir / "link.dxf"));
  EXPECT_NE(readAll(real).find("MARKER"), std::string::npos);
  EXPECT_EQ(modeOf(real), 0640u);
  EXPECT_TRUE(leftovers().empty());

  if (::geteuid() == 0) {
    // Another user's drawing saved by root keeps its owner and group.
    fs::path theirs = drawing("theirs.dxf", 0640);
    out.clear();
    EXPECT_EQ(korv("theirs.dxf" + qsave, &out), 0) << out;
    struct stat st {};
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(readAll(theirs).find("MARKER"), std::string::npos);
  }
}

// A save that meets the file-size limit is a failed write: the run says so, the old file stays
// whole and no temporary file is left. A name as long as a file name may be is saved.
TEST_F(KorvProgram, SavesMeetingTheFileSizeLimitFailAndLongNamesAreSaved) {
  drawing("big.dxf");
  std::ofstream(m_dir / "out.dxf") << "old";
  std::string out;
  EXPECT_EQ(korv("big.dxf -o out.dxf -e '(princ \"ran\")'", &out, "ulimit -f 4; "), 1) << out;
  EXPECT_NE(out.find("ran"), std::string::npos) << out;
  EXPECT_NE(out.find("File too large"), std::string::npos) << out;
  EXPECT_EQ(readAll(m_dir / "out.dxf"), "old");
  out.clear();
  EXPECT_EQ(korv("big.dxf -e " + quoted(kAddMarker) + " -e '(command \"_.QSAVE\")'", &out, "ulimit -f 4; "), 0) << out;
  EXPECT_NE(out.find("The drawing was not saved."), std::string::npos) << out;
  EXPECT_TRUE(leftovers().empty());

  const std::string longName = std::string(251, 'n') + ".dxf";  // 255 bytes
  out.clear();
  EXPECT_EQ(korv("big.dxf -o " + longName + " -e '(princ)'", &out), 0) << out;
  EXPECT_TRUE(fs::is_regular_file(m_dir / longName));
  EXPECT_TRUE(leftovers().empty());
}

// A save that fails leaves the drawing modified, with the object model loaded too (its save
// support restores and erases carriers around every save): the file-size limit, a file the user
// may not write, a reactor that refuses the save. Only a save that succeeds clears DBMOD.
TEST_F(KorvProgram, AFailedSaveKeepsTheDrawingModified) {
  const std::string edit = " -e " + quoted(kAddMarker);
  const std::string dbmod = " -e '(princ (strcat \"DBMOD=\" (itoa (getvar \"DBMOD\"))))'";
  const std::string qsave = " -e '(command \"_.QSAVE\")'";
  struct Case {
    const char* what;
    unsigned mode;
    bool asOtherUser;
    std::string prefix, modules, before;
    const char* says;
    const char* dbmod;
  };
  const std::string withModules = "-m mv_korv -m korvm";
  const Case cases[] = {
      {"the file-size limit", 0644, false, "ulimit -f 2; ", withModules, "", "File too large", "DBMOD=1"},
      {"no write permission", 0444, true, "", withModules, "", "Permission denied", "DBMOD=1"},
      {"a reactor's veto", 0644, false, "", withModules + " -m pdmclient", " -e '(korv_pdm_answers (quote (\"beginSave\" T)))'",
       "was refused", "DBMOD=1"},
      {"a save that succeeds", 0644, false, "", withModules, "", "Saved ", "DBMOD=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.asOtherUser && !canSwitchUser()) continue;
    fs::path d = drawing("d.dxf", c.mode);
    const std::string before = readAll(d);
    std::string out;
    EXPECT_EQ(korv("d.dxf" + edit + c.before + qsave + dbmod, &out, (c.asOtherUser ? asUser() : "") + c.prefix,
                   c.modules),
              0)
        << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find(c.dbmod), std::string::npos) << out;
    if (std::string(c.dbmod) == "DBMOD=1") {
      EXPECT_EQ(readAll(d), before);
    }
    EXPECT_TRUE(leftovers().empty());
  }
}

// -o saves the drawing current at the end; another drawing with changes is named in an error and
// the run fails, whatever made the new drawing.
TEST_F(KorvProgram, ABatchRunNamesTheDrawingsItWouldDrop) {
  struct Case {
    const char* makesNew;  // "" makes none
    int status;
  } cases[] = {{"(command \"_.NEW\" \".\")", 1}, {"(command \"_.QKSETUPWIZ\")", 1}, {"", 0}};
  for (const Case& c : cases) {
    fs::path c2 = drawing("c2.dxf");
    const std::string before = readAll(c2);
    fs::remove(m_dir / "out.dxf");
    std::string out, args = "c2.dxf -o out.dxf -e " + quoted(kAddMarker);
    if (*c.makesNew) args += " -e " + quoted(c.makesNew);
    EXPECT_EQ(korv(args, &out), c.status) << c.makesNew << "\n" << out;
    const bool dropped = out.find("the changes of the drawing " + c2.string() + " were not saved") != std::string::npos;
    EXPECT_EQ(dropped, c.status != 0) << c.makesNew << "\n" << out;
    EXPECT_EQ(readAll(m_dir / "out.dxf").find("MARKER") != std::string::npos, c.status == 0) << c.makesNew;
    EXPECT_EQ(readAll(c2), before);
  }
}

// Piped commands answer what the commands ask from their next lines: a file name where FILEDIA 1
// would open a dialog nobody can answer (SAVEAS, QSAVE of a new drawing, OPEN), QUIT's question
// about unsaved changes (Yes saves, No drops them, Cancel goes on). A run that ends with a
// drawing's changes unsaved names it on standard error, and fails when a save of it did not
// happen.
TEST_F(KorvProgram, PipedCommandsAnswerFileNamesAndQuitsQuestion) {
  const std::string marker = std::string(kAddMarker) + "\n";
  struct Case {
    const char* what;
    bool opensD;  // the run opens d.dxf (else a new drawing)
    std::string lines;
    int status;
    const char* written;  // the file that must hold the marker afterwards ("" none)
    const char* says;     // what the run must print
  } cases[] = {
      {"SAVEAS of a new drawing", false, marker + "SAVEAS\n\nout.dxf\nQUIT\n", 0, "out.dxf", "Saved "},
      {"QSAVE of a new drawing", false, marker + "QSAVE\n\nq.dxf\n", 0, "q.dxf", "Save drawing as"},
      {"QUIT, Yes", true, marker + "QUIT\nY\n", 0, "d.dxf", "Save changes to "},
      {"QUIT, No", true, marker + "QUIT\nN\n", 0, "", "the changes of the drawing "},
      {"the end of the input", true, marker, 0, "", "the changes of the drawing "},
      {"QUIT, Cancel, then Yes with a file", false, marker + "QUIT\nC\n(princ \"still here\")\nQUIT\nY\nc.dxf\n", 0,
       "c.dxf", "still here"},
      {"a save that did not happen", false, marker + "SAVEAS\n\n", 1, "", "(its save did not happen)"},
      {"OPEN", false, "OPEN\nd.dxf\n(princ (strcat \"now \" (getvar \"DWGNAME\")))\n", 0, "", "now d.dxf"},
  };
  for (const Case& c : cases) {
    fs::path d = drawing("d.dxf");
    const std::string before = readAll(d);
    for (const char* f : {"out.dxf", "q.dxf", "c.dxf"}) fs::remove(m_dir / f);
    std::string out;
    EXPECT_EQ(korvPiped(c.lines, c.opensD ? "d.dxf" : "", &out), c.status) << c.what << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    if (*c.written) {
      EXPECT_NE(readAll(m_dir / c.written).find("MARKER"), std::string::npos) << c.what << "\n" << out;
    }
    if (std::string(c.written) != "d.dxf") {
      EXPECT_EQ(readAll(d), before) << c.what;
    }
    EXPECT_EQ(out.find("Unknown command"), std::string::npos) << c.what << "\n" << out;
  }
}

// A piped QSAVE over the drawing's file that another program wrote since it was opened has
// nobody to ask whether to write over it: it is refused with the reason, their file stays and
// the drawing stays modified (so the run, whose changes were dropped, fails).
TEST_F(KorvProgram, APipedSaveOverAFileAnotherProgramChangedIsRefused) {
  drawing("d.dxf");
  const std::string theirs = "(progn (setq f (open \"d.dxf\" \"w\")) (write-line \"0\" f) (write-line \"EOF\" f) (close f))\n";
  std::string out;
  EXPECT_EQ(korvPiped(std::string(kAddMarker) + "\n" + theirs +
                          "QSAVE\n(princ (strcat \"DBMOD=\" (itoa (getvar \"DBMOD\"))))\nQUIT\nN\n",
                      "d.dxf", &out),
            1)
      << out;
  EXPECT_NE(out.find("d.dxf was changed by another program since it was opened or last saved: not written over"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("The drawing was not saved."), std::string::npos) << out;
  EXPECT_NE(out.find("DBMOD=1"), std::string::npos) << out;
  EXPECT_EQ(readAll(m_dir / "d.dxf"), "0\nEOF\n");
}

// Piped lines read as the reader reads them: a block comment in an expression ends with its
// "|;", so that the commands after it run. A script function run as a command by name that fails
// ends the run with status 1, as its call as an expression does; the lines after it still run.
TEST_F(KorvProgram, PipedLinesReadCommentsAndFailingScriptCommandsFailTheRun) {
  const std::string count = "(princ (list \"drawn\" (if (ssget \"X\") (sslength (ssget \"X\")) 0)))\n";
  struct Case {
    const char* what;
    std::string lines;
    int status;
    const char* says;
  } cases[] = {
      {"a block comment", "(princ ;| note |; \"ok\")\nLINE\n0,0\n1,1\n\n" + count, 0, "(drawn 1)"},
      {"a block comment over lines", "(princ ;| ( \" ;\n still |; \"ok\")\nLINE\n0,0\n1,1\n\n" + count, 0, "(drawn 1)"},
      {"a failing script command", "(defun c:fails () (car 1))\nfails\nLINE\n0,0\n1,1\n\n" + count, 1, "(drawn 1)"},
      {"its call", "(defun c:fails () (car 1))\n(c:fails)\n" + count, 1, "(drawn 0)"},
      {"a script command that works", "(defun c:works () (princ))\nworks\n" + count, 0, "(drawn 0)"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(korvPiped(c.lines, "", &out), c.status) << c.what << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(out.find("an expression or a script command failed") != std::string::npos, c.status != 0)
        << c.what << "\n" << out;
  }
}

// A value nested too deep to print is reported at the top level; the run goes on.
TEST_F(KorvProgram, ADeepValueIsReportedNotFatal) {
  std::string out;
  EXPECT_EQ(korv("-e '(setq d nil) (repeat 300000 (setq d (list d))) d' -e '(princ \"alive\")'", &out), 1) << out;
  EXPECT_NE(out.find("; error: stack overflow"), std::string::npos) << out;
  EXPECT_NE(out.find("alive"), std::string::npos) << out;
}

// ---------------------------------------------------------------- at a terminal

// korv on a pseudo-terminal: what it prints, what the user types.
class Terminal {
 public:
  Terminal(const fs::path& dir, const std::vector<std::string>& args) {
    m_pid = ::forkpty(&m_master, nullptr, nullptr, nullptr);
    if (m_pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("HOME", dir.c_str(), 1);
      ::setenv("KORV_CONFIG_DIR", (dir / "cfg").c_str(), 1);
      ::setenv("TERM", "dumb", 1);
      std::string korv = std::string(KORV_BIN_DIR) + "/korv";
      std::vector<char*> argv = {korv.data()};
      std::vector<std::string> copies = args;
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(korv.c_str(), argv.data());
      ::_exit(127);
    }
  }
  ~Terminal() {
    if (m_pid > 0 && !m_done) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
    if (m_master >= 0) ::close(m_master);
  }
  bool started() const { return m_pid > 0; }
  void type(const std::string& keys) {
    ssize_t n = ::write(m_master, keys.data(), keys.size());
    (void)n;
  }
  // Waits until what korv printed since the last wait holds the text; false after 20 seconds.
  bool waitFor(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      size_t at = m_seen.find(text, m_from);
      if (at != std::string::npos) {
        m_from = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
  }
  // The exit status once korv has ended (reading what is left), -1 when it does not end.
  int status() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      pid_t r = ::waitpid(m_pid, &st, WNOHANG);
      if (r == m_pid) {
        m_done = true;
        while (readSome(100)) {
        }
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      readSome(100);
    }
    return -1;
  }
  const std::string& seen() const { return m_seen; }

 private:
  bool readSome(int ms) {
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n <= 0) return false;
    m_seen.append(buf, static_cast<size_t>(n));
    return true;
  }
  pid_t m_pid = -1;
  int m_master = -1;
  bool m_done = false;
  std::string m_seen;
  size_t m_from = 0;
};

// At the terminal Escape and Ctrl-C stop a runaway expression and the prompt comes back with the
// drawing intact; a failed expression is the user's business; typed coordinates keep their
// place; QUIT asks about each drawing whose changes would be lost: Cancel goes back to the
// prompt, Yes saves it; the run that saved its work ends well.
TEST_F(KorvProgram, TheTerminalStopsRunawayExpressionsAndAsksBeforeDroppingWork) {
  fs::path d = drawing("d.dxf");
  Terminal t(m_dir, {"--no-modules", "d.dxf"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("(setq i 0)\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  for (const char* stop : {"\x1b", "\x03"}) {
    // What the loop prints first is not what was typed: the echo of the line does not count.
    t.type("(progn (princ (strcat \"loo\" \"ping\")) (while T (setq i (1+ i))))\r");
    ASSERT_TRUE(t.waitFor("looping")) << t.seen();
    t.type(stop);
    EXPECT_TRUE(t.waitFor("; error: function cancelled")) << int(stop[0]) << t.seen();
    ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  }
  t.type("(car 1)\r");
  ASSERT_TRUE(t.waitFor("; error: bad argument type")) << t.seen();
  t.type(std::string(kAddMarker) + "\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  // Coordinates typed at the keyboard keep their place over the running snaps (OSNAPCOORD 2):
  // a point on the drawing's outline (0,0 to 80,0) is not taken to the outline's end.
  for (const char* step : {"COPY", "L", "", "0,0", "5,0"}) {
    t.type(std::string(step) + "\r");
    if (!*step) {
      ASSERT_TRUE(t.waitFor("Specify base point: ")) << t.seen();
    }
  }
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("(princ (cdr (assoc 10 (entget (entlast)))))\r");
  EXPECT_TRUE(t.waitFor("(5.0 0.0 0.0)")) << t.seen();
  t.type("_.NEW\r");
  ASSERT_TRUE(t.waitFor("template")) << t.seen();
  t.type(".\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("QUIT\r");
  ASSERT_TRUE(t.waitFor("Save changes to " + d.string() + "? [Yes/No/Cancel] <Yes>: ")) << t.seen();
  t.type("C\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("QUIT\r");
  ASSERT_TRUE(t.waitFor("Save changes to " + d.string())) << t.seen();
  t.type("Y\r");
  EXPECT_EQ(t.status(), 0) << t.seen();
  EXPECT_NE(t.seen().find("Saved " + d.string() + "."), std::string::npos) << t.seen();
  EXPECT_NE(readAll(d).find("MARKER"), std::string::npos);
}

// At the terminal a file name nobody can choose in a dialog is asked on the command line
// (SAVEAS: the format, then the file); Escape cancels a prompt as Ctrl-C does, without taking the
// key typed after it, while the keys' own sequences (an arrow) still reach the line editor; LINE
// keeps the segments drawn before the cancel.
TEST_F(KorvProgram, TheTerminalAsksForFileNamesAndEscapeCancelsAPrompt) {
  Terminal t(m_dir, {"--no-modules"});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  for (const char* step : {"LINE", "0,0", "10,0", "10,10"}) t.type(std::string(step) + "\r");
  ASSERT_TRUE(t.waitFor("[Close/Undo]: ")) << t.seen();
  t.type("\x1b");
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.seen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("(princ (list \"kept\" (cdr (assoc 11 (entget (entlast))))))\r");
  EXPECT_TRUE(t.waitFor("(kept (10.0 10.0 0.0))")) << t.seen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  // Escape, then a key a moment later: the key is the next line's.
  t.type("\x1b");
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.seen();
  ::usleep(300 * 1000);
  t.type("(princ \"after escape\")\r");
  EXPECT_TRUE(t.waitFor("after escape\"after escape\"")) << t.seen();
  // The Up arrow's sequence takes the last line again. It is typed at the prompt: an Escape that
  // comes while a command still runs stops it, so a key sequence typed ahead would cancel. The
  // line editor draws its prompt from the line's start once it has the keys.
  ASSERT_TRUE(t.waitFor("\rCommand: ")) << t.seen();
  t.type("\x1b[A\r");
  EXPECT_TRUE(t.waitFor("after escape\"after escape\"")) << t.seen();
  ASSERT_TRUE(t.waitFor("\rCommand: ")) << t.seen();
  t.type("SAVEAS\r");
  ASSERT_TRUE(t.waitFor("Enter file format")) << t.seen();
  t.type("\r");
  ASSERT_TRUE(t.waitFor("Save drawing as")) << t.seen();
  t.type("typed.dxf\r");
  EXPECT_TRUE(t.waitFor("Saved " + (m_dir / "typed.dxf").string() + ".")) << t.seen();
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("QUIT\r");
  EXPECT_EQ(t.status(), 0) << t.seen();
  EXPECT_NE(readAll(m_dir / "typed.dxf").find("LINE"), std::string::npos);
}

// One Ctrl-C at a dialog shown at the terminal cancels that dialog and nothing else: the loop of
// field definitions that opened it asks again, and the command line takes no cancel of its own.
TEST_F(KorvProgram, OneCtrlCAtATextDialogCancelsTheDialogAlone) {
  Terminal t(m_dir, {});
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("(mvlformel \"n\")\r");
  const std::string prompt = "Formula fields [New/Edit/Results/End] <New>: ";
  ASSERT_TRUE(t.waitFor(prompt)) << t.seen();
  t.type("\r");
  ASSERT_TRUE(t.waitFor("Dialog step: ")) << t.seen();
  const size_t cancelled = t.seen().size();
  t.type("\x03");
  ASSERT_TRUE(t.waitFor("*Cancel*")) << t.seen();
  ASSERT_TRUE(t.waitFor(prompt)) << t.seen();
  t.type("End\r");
  ASSERT_TRUE(t.waitFor("Command: ")) << t.seen();
  t.type("(princ \"after\")\r");
  ASSERT_TRUE(t.waitFor("after\"after\"")) << t.seen();
  t.type("QUIT\r");
  EXPECT_EQ(t.status(), 0) << t.seen();
  const std::string after = t.seen().substr(cancelled);
  EXPECT_EQ(after.find("*Cancel*"), after.rfind("*Cancel*")) << after;
  EXPECT_EQ(after.find("-2"), std::string::npos) << after;
}

}  // namespace
