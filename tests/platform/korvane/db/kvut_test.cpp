/*
 * Checks the kvut helpers: result lists built from variadic code/value pairs and copied, plane
 * geometry on points, and formatted output to the host.
 */
#include "korvane/db/resbuf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

TEST(Kvut, BuildListFramesAndCopiesTexts) {
  double pt[3] = {1, 2, 3};
  char text[] = "abc";
  // RTDXF0 makes a node whose restype is 0, while the bare 0 at the end closes the arguments and
  // adds no node.
  KvRbChain rb(kvutBuildList(RTLB, RTSHORT, 7, RTSTR, text, RT3DPOINT, pt, RTLE, RTDXF0, "LINE", 8, "0", 0));
  ASSERT_NE(rb, nullptr);
  text[0] = 'x';  // the list holds its own copy
  int codes[] = {RTLB, RTSHORT, RTSTR, RT3DPOINT, RTLE, 0, 8};
  resbuf* p = rb.get();
  for (int c : codes) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->restype, c);
    p = p->next;
  }
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(rb->next->resval.i16, 7);
  EXPECT_STREQ(rb->next->next->resval.str, "abc");
  EXPECT_DOUBLE_EQ(rb->next->next->next->resval.point[2], 3);
  KvRbChain copy(kvutCopyChain(rb.get()));
  // Freeing the source first shows that the copy owns its strings.
  rb.reset();
  EXPECT_STREQ(copy->next->next->resval.str, "abc");
}

TEST(Kvut, BuildListRefusesUnknownCode) {
  EXPECT_EQ(kvutBuildList(5011, 0), nullptr);
}

TEST(Kvut, PolarAngleDistance) {
  double a[3] = {1, 1, 5}, r[3];
  kvutPolar(a, M_PI / 2, 2, r);
  EXPECT_NEAR(r[0], 1, 1e-12);
  EXPECT_NEAR(r[1], 3, 1e-12);
  EXPECT_EQ(r[2], 5);
  double b[3] = {0, 0, 0}, c[3] = {0, -1, 0};
  // Straight down comes back as 3π/2, not -π/2.
  EXPECT_NEAR(kvutAngle(b, c), 1.5 * M_PI, 1e-12);
  double d[3] = {3, 4, 0};
  EXPECT_DOUBLE_EQ(kvutDistance(b, d), 5);
}

#include "korvane/rx/host_output.h"

TEST(Kvut, PrintfReachesTheCommandLine) {
  KvHostOutputCapture out;
  kvutPrintf("\n%s=%d", "OSMODE", 33);
  // The leading newline is kept and none is added at the end.
  EXPECT_EQ(out.text(), "\nOSMODE=33");
}
