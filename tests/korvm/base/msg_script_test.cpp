// c:mvlmsgmap as script code calls it, through the host program: the message service writes the
// maps of the module, each with its entries' texts on one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

TEST(MsgScriptTest, MessageMapsWrittenWithTheirTexts) {
  fs::path dir = fs::temp_directory_path() / ("korv_msgmap_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "cfg");
  std::ofstream(dir / "t.lsp") << "(c:mvlmsgmap)(princ \"\\nafter\")\n";
  std::string cmd = "cd '" + dir.string() + "' && KORV_CONFIG_DIR='" + (dir / "cfg").string() + "' '" +
                    KORV_BIN_DIR + "/korv' -s t.lsp 2>&1";
  std::string out;
  korvtest::runProgram(cmd, &out);
  fs::remove_all(dir);
  for (const char* expected : {"\nMessage maps of mvl:", "\n  mvlo2l (mvlmnubd):\n    35 \\nWriting %s.\n",
                               "\n  mvlbasl0 (mvlbasc2):", "\n    6 \\nSettings for Program Operation:\n",
                               "\n    22 ENABLED\n", "\nafter"})
    EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}
