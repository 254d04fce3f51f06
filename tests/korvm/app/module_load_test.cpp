// The main module loaded the way the host loads it: its script functions are defined in each
// drawing, run when called and disappear when the module goes; the host program runs them too.
#include <cstdio>
#include <string>

#include "host_fixture.h"
#include "korvane/ed/kved_script.h"
#include "korvane/rx/kvrx.h"

namespace {

// Calls a script function with no arguments; the result's type code, or 0 when the call failed.
int resultTypeOf(const char* name) {
  resbuf fn{};
  fn.restype = RTSTR;
  fn.resval.str = const_cast<char*>(name);
  resbuf* result = nullptr;
  int type = kvedInvoke(&fn, &result) == RTNORM && result ? result->restype : 0;
  kvutRelRb(result);
  return type;
}

using ModuleLoad = HostTest;

}  // namespace

TEST_F(ModuleLoad, ScriptFunctionsFollowTheModuleAndTheDrawings) {
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule(KORV_LIB_DIR "/korvm.kvx", true)) << output.text();
  EXPECT_EQ(resultTypeOf("mvlssadd"), RTPICKS);
  EXPECT_EQ(resultTypeOf("mvlssdelall"), 0);  // a missing argument is an error
  KvApDocument* second = kvDocManagerPtr()->newDocument();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(resultTypeOf("mvlssadd"), RTPICKS);  // defined in the new drawing as well
  kvrxDynamicLinker()->unloadAll();
  EXPECT_EQ(resultTypeOf("mvlssadd"), 0);
}

namespace {

// Runs the host program with the arguments; its exit status and everything it printed.
int runKorv(const std::string& args, std::string* out) {
  std::string cmd = std::string(KORV_BIN_DIR) + "/korv " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out->append(buf, n);
  return pclose(p);
}

}  // namespace

TEST(HostProgram, RunsScriptFunctionsOfTheModule) {
  struct Case { const char* args; bool ok; const char* printed; } cases[] = {
      {"-e \"(princ (type (mvlssadd)))\"", true, "PICKSET"},
      {"-e \"(setq s (mvlssadd))\" -e \"(princ (mvlsssetnodel s))\" -e \"(princ (mvlssdelall 0))\"", true, "TT\nnilnil"},
      {"-e \"(mvlssdelall)\"", false, "MVLSSDELALL"},
  };
  for (const Case& k : cases) {
    std::string out;
    int status = runKorv(k.args, &out);
    EXPECT_EQ(status == 0, k.ok) << k.args << "\n" << out;
    EXPECT_NE(out.find(k.printed), std::string::npos) << k.args << "\n" << out;
  }
}
