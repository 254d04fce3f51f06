// The title-block module's stand-in in C++ tests (the test program defines
// KORV_TEST_TITLE_MODULE, the module's file): loaded through the host's module linker for a
// test, so that its title service is registered, and unloaded after it with the late-bound calls
// resolved into it forgotten. Title blocks are made by the stand-in's rule: a frame that an
// object of owner "MVL" and type "SDF" holds, and an object of type "TIT" that holds the frame.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/rx/kvrx.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"
#include "tests/support/mvl_objects.h"
#include "tests/support/sibling_modules.h"

namespace korvtest {

class TitleModule {
 public:
  TitleModule() : m_loaded(kvrxDynamicLinker()->loadModule(KORV_TEST_TITLE_MODULE, true)) {}
  ~TitleModule() { unload(); }
  TitleModule(const TitleModule&) = delete;
  TitleModule& operator=(const TitleModule&) = delete;
  bool loaded() const { return m_loaded; }
  void unload() {
    if (m_loaded) kvrxDynamicLinker()->unloadModule(KORV_TEST_TITLE_MODULE, false);
    m_loaded = false;
    SiblingModules::forgetBindings();
  }

 private:
  bool m_loaded;
};

// A closed polyline through the corners (x0, y0) and (x1, y1) of the working drawing.
inline EntityName titleRectangle(double x0, double y0, double x1, double y1) {
  const double p[4][3] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  KvRbChain list(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 4, 70, 1, 10, p[0], 10, p[1], 10, p[2], 10, p[3], RTNONE));
  EntityName n{0, 0};
  EXPECT_EQ(kvdbEntMakeX(list.get(), n.data()), RTNORM);
  return n;
}

// A complex object of owner "MVL" and the type with the members; its entity.
inline EntityName titleObject(const std::vector<EntityName>& members, const char* type) {
  std::vector<const int64_t*> names;
  for (const EntityName& m : members) names.push_back(m.data());
  return mvlObject(names, type);
}

struct TitleBlock {
  EntityName frame;
  EntityName title;  // the title block's object
};

// A title block whose frame is the rectangle (x0, y0)-(x1, y1).
inline TitleBlock makeTitleBlock(double x0, double y0, double x1, double y1) {
  TitleBlock t;
  t.frame = titleRectangle(x0, y0, x1, y1);
  titleObject({t.frame}, "SDF");
  t.title = titleObject({t.frame}, "TIT");
  return t;
}

}  // namespace korvtest
