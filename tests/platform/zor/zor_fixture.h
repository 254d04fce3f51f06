// A headless host with one document for the toolkit's tests: answers queued as typed, a few
// entities to select, everything printed captured.
#pragma once

#include <string>
#include <vector>

#include "tests/support/editor_fixture.h"
#include "korvane/db/kvdb.h"
#include "zor/zor_service.h"

class ZorTest : public EditorTest {
 protected:
  // "" Enter, "^C" a cancel, anything else typed text.
  void queue(const std::vector<const char*>& answers) {
    for (const char* a : answers) {
      std::string s = a;
      if (s.empty()) kvedInputQueueEnter();
      else if (s == "^C") kvedInputQueueCancel();
      else kvedInputQueueString(a);
    }
  }
  void move(double x, double y) {
    double p[3] = {x, y, 0};
    kvedInputQueueMove(p);
  }
  void point(double x, double y) {
    double p[3] = {x, y, 0};
    kvedInputQueuePoint(p);
  }
  // A line; answers its name.
  void line(kds_name out, double x1, double y1, double x2, double y2) {
    double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 10, a, 11, b, 0));
    ASSERT_EQ(kvdbEntMakeX(l.get(), out), RTNORM);
  }
};
