// Files from scripts: open, close, reading and writing lines and characters, the stream argument
// of the print functions, findfile, and the keyboard as the stream of read-line and read-char.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "tests/support/lisp_fixture.h"

namespace {

namespace fs = std::filesystem;

class Files : public LispTest {
 protected:
  void SetUp() override {
    LispTest::SetUp();
    dir_ = fs::temp_directory_path() / ("korv_files_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    kvedInputSetTerminal(0);
  }
  void TearDown() override {
    kvedInputClearQueue();
    std::error_code ec;
    fs::remove_all(dir_, ec);
    LispTest::TearDown();
  }
  // A path in the test's folder as a script string. Appended piece by piece: a literal + a string
  // inserts at the front of a temporary, a copy in which GCC 12 at -O3 sees an impossible size (a
  // false -Wstringop-overflow).
  std::string path(const char* name) const { return std::string("\"").append((dir_ / name).string()).append("\""); }
  std::string read(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const char* name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }
  fs::path dir_;
};

TEST_F(Files, WrittenAndReadBack) {
  eval("(setq f (open " + path("a.txt") + " \"w\"))");
  EXPECT_EQ(eval("(type f)"), "FILE");
  EXPECT_EQ(eval("f"), "<File: " + path("a.txt") + ">");
  EXPECT_EQ(eval("(write-line \"gr\xC3\xBC\xC3\x9F" "e\" f)"), "\"gr\xC3\xBC\xC3\x9F" "e\"");
  EXPECT_EQ(eval("(write-char 65 f)"), "65");
  EXPECT_EQ(eval("(write-char 8364 f)"), "8364");  // UTF-8 in the file
  eval("(write-char 10 f) (prin1 \"q\" f) (princ \" p\" f) (print 7 f)");
  EXPECT_EQ(eval("(close f)"), "nil");
  EXPECT_EQ(eval("f"), "<File: " + path("a.txt") + " closed>");
  EXPECT_EQ(read("a.txt"), "gr\xC3\xBC\xC3\x9F" "e\nA\xE2\x82\xAC\n\"q\" p\n7 ");

  // Appending keeps what is there; "A" is as good as "a".
  eval("(setq f (open " + path("a.txt") + " \"A\")) (write-line \"more\" f) (close f)");
  EXPECT_EQ(read("a.txt"), "gr\xC3\xBC\xC3\x9F" "e\nA\xE2\x82\xAC\n\"q\" p\n7 more\n");

  eval("(setq f (open " + path("a.txt") + " \"r\"))");
  EXPECT_EQ(eval("(list (read-line f) (read-char f) (read-char f) (read-char f) (read-line f))"),
            "(\"gr\xC3\xBC\xC3\x9F" "e\" 65 8364 10 \"\\\"q\\\" p\")");
  EXPECT_EQ(eval("(list (read-line f) (read-line f) (read-char f))"), "(\"7 more\" nil nil)");
  eval("(close f)");
  // "w" starts the file anew.
  eval("(close (open " + path("a.txt") + " \"w\"))");
  EXPECT_EQ(read("a.txt"), "");
}

// Lines end in "\n" or "\r\n"; a last line without an end and a very long line come back whole;
// bytes that are no UTF-8 are read as Windows-1252.
TEST_F(Files, LinesFromFilesWrittenElsewhere) {
  std::string longLine(5000, 'x');
  write("b.txt", "one\r\ntwo\n\n" + longLine + "\nabc");
  eval("(setq f (open " + path("b.txt") + " \"r\"))");
  EXPECT_EQ(eval("(list (read-line f) (read-line f) (read-line f) (strlen (read-line f)) (read-line f) (read-line f))"),
            "(\"one\" \"two\" \"\" 5000 \"abc\" nil)");
  eval("(close f)");
  write("c.txt", "\xE9t\xE9\r\nz\xC3");
  eval("(setq f (open " + path("c.txt") + " \"r\"))");
  EXPECT_EQ(eval("(read-line f)"), "\"\xC3\xA9t\xC3\xA9\"");
  EXPECT_EQ(eval("(list (read-char f) (read-char f) (read-char f))"), "(122 195 nil)");
  eval("(close f)");
  write("d.txt", "a\r\nb\rc");
  eval("(setq f (open " + path("d.txt") + " \"r\"))");
  EXPECT_EQ(eval("(list (read-char f) (read-char f) (read-char f) (read-char f) (read-char f) (read-char f))"),
            "(97 10 98 13 99 nil)");
  eval("(close f)");
}

TEST_F(Files, OpeningThatFailsAnswersNil) {
  EXPECT_EQ(eval("(open " + path("missing.txt") + " \"r\")"), "nil");
  EXPECT_EQ(eval("(open \"\" \"w\")"), "nil");
  EXPECT_EQ(eval("(open " + path("") + " \"w\")"), "nil");  // the folder itself
  EXPECT_EQ(eval("(open " + path("") + " \"r\")"), "nil");
  EXPECT_EQ(eval("(open " + path("no/such/folder.txt") + " \"a\")"), "nil");
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// Wrong values, closed files and a file used the wrong way are the script's errors; nothing
// crashes and the environment goes on.
TEST_F(Files, BadHandlesAreErrors) {
  write("e.txt", "x\n");
  eval("(setq r (open " + path("e.txt") + " \"r\") w (open " + path("w.txt") + " \"w\"))"
       "(setq c (open " + path("c.txt") + " \"w\")) (close c)");
  const std::pair<std::string, std::string> cases[] = {
      {"(open " + path("e.txt") + " \"rw\")", "bad argument value: open mode: \"rw\""},
      {"(open " + path("e.txt") + " \"x\")", "bad argument value: open mode: \"x\""},
      {"(open 1 \"r\")", "bad argument type: stringp: 1"},
      {"(read-line 5)", "bad argument type: streamp: 5"},
      {"(read-char \"f\")", "bad argument type: streamp: \"f\""},
      {"(write-line \"a\" 'f)", "bad argument type: streamp: F"},
      {"(close nil)", "bad argument type: streamp: nil"},
      {"(close c)", "bad argument type: streamp: <File: " + path("c.txt") + " closed>"},
      {"(read-line c)", "bad argument type: streamp: <File: " + path("c.txt") + " closed>"},
      {"(princ 1 c)", "bad argument type: streamp: <File: " + path("c.txt") + " closed>"},
      {"(write-line \"a\" r)", "bad argument value: file not open for writing: <File: " + path("e.txt") + ">"},
      {"(read-line w)", "bad argument value: file not open for reading: <File: " + path("w.txt") + ">"},
      {"(write-line 1 w)", "bad argument type: stringp: 1"},
      {"(write-char 0 w)", "bad argument value: write-char code: 0"},
      {"(write-char 55296 w)", "bad argument value: write-char code: 55296"},
      {"(write-char \"a\" w)", "bad argument type: fixnump: \"a\""},
      {"(command \"_.LINE\" r)", "bad argument type: lselsetp: <File: " + path("e.txt") + ">"},
  };
  for (const auto& [expr, message] : cases) {
    std::string out;
    bool ok = true;
    eval(expr, &out, &ok);
    EXPECT_FALSE(ok) << expr;
    EXPECT_EQ(out, "; error: " + message + "\n") << expr;
  }
  EXPECT_EQ(eval("(read-line r)"), "\"x\"");
  EXPECT_EQ(eval("(list (close r) (close w))"), "(nil nil)");
}

// A file dropped without close is closed with its last reference, and files left open are
// closed when the process ends; both keep what was written.
TEST_F(Files, FilesAreClosedWithoutClose) {
  eval("(write-line \"kept\" (open " + path("f.txt") + " \"w\"))");
  EXPECT_EQ(read("f.txt"), "kept\n");
  std::string script = "(setq f (open " + path("g.txt") + " \"w\")) (write-line \"at exit\" f)";
  EXPECT_EXIT(
      {
        eval(script);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("g.txt"), "at exit\n");
}

// Without a file, read-line and read-char read what is typed; read-char hands out one character
// of the line at a time and 10 at its end.
TEST_F(Files, TheKeyboardIsTheStreamWithoutAFile) {
  kvedInputQueueString("ab\xC3\xA9");
  kvedInputQueueString("whole line");
  EXPECT_EQ(eval("(list (read-char) (read-char) (read-char) (read-char) (read-line))"),
            "(97 98 233 10 \"whole line\")");
  kvedInputQueueString("xy");
  EXPECT_EQ(eval("(list (read-char) (read-line))"), "(120 \"y\")");
  kvedInputQueueCancel();
  std::string out;
  eval("(read-line)", &out);
  EXPECT_EQ(out, "; error: function cancelled\n");
  std::string printed;
  eval("(write-line \"shown\") (write-char 33)", &printed);
  EXPECT_EQ(printed, "shown\n!");
}

TEST_F(Files, FindFile) {
  write("h.txt", "");
  EXPECT_EQ(eval("(findfile " + path("h.txt") + ")"), path("h.txt"));
  EXPECT_EQ(eval("(findfile " + path("none.txt") + ")"), "nil");
  EXPECT_EQ(eval("(findfile \"\")"), "nil");
  EXPECT_EQ(eval("(findfile " + path("") + ")"), "nil");  // a folder is no file
}

}  // namespace
