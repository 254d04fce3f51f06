// Help: file names per key and kind, the destination's size, the host's help with the debugging
// box, and the application object's cached names.
#include <string>

#include "host_fixture.h"
#include "korvane/ed/dialog_log.h"
#include "korvm/app/app_object.h"
#include "korvm/app/help.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace {

// The destination starts as "unchanged", so a call that writes nothing shows up as that text and
// not as an empty name. `size` is the limit the function is told, not the real 600 bytes, so a
// test can ask for a short destination; it must stay at or below 600.
std::string helpFile(const char* key, int kind, int find = 0, size_t size = 32) {
  char dst[600] = "unchanged";
  EXPECT_EQ(mvl_helpfile(dst, size, key, kind, find), dst);
  return dst;
}

using Help = MainModuleTest;

}  // namespace

// Product keys match in either letter case, and a null key counts as one. For them kinds 1 and 4
// give "korvm.hlp", while 2, 3 and 5 give the ".chm" name. Other keys keep their own name: kind 2
// turns "other.hlp" into "other.chm", kind 0 leaves "other.HLP" alone, and "knx" shows that a key
// is not matched by its beginning.
TEST(HelpFile, NamesPerKeyAndKind) {
  struct Case {
    const char* key;
    int kind;
    const char* name;
  } cases[] = {
      {"kn.hlp", 1, "korvm.hlp"},         {"kn", 2, "RURERI_8_0.chm"},     {"kn", 0, "RURERI_8_0"},
      {"KN", 1, "korvm.hlp"},             {"kn", 4, "korvm.hlp"},           {"kn", 3, "RURERI_8_0.chm"},
      {"kn", 5, "RURERI_8_0.chm"},        {nullptr, 0, "RURERI_8_0"},       {"none", 1, "korvm.hlp"},
      {"mvl", 0, "RURERI_8_0"},           {"MVF", 1, "korvm.hlp"},          {"m3v", 2, "RURERI_8_0.chm"},
      {"mv3", 0, "RURERI_8_0"},           {"rtvxr", 1, "korvm.hlp"},        {"kn.chm", 0, "RURERI_8_0.chm"},
      {"other.chm", 0, "other.chm"},      {"other", 0, "other"},            {"other", 2, "other.chm"},
      {"other.hlp", 2, "other.chm"},      {"other.HLP", 0, "other.HLP"},    {"knx", 1, "knx.hlp"},
  };
  // A null char pointer must not be streamed into the failure message, hence the "(null)" text.
  for (const Case& c : cases)
    EXPECT_EQ(helpFile(c.key, c.kind), c.name) << (c.key ? c.key : "(null)") << " kind " << c.kind;
}

// The size includes the terminating zero: "RURERI_8_0.chm" has 14 characters, so 15 bytes hold it
// and 14 do not. A name that does not fit leaves an empty text, never a cut one.
TEST(HelpFile, NameThatDoesNotFitIsRefused) {
  EXPECT_EQ(helpFile("RURERI_8_0", 2, 0, 15), "RURERI_8_0.chm");  // just fits
  EXPECT_EQ(helpFile("kn", 2, 0, 14), "");
  EXPECT_EQ(helpFile("a-help-key-of-more-than-thirty-two-characters", 0), "");
  // One byte has room for the terminator alone; starting from 'x' proves that it was written.
  char one[1] = {'x'};
  mvl_helpfile(one, 1, "kn", 0, 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(mvl_helpfile(nullptr, 32, "kn", 0, 0), nullptr);
}

TEST_F(Help, SearchTakesWinHelpAndTheFoundPath) {
  load();
  // Kind 0 with the search is a WinHelp file, named after the product key's mapping.
  EXPECT_EQ(helpFile("kn", 0, 1), "RURERI_8_0.hlp");
  std::string path = std::string(KORV_LIB_DIR) + "/zz_help_case.CHM";
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // Found in the modules' folder although the letter case differs.
  EXPECT_EQ(helpFile("zz_help_case", 2, 1, 600), path);
  EXPECT_EQ(helpFile("zz_help_case", 2, 1, 20), "");  // the found path does not fit
  // The checks above are EXPECTs, so a failure there still gets here and leaves no stray file in
  // the modules' folder.
  remove(path.c_str());
}

TEST_F(Help, OpensTheHostsHelpAndTheDebuggingBoxCanStopIt) {
  load();
  kvedDialogLogClear();
  kvwinResetDialogs();
  EXPECT_EQ(mvl_help("MyDialog", nullptr), 1);
  EXPECT_EQ(mvl_help_formod("Topic", "other.chm"), 1);
  // The old flags are put back before the checks, since a failing ASSERT leaves the test at once
  // and would keep the debugging bit set.
  unsigned int info = mvl_get_prog_info();
  mvl_set_prog_info(info | 0x100);
  // The answer has to be queued first, because the box opens inside the next call. Cancelling
  // still returns 1; only the missing "Stopped" entry in the log tells that no help was opened.
  kvwinQueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(mvl_help_formod("Stopped", "kn"), 1);
  kvwinQueueMessageBoxAnswer(IDOK);
  EXPECT_EQ(mvl_help_formod("Shown", "kn"), 1);
  mvl_set_prog_info(info);
  EXPECT_EQ(kvwinMessageBoxTranscript(),
            "[HELP DEBUG] File:\tRURERI_8_0\nTopic:\tStopped\n[HELP DEBUG] File:\tRURERI_8_0\nTopic:\tShown\n");
  const auto& log = kvedDialogLog();
  ASSERT_EQ(log.size(), 3u);
  const char* expected[][2] = {{"RURERI_8_0", "MyDialog"}, {"other.chm", "Topic"}, {"RURERI_8_0", "Shown"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].kind, "HELP");
    EXPECT_EQ(log[i].text, expected[i][0]);
    ASSERT_EQ(log[i].tiles.size(), 2u);
    EXPECT_EQ(log[i].tiles[0].second, expected[i][1]);
    EXPECT_EQ(log[i].tiles[1].second, "0");
  }
}

TEST_F(Help, RegisteredCommandsGetTheProductHelpFile) {
  load();
  std::string out;
  auto* impl = static_cast<KvNvAppImplObj*>(mvl_app_get()->implementation);
  EXPECT_EQ(std::string(impl->helpFile(out, "KN", 5, 0)), "RURERI_8_0.chm");
  EXPECT_EQ(out, "RURERI_8_0.chm");
  // Only one size is passed below, so both buffers have the same length.
  char file[64] = "", topic[64] = "";
  ASSERT_EQ(kvedGetFunHelp("C:KNHELP", file, topic, sizeof file), RTNORM);
  EXPECT_STREQ(file, "RURERI_8_0.chm");
  EXPECT_STREQ(topic, "knhelp");
}
