// The geometry kernel's library: beside the host's library, and loaded only when something needs
// it. The runs are of the host program, with the loader saying which libraries it maps.
#include <gtest/gtest.h>

#include <string>

#include "korvane/ge/kvge_kernel.h"
#include "tests/support/run_program.h"

namespace {

// What the loader says of the libraries a run of korv maps (and what the run prints).
std::string librariesOf(const std::string& args) {
  std::string out;
  korvtest::runProgram("LD_DEBUG=files " + std::string(KORV_BIN_DIR) + "/korv " + args + " 2>&1", &out);
  return out;
}

bool mapsKernel(const std::string& log) {
  return log.find("libkvge_kernel.so") != std::string::npos || log.find("libTKernel") != std::string::npos;
}

}  // namespace

TEST(KernelLibrary, ARunThatNeedsNoGeometryKernelNeverMapsIt) {
  for (const char* modules : {"--no-modules", ""}) {
    const std::string log = librariesOf(std::string(modules) + " -e \"(command \\\"_.LINE\\\" \\\"0,0\\\" \\\"3,4\\\" \\\"\\\")\"");
    EXPECT_FALSE(mapsKernel(log)) << modules;
    EXPECT_NE(log.find("file="), std::string::npos) << "the loader said nothing: " << log.substr(0, 200);
  }
}

TEST(KernelLibrary, ARegionInADrawingLoadsTheKernelFromBesideTheHostsLibrary) {
  const std::string log = librariesOf("--no-modules " + std::string(KORV_TEST_DATA) +
                                      "/dxf/solid_region_line.dxf -e \"(princ (cdr (assoc 0 (entget (entnext)))))\"");
  EXPECT_NE(log.find("file=" + std::string(KORV_LIB_DIR) + "/libkvge_kernel.so"), std::string::npos) << log;
  EXPECT_NE(log.find("libTKernel"), std::string::npos);
  EXPECT_NE(log.find("3DSOLID"), std::string::npos);
}

TEST(KernelLibrary, AnEmptySolidNeedsNoKernelAndTheTableIsThisBuilds) {
  EXPECT_FALSE(kvgeKernelLoaded());
  {
    KvGeSolid empty, copy(empty), moved(std::move(copy));
    moved = empty;
    EXPECT_TRUE(empty.isEmpty());
  }
  EXPECT_FALSE(kvgeKernelLoaded());
  const KvGeKernel* kernel = kvgeKernel();
  ASSERT_NE(kernel, nullptr);
  EXPECT_TRUE(kvgeKernelLoaded());
  EXPECT_EQ(kernel->size, sizeof(KvGeKernel));
  EXPECT_EQ(kernel, kvgeKernel());  // loaded once
  KvGeRegion region;
  EXPECT_TRUE(region.isEmpty());
}
