/*
 * Builds compiled message files with the writer, saves them under a temporary path and reads them
 * back through the xmf calls, comparing the texts returned and the errors reported. The reader
 * holds one open file and a byte order between calls, so the fixture closes and resets both after
 * a test. Errors come in through the callback given to xmf_open and gather in g_errors, which
 * tests clear before a case that counts them. The refusal and flush tests change single bytes at
 * offsets that the writer hands back with the file.
 */
#include "korvm/base/xmf_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "apps/korv/xmx/xmf_writer.h"
#include "tests/support/numbered.h"

namespace fs = std::filesystem;

namespace {

// Global because the handler gets the text alone, with no argument that could lead back to the
// fixture.
std::vector<std::string> g_errors;
void collect(const char* text) { g_errors.push_back(text); }

class XmfReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run side by side from overwriting each other's
    // file.
    m_path = (fs::temp_directory_path() / ("korv_xmf_" + std::to_string(::getpid()) + ".xmx")).string();
    g_errors.clear();
  }
  void TearDown() override {
    xmf_close();
    // The byte order is set apart from opening a file, so an order left by one test would carry
    // over into the next.
    xmf_set_byte_order(0);
    fs::remove(m_path);
  }
  void save(const std::vector<uint8_t>& bytes) {
    std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                  static_cast<std::streamsize>(bytes.size()));
  }
  int32_t open(const xmfwrite::Layout& l) {
    save(xmfwrite::write(l).bytes);
    return xmf_open(m_path.c_str(), collect);
  }
  std::string message(int m, int n) {
    // A length the reader did not set would stay -5, turn into a huge size and make the string
    // constructor throw, so a forgotten length cannot pass unnoticed.
    int length = -5;
    const char* text = xmf_get_message(m, n, &length);
    return text ? std::string(text, static_cast<size_t>(length)) : "<null>";
  }
  // Two modules: 25 scrambled and plain messages, and a 16-bit one.
  static xmfwrite::Layout layout() {
    xmfwrite::Layout l;
    l.modules.resize(2);
    // The first member runs 1, 4, 7 for n = 1, 2, 3 and then again, so that neighbouring messages
    // of one block are stored differently.
    for (int n = 1; n <= 25; ++n) l.modules[0].push_back({n % 3 == 0 ? 7 : n % 3 == 1 ? 1 : 4, "text " + std::to_string(n), {}});
    l.modules[1].push_back({9, "", u"\u00e4b"});
    return l;
  }
  std::string m_path;
};

TEST_F(XmfReaderTest, ReturnsEveryMessageUnscrambledOnce) {
  ASSERT_NE(open(layout()), -1);
  // The second pass reads blocks that may still be in memory; a text unscrambled again there would
  // come out garbled.
  for (int pass = 0; pass < 2; ++pass)
    for (int n = 1; n <= 25; ++n) EXPECT_EQ(message(0, n), "text " + std::to_string(n)) << n;
  int length = 0;
  const char16_t* wide = reinterpret_cast<const char16_t*>(xmf_get_message(1, 1, &length));
  // The length counts 16-bit units, not bytes: two for this text.
  EXPECT_EQ(length, 2);
  EXPECT_EQ(std::u16string(wide, 2), u"\u00e4b");
  // Number 0 gives null and -1 an empty text, both without an error; numbers from -2 down are
  // reported.
  EXPECT_EQ(xmf_get_message(0, 0, nullptr), nullptr);
  EXPECT_STREQ(xmf_get_message(0, -1, nullptr), "");
  EXPECT_TRUE(g_errors.empty());
}

TEST_F(XmfReaderTest, HighByteFirstNumbers) {
  xmfwrite::Layout l = layout();
  l.highFirst = true;
  l.modules.pop_back();  // 16-bit texts of a block swap its record heads as well
  xmf_set_byte_order(1);
  ASSERT_NE(open(l), -1);
  // At ten messages a block, 25 lies in the third block and 3 in the first, so a swapped block
  // entry other than the first is used too.
  EXPECT_EQ(message(0, 25), "text 25");
  EXPECT_EQ(message(0, 3), "text 3");
  // The same file read low byte first does not hold together.
  xmf_close();
  xmf_set_byte_order(2);
  EXPECT_EQ(xmf_open(m_path.c_str(), collect), -1);
}

TEST_F(XmfReaderTest, ErrorsOfMessagesGoToTheHandler) {
  ASSERT_NE(open(layout()), -1);
  struct Case {
    int module, number;
    const char* error;
  };
  // Each case is the nearest value outside what is accepted: module 0 has messages 1 to 25, and
  // the module ids are 0 and 1.
  const Case cases[] = {
      {0, 26, "XMFLIB : 7 Invalid message number 0:26"},
      {0, -2, "XMFLIB : 7 Invalid message number 0:-2"},
      {-1, 1, "XMFLIB :18 Invalid module id -1"},
      {2, 1, "XMFLIB :18 Invalid module id 2"},
  };
  for (const Case& c : cases) {
    g_errors.clear();
    EXPECT_STREQ(xmf_get_message(c.module, c.number, nullptr), "");
    // Comparing the whole vector also fails when an error is reported twice.
    EXPECT_EQ(g_errors, std::vector<std::string>{c.error});
  }
  // The handler stays in place after closing, so the error of a call without a file still arrives
  // here.
  xmf_close();
  g_errors.clear();
  EXPECT_STREQ(xmf_get_message(0, 1, nullptr), "");
  EXPECT_EQ(g_errors, std::vector<std::string>{"XMFLIB :16 Not able to retrieve message 0:1. Initialization failure."});
}

TEST_F(XmfReaderTest, FilesThatDoNotHoldTogetherAreRefused) {
  const xmfwrite::Written good = xmfwrite::write(layout());
  auto set32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto set16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    // A positive number is asked of module 0, and -1 stands for message 1 of module 1, the 16-bit
    // one. A null error means that the message must still be read correctly.
    int message;  // 0: the open fails
    const char* error;
  };
  // The header values are 32 bits wide, so h + 8 * 4 is value 8 counted from 0. The 16-bit format
  // word sits just before them.
  const size_t h = good.headerValues;
  // Damage to the trailer or header must stop the open, while damage to a block entry or record
  // shows when a message needs it. The two record cases spoil the first record of block 0 and ask
  // for message 2, which lies behind it. The last case sets a flag in the block entry that must
  // not keep the block from being read.
  const std::vector<Case> cases = {
      {"trailer length 0", [&](auto& b) { set32(b, good.trailer, 0); }, 0, "XMFLIB : 4 Not a regular"},
      {"trailer length past the file", [&](auto& b) { set32(b, good.trailer, 1u << 30); }, 0, "XMFLIB : 4 Not a"},
      {"signature", [&](auto& b) { b[good.trailer + 4] ^= 1; }, 0, "XMFLIB : 4 Not a regular"},
      {"format word 2", [&](auto& b) { set16(b, h - 2, 2); }, 0, "XMFLIB :15 Incorrect XMX"},
      {"no messages per block", [&](auto& b) { set32(b, h + 8 * 4, 0); }, 0, "XMFLIB :15 Incorrect XMX"},
      {"modules past the file", [&](auto& b) { set32(b, h + 6 * 4, 0x10000000); }, 0, "XMFLIB :15 Incorrect"},
      {"blocks past the file", [&](auto& b) { set32(b, h + 9 * 4, 0xFFFFFFFF); }, 0, "XMFLIB :15 Incorrect"},
      {"character table past the file", [&](auto& b) { set32(b, h + 1 * 4, 0xFFFFFF00); }, 0, "XMFLIB :15"},
      {"block offset past the file", [&](auto& b) { set32(b, good.blockTable + 4, 0x7FFFFFF0); }, 1, "XMFLIB :15"},
      {"block shorter than a head", [&](auto& b) { set16(b, good.blockTable + 2, 4); }, 1, "XMFLIB :15"},
      {"first block past the table", [&](auto& b) { set32(b, good.moduleTable + 2, 1000); }, 1, "XMFLIB :15"},
      {"record length below 8", [&](auto& b) { b[good.blockStarts[0] + 4] = 3; }, 2, "XMFLIB :15"},
      {"record past the block", [&](auto& b) { b[good.blockStarts[0] + 3] = 0x7F; }, 2, "XMFLIB :15"},
      {"odd 16-bit record", [&](auto& b) { b[good.blockStarts[3] + 4] = 9; }, -1, "XMFLIB :15"},
      {"loaded flag in the file", [&](auto& b) { b[good.blockTable] |= 0x04; }, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Spoiling a fresh copy keeps the damage of one case out of the next.
    std::vector<uint8_t> bytes = good.bytes;
    c.spoil(bytes);
    save(bytes);
    g_errors.clear();
    int32_t check = xmf_open(m_path.c_str(), collect);
    if (c.message == 0) {
      EXPECT_EQ(check, -1);
    } else {
      ASSERT_NE(check, -1);
      int module = c.message < 0 ? 1 : 0;
      int number = c.message < 0 ? 1 : c.message;
      const char* text = xmf_get_message(module, number, nullptr);
      if (c.error) EXPECT_STREQ(text, "");
      else EXPECT_STREQ(text, ("text " + std::to_string(number)).c_str());
    }
    if (c.error) {
      // Asserted rather than expected, since the next line reads element 0.
      ASSERT_EQ(g_errors.size(), 1u);
      // Searching backwards from position 0 can match only at the start, so the result 0 means
      // that the error begins with the wanted text.
      EXPECT_EQ(g_errors[0].rfind(c.error, 0), 0u) << g_errors[0];
    } else {
      EXPECT_TRUE(g_errors.empty());
    }
    // Also runs after a refused open, so closing has to work with no file open.
    xmf_close();
  }
  g_errors.clear();
  EXPECT_EQ(xmf_open((m_path + ".missing").c_str(), collect), -1);
  EXPECT_EQ(g_errors.size(), 1u);
  EXPECT_EQ(g_errors[0].rfind("XMFLIB : 1 Can't open compiled message file '", 0), 0u);
}

TEST_F(XmfReaderTest, MemoryLimitFlushesAllButKeptBlocks) {
  // Message 25 of a module whose first block is 3, ten messages a block: block entry 5.
  xmfwrite::Layout l;
  l.modules.resize(2);
  // Blocks over 4 KB: what follows a block's first head is read from the file, not from the
  // read window, so changes to the file show.
  const std::string pad(400, '.');
  // Thirty messages fill blocks 0 to 2, which makes 3 the first block of module 1. Ten records of
  // 8 + 404 bytes come to 4120, just over 4 KB.
  for (int n = 1; n <= 30; ++n) l.modules[0].push_back({1, korvtest::numbered("a", n).append(pad), {}});
  for (int n = 10; n <= 39; ++n) l.modules[1].push_back({1, korvtest::numbered("b", n).append(pad), {}});
  l.limit = 1;     // every load flushes first
  l.keep = {0};    // but block 0 stays
  xmfwrite::Written w = xmfwrite::write(l);
  save(w.bytes);
  ASSERT_NE(xmf_open(m_path.c_str(), collect), -1);
  auto start = [&](int m, int n) { return message(m, n).substr(0, 3); };
  // Message 25 has index 24: block 3 + 24 / 10 = 5, record 24 % 10 = 4. The module's texts start
  // at b10, so it reads b34.
  EXPECT_EQ(start(1, 25), "b34");
  EXPECT_EQ(start(0, 1), "a1.");
  // Change both blocks in the file: a flushed block is read again, the kept one is not.
  std::vector<uint8_t> changed = w.bytes;
  changed[w.blockStarts[0] + 8] ^= 'a' ^ 'x';
  // Skips four records of an 8-byte head and 404 bytes of text, then the head of the fifth and its
  // letter b, to reach the digit 3.
  changed[w.blockStarts[5] + 4 * (8 + 404) + 8 + 1] ^= '3' ^ '7';  // "b34" -> "b74"
  {
    // Opening for both reading and writing keeps the file instead of emptying it, and the reader
    // still has it open. The inner scope closes the stream, so the new bytes are written out
    // before the next message is read.
    std::fstream f(m_path, std::ios::in | std::ios::out | std::ios::binary);
    f.write(reinterpret_cast<const char*>(changed.data()), static_cast<std::streamsize>(changed.size()));
  }
  EXPECT_EQ(start(0, 12), "a12");  // loads block 1: flushes every unkept block
  EXPECT_EQ(start(0, 1), "a1.");
  EXPECT_EQ(start(1, 25), "b74");
  EXPECT_TRUE(g_errors.empty());
}

// Errors that a sound reader meets only when the file or the memory fails it (short reads of a
// file that changes under it, no memory) are formatted as every other.
TEST_F(XmfReaderTest, ErrorTextsReachTheHandler) {
  // Opened just to install the handler; the errors below are raised directly.
  ASSERT_NE(open(layout()), -1);
  xmf_error(2, "f.xmx");
  xmf_error(3, "f.xmx");
  xmf_error(6, 1, 2);
  xmf_error(9, 3, 4, 1, 2);
  xmf_error(10, 1, 2);
  xmf_error(11);
  xmf_error(12);
  xmf_error(13);
  // The byte count is passed as a long, unlike the int numbers of the other errors.
  xmf_error(14, 1024L);
  xmf_error(17);
  // A number without a text of its own is still reported, under that number.
  xmf_error(99);
  EXPECT_EQ(g_errors, (std::vector<std::string>{
                          "XMFLIB : 2 Error loading ctype definitions from compiled message file 'f.xmx'",
                          "XMFLIB : 3 Error loading alphabetic mode from compiled message file 'f.xmx'",
                          "XMFLIB : 6 Error loading message 1:2 from compiled message file.",
                          "XMFLIB : 9 Token count (3) does not match specified element count 4\nMessage 1:2",
                          "XMFLIB :10 Error loading header of message 1:2 from compiled messge file.",
                          "XMFLIB :11 Error reading compiled message file header.",
                          "XMFLIB :12 Error reading file index table.",
                          "XMFLIB :13 Error reading message offset table.",
                          "XMFLIB :14 Error getting 1024 bytes of memory.",
                          "XMFLIB :17 Unknown platform type. Can't initialize the byteswapping function.",
                          "XMFLIB :99 Unknown error type.",
                      }));
}

TEST_F(XmfReaderTest, DefaultHandlerPrintsAndReturns) {
  // With a null handler nothing reaches g_errors, so only the return values can be checked, here
  // and for a message asked after the failed open.
  EXPECT_EQ(xmf_open((m_path + ".missing").c_str(), nullptr), -1);
  EXPECT_STREQ(xmf_get_message(0, 1, nullptr), "");
}

}  // namespace
