// Reading configuration values from a script leaves the service's properties as they were,
// whatever way the read ends.
#include <string>

#include "host_fixture.h"
#include "korvane/lisp/kvlisp.h"
#include "mavren/cfg/mvl_cfg.h"

using ConfigFunctions = MainModuleTest;

TEST_F(ConfigFunctions, ReadKeepsTheServicePropertiesOnEveryPath) {
  load();
  const char* const reads[] = {
      "(mvlcfgget)",                        // no path: an error
      "(mvlcfgget \"mvl@nosuch\" \"x\")",   // does not resolve: nil
      "(mvlcfgget \"mvl@oswiz@UseFilter\")",  // a key
      "(mvlcfgget \"mvl@oswiz\")",          // a section
      "(mvlcfgget 1.5)",                    // no component at all
  };
  const uint16_t before = mvl_cfgproperties(0, 0);
  for (uint16_t props : {uint16_t{0x0}, uint16_t{0x2}, uint16_t{0x7}, uint16_t{0x5}}) {
    mvl_cfgproperties(props, 0xFFFF);
    for (const char* read : reads) {
      doc->lispEnv()->evaluate(read);
      EXPECT_EQ(mvl_cfgproperties(0, 0), props) << read;
    }
  }
  mvl_cfgproperties(before, 0xFFFF);
}
