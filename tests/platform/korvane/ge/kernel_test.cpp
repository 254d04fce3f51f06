// The geometry kernel's library: beside the host's library, and loaded only when something needs
// it. The runs are of the host program, with the loader saying which libraries it maps.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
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

// A spline of fit points without end tangents (as other programs write them) is fitted by the
// host: snapping near it and ZOOM Extents (a line reaches past it: no exact bound of the curve
// is needed) map no kernel. One with end tangents, or with one, still goes to the kernel's
// interpolation.
TEST(KernelLibrary, AFitPointSplineWithoutTangentsNeedsNoKernel) {
  const std::string dir = ::testing::TempDir();
  for (const char* tangents : {"", " '(12 1.0 0.0 0.0) '(13 0.0 1.0 0.0)", " '(12 1.0 0.0 0.0)"}) {
    const bool tangent = *tangents != 0;
    const std::string script = dir + "/fit" + std::to_string(std::strlen(tangents)) + ".lsp";
    {
      std::ofstream out(script);
      out << "(setq s (entmake (list '(0 . \"SPLINE\") '(70 . 8) '(71 . 3) '(74 . 5)"
          << tangents
          << " '(11 0.0 0.0 0.0) '(11 0.3 0.2 0.0) '(11 0.6 -0.1 0.0) '(11 0.9 0.0 0.0) '(11 1.5 0.7 0.0))))\n"
          << "(command \"_.LINE\" \"-10,5\" \"10,-10\" \"\")\n(command \"_.LINE\" \"0.31,0.19\" \"3,4\" \"\")\n"
          << "(command \"_.ZOOM\" \"_E\")\n"
          << "(princ (if s \"made\" \"none\"))\n";
    }
    const std::string log = librariesOf("--no-modules -s " + script);
    EXPECT_NE(log.find("made"), std::string::npos) << log;
    EXPECT_EQ(mapsKernel(log), tangent) << "tangents:" << tangents;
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
