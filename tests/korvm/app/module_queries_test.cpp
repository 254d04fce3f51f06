// Module queries and the preload list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host_fixture.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/app/module_queries.h"
#include "win/kvwin_modules.h"

namespace {

using ModuleQueries = MainModuleTest;

// A resource library (the kind of library the stand-ins load without code) at path.
void writeLibrary(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("KORV-RESOURCES 1\n1\tone\n", f);
  fclose(f);
}

}  // namespace

TEST_F(ModuleQueries, LoadedModulesIgnoreLetterCase) {
  load();
  struct Case {
    const char* name;
    int16_t loaded;
  } cases[] = {{"korvm", 1}, {"KORVM", 1}, {"KoRvM", 1}, {"korv", 0}, {"divored", 0}, {"", 0}};
  for (const Case& c : cases) {
    int16_t out = -1;
    EXPECT_EQ(mvl_ladrl(c.name, &out), 1) << c.name;
    EXPECT_EQ(out, c.loaded) << c.name;
  }
  int16_t out = -1;
  EXPECT_EQ(mvl_mcisr(&out), 1);
  EXPECT_EQ(out, 0);
  // The main module is loaded, but the host knows no part-reference command.
  EXPECT_EQ(mvl_knisr(&out), 1);
  EXPECT_EQ(out, 0);
}

TEST_F(ModuleQueries, PartReferenceCommandIsAskedForOncePerLoad) {
  load();
  ASSERT_TRUE(kvedRegCmds()->addCommand("PARTTEST", "KnPartRef", "KnPartRef", 0, [] {}));
  int16_t out = 0;
  EXPECT_EQ(mvl_knisr(&out), 1);
  EXPECT_EQ(out, 1);
  kvedRegCmds()->removeGroup("PARTTEST");
  EXPECT_EQ(mvl_knisr(&out), 1);
  EXPECT_EQ(out, 1);  // the answer of the first call stands
}

TEST_F(ModuleQueries, PreloadedTwiceLoadsOnceAndIsReleasedOnce) {
  load();
  char folder[] = "/tmp/korv_prldXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string base = folder;
  std::string path = base + "/prldlib.dll";
  writeLibrary(path);

  EXPECT_EQ(mvl_prld_detach(path.c_str()), 1);  // exists, never attached: nothing changes
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
  EXPECT_EQ(mvl_prld_attach(path.c_str()), 1);
  EXPECT_EQ(mvl_prld_attach(path.c_str()), 1);
  EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);
  EXPECT_EQ(mvl_prld_detach(path.c_str()), 1);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);  // one release was enough

  // A missing library: the message, nothing held.
  output.clear();
  std::string missing = base + "/missing.dll";
  EXPECT_EQ(mvl_prld_attach(missing.c_str()), 0);
  EXPECT_EQ(mvl_prld_detach(missing.c_str()), 0);
  EXPECT_NE(output.text().find("\"" + missing + "\"."), std::string::npos) << output.text();

  // A bare name is looked for in the framework's SYS folder first; component stop releases it.
  ASSERT_EQ(mkdir((base + "/SYS").c_str(), 0755), 0);
  writeLibrary(base + "/SYS/syslib.dll");
  ASSERT_EQ(mvl_cfgset(nullptr, "mvl@paths@mavrenpath", (base + "/").c_str()), 1);
  EXPECT_EQ(mvl_prld_attach("syslib.dll"), 1);
  EXPECT_NE(GetModuleHandleA((base + "/SYS/syslib.dll").c_str()), nullptr);
  mvl_prld_release_all();
  EXPECT_EQ(GetModuleHandleA((base + "/SYS/syslib.dll").c_str()), nullptr);

  remove(path.c_str());
  remove((base + "/SYS/syslib.dll").c_str());
  rmdir((base + "/SYS").c_str());
  rmdir(folder);
}
