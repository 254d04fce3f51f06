// The module's life-cycle trace on the debugger output and the build-revision stamps.
#include "korvm/app/module_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "kvme/kvme_build_monitor.h"
#include "tests/support/run_program.h"
#include "win/kvwin_system.h"

// The program runs as a child process, so its log covers one complete load and exit; the DETACH
// line is there only because the process has ended before the file is read.
TEST(ModuleTrace, LoadingAndUnloadingTheModuleWritesTwoLines) {
  char dir[] = "/tmp/korv_dbgtrace_XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string log = std::string(dir) + "/debugger.txt";
  std::string out;
  // KORV_BIN_DIR is a string literal macro joined to its neighbours by the compiler, and 2>&1 puts
  // the child's error output into out for the failure message.
  ASSERT_EQ(korvtest::runProgram("KORV_DEBUGGER_LOG=" + log + " " KORV_BIN_DIR "/korv -e \"(princ)\" 2>&1", &out), 0)
      << out;
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  const std::string path = std::filesystem::canonical(KORV_LIB_DIR "/korvm.kvx").string();
  const std::string got = text.str();
  // The path as the loader reports it need not be the canonical one.
  const std::string prefix = "\n***KnvDebug : ";
  // Both assertions must hold before substr cuts out the path: rfind with position 0 matches only
  // at the very start, and an end of npos would give a meaningless length.
  size_t end = got.find(" : CrtInit", prefix.size());
  ASSERT_EQ(got.rfind(prefix, 0), 0u) << got;
  ASSERT_NE(end, std::string::npos) << got;
  std::string reported = got.substr(prefix.size(), end - prefix.size());
  EXPECT_EQ(std::filesystem::canonical(reported).string(), path);
  // Comparing the whole text, not searching in it, also proves that nothing else was written.
  EXPECT_EQ(got, "\n***KnvDebug : " + reported + " : CrtInit : DLL_PROCESS_ATTACH\n" + "\n***KnvDebug : " + reported +
                     " : CrtInit : DLL_PROCESS_DETACH\n");
  std::filesystem::remove_all(dir);
}

// The order of the requests matters: 3, 7 and 1 hand back the existing object, 2 leaves none, 3
// and 5 then give null, and 1 makes one again.
TEST(ModuleTrace, InstanceRequestsAndASecondObject) {
  // The module's initialiser made the instance when this program started.
  DbgModTime* made = DbgModTime::instance(3);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(DbgModTime::instance(7), made);
  EXPECT_EQ(DbgModTime::instance(1), made);

  kvwinResetDialogs();
  {
    DbgModTimeImpl second;
    EXPECT_NE(kvwinDebugOutput().find(" : 1 instances of DbModTimeImpl\n"), std::string::npos) << kvwinDebugOutput();
    kvwinResetDialogs();
    second.dllMain(false);
    second.trace(nullptr);
    const std::string text = kvwinDebugOutput();
    EXPECT_NE(text.find(" : DllMain : DLL_PROCESS_DETACH\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 4), " : \n") << text;
  }

  EXPECT_EQ(DbgModTime::instance(2), nullptr);
  kvwinResetDialogs();
  EXPECT_EQ(DbgModTime::instance(3), nullptr);
  EXPECT_EQ(kvwinDebugOutput(), "");
  // The output was just seen to be empty, so the message checked next comes from this request
  // alone.
  EXPECT_EQ(DbgModTime::instance(5), nullptr);
  EXPECT_EQ(kvwinDebugOutput(), "DbgModTime::instance : initialization problem !");
  // Made again for the module's exit.
  EXPECT_NE(DbgModTime::instance(1), nullptr);
}

TEST(BuildRevisionStamps, EveryRowOfTheTableIsRegistered) {
  std::map<std::string, int> byRow;
  for (const BuildMonitor* stamp : BuildMonitor::stamps()) {
    EXPECT_TRUE(stamp->enabled());
    ++byRow[stamp->revision() + " " + kvmeGuidText(stamp->guid())];
  }
  const std::map<std::string, int> atLeast = {
      {"$Revision: 2 $ 092baeca-cde6-11d3-a65d-0060b0c335be", 2},
      {"$Revision: 5 $ f36cb8cb-b322-11d3-a650-0060b0c335be", 2},
      {"$Revision: 12 $ df263c8a-cde5-11d3-a65d-0060b0c335be", 2},
      {"$Revision: 14 $ 2ba38dec-cde6-11d3-a65d-0060b0c335be", 2},
      {"$Revision: 43 $ 45932f2e-b4bd-11d3-a651-0060b0c335be", 1},
      {"$Revision: 77 $ 04ec6f35-8f1a-11d4-867b-0010b5093c6d", 1},
  };
  // A row with no stamp is inserted here with count 0 and fails against its minimum, so the size
  // check below can only catch rows the table lacks.
  for (const auto& [row, count] : atLeast) EXPECT_GE(byRow[row], count) << row;
  EXPECT_EQ(byRow.size(), atLeast.size());
}
