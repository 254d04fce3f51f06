// The stand-in of the sibling utility module: a host module that registers itself with the
// framework's module loader while it is loaded, so that its functions resolve by key and name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"
#include "siblings/knvutil15/knvutil15.h"
#include "siblings/sibling_keep.h"

// Loading is what registers the module, so the loader is asked for its key before the load, after
// it and after the unload. The answers must be 0, 1 and 0, which also requires that no earlier
// test in the same process left the module loaded.
TEST(KnvUtil15, RegistersWhileLoadedAndAnswersTheSpace) {
  kvedInputSetTerminal(0);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 0);
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("knvutil15", true));
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 1);
  void* cell = nullptr;
  // The returned pointer only tells whether the name was found; the address to call arrives in
  // cell.
  ASSERT_NE(loader->resolveFunction("KNVUTIL15", "knvutil_pmspace", &cell), nullptr);
  auto pmspace = reinterpret_cast<int32_t (*)(int32_t)>(cell);
  // Argument 0 asks without switching, while 1 or 2 switches and returns the new space. The order
  // of the calls matters: 0 gives 1 at first, 2 switches to 2, the next 0 shows that the switch
  // lasted, and 1 switches back.
  EXPECT_EQ(pmspace(0), 1);
  EXPECT_EQ(pmspace(2), 2);
  EXPECT_EQ(pmspace(0), 2);
  EXPECT_EQ(pmspace(1), 1);
  ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("knvutil15", true));
  EXPECT_EQ(loader->isModuleLoaded("KNVUTIL15"), 0);
  kvDocManagerPtr()->closeAll();
}

namespace {

// F is a function type that the caller spells out. The cast checks nothing, so it must match the
// function's real signature. A name that isn't found gives null, and a pointer obtained here must
// not be called after the module is unloaded.
template <class F>
F* resolve(const char* name) {
  void* cell = nullptr;
  return mv_load_GetMWLObject()->resolveFunction("KNVUTIL15", name, &cell) ? reinterpret_cast<F*>(cell) : nullptr;
}

}  // namespace

TEST(KnvUtil15, ScaleTextsAndTheDraftingStandardService) {
  kvedInputSetTerminal(0);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  ASSERT_TRUE(kvrxDynamicLinker()->loadModule("knvutil15", true));
  auto* pmscreal = resolve<int32_t(char*, double*)>("knvutil_pmscreal");
  auto* pmscunru = resolve<int32_t(double, double*, char**)>("knvutil_pmscunru");
  ASSERT_NE(pmscreal, nullptr);
  ASSERT_NE(pmscunru, nullptr);
  struct Text {
    const char* text;
    double factor;  // 0: not a scale text, the factor stays
  };
  // The factor is the right number divided by the left: "2:1" gives 1 / 2 = 0.5. Refused are a
  // zero on either side, a negative number, trailing characters, a missing colon, and inf or nan.
  for (const Text& t : {Text{"1:2", 2}, Text{"2:1", 0.5}, Text{"1:2.5", 2.5}, Text{"1:1", 1}, Text{"", 0},
                        Text{"1:0", 0}, Text{"0:1", 0}, Text{"-1:2", 0}, Text{"1:2x", 0}, Text{"12", 0},
                        Text{"1:inf", 0}, Text{"1:nan", 0}}) {
    // pmscreal takes a writable char*, so it gets a copy and not the literal.
    std::string copy = t.text;
    // No row expects 7, so finding it afterwards proves that a refused text left the factor alone.
    double factor = 7;
    EXPECT_EQ(pmscreal(copy.data(), &factor), t.factor != 0 ? 1 : 0) << t.text;
    EXPECT_EQ(factor, t.factor != 0 ? t.factor : 7) << t.text;
  }
  struct Dim {
    double dimscale;
    const char* text;  // null: refused
  };
  for (const Dim& d : {Dim{2, "1:2"}, Dim{0.5, "2:1"}, Dim{1, "1:1"}, Dim{0, nullptr}, Dim{-2, nullptr},
                       Dim{std::nan(""), nullptr}}) {
    double factor = 7;
    char* text = nullptr;
    EXPECT_EQ(pmscunru(d.dimscale, &factor, &text), d.text ? 1 : 0) << d.dimscale;
    if (d.text) {
      EXPECT_STREQ(text, d.text);
      EXPECT_EQ(factor, d.dimscale);
      // The text must read back as the same scale: 0.5 is written as "2:1", which pmscreal turns
      // into 0.5 again.
      double back = 0;
      EXPECT_EQ(pmscreal(text, &back), 1);
      EXPECT_DOUBLE_EQ(back, d.dimscale);
    }
    mvl_free(text);
  }

  auto* svcOf = resolve<void*()>("mvlCfgSvc");
  ASSERT_NE(svcOf, nullptr);
  auto* svc = static_cast<KnvUtilCfgService*>(svcOf());
  ASSERT_NE(svc, nullptr);
  // These null answers hold only while no standard or scale has been set, so they are checked
  // before the setters below.
  EXPECT_EQ(svc->standardName(), nullptr);
  EXPECT_EQ(svc->drawingScale(), nullptr);
  EXPECT_EQ(svc->standardDatabase(), nullptr);
  EXPECT_EQ(svc->configurationTree("MVL"), nullptr);
  resolve<void(const char*)>("knvutil_test_set_standard")("ansi");
  EXPECT_STREQ(svc->standardName(), "ansi");
  EXPECT_EQ(svc->setValue("scale", "1:5"), 1);
  EXPECT_STREQ(svc->drawingScale(), "1:5");
  EXPECT_EQ(svc->setValue(nullptr, "x"), 0);
  EXPECT_EQ(resolve<int(const char*)>("knvutil_test_set_standard_drawing")("/nowhere.dxf"), 0);
  ASSERT_TRUE(kvrxDynamicLinker()->unloadModule("knvutil15", true));
  kvDocManagerPtr()->closeAll();
}

// What a sibling keeps of a drawing stays between commands, and goes when a command starts or
// ends or the drawing changes.
TEST(SiblingKeep, KeptUntilACommandOrAChangeOfTheDrawing) {
  kvedInputSetTerminal(0);
  ASSERT_NE(kvDocManagerPtr()->newDocument(), nullptr);
  KvSiblingKeep<int> kept;
  EXPECT_EQ(kept.keep(1), nullptr);  // not started: nothing is kept
  kept.start();
  ASSERT_NE(kept.keep(7), nullptr);
  ASSERT_NE(kept.find(), nullptr);
  EXPECT_EQ(*kept.find(), 7);
  // One whole command both starts and ends, so this shows that the value goes, not at which of the
  // two moments.
  ASSERT_EQ(kvedCommand(RTSTR, "_.REDRAW", RTNONE), RTNORM);
  EXPECT_EQ(kept.find(), nullptr);
  // Dropping a value doesn't end the keeping: a new one is accepted without another start().
  ASSERT_NE(kept.keep(8), nullptr);
  EXPECT_EQ(*kept.find(), 8);
  const double from[3] = {0, 0, 0}, to[3] = {1, 1, 0};
  KvRbChain line(kvutBuildList(RTDXF0, "LINE", 10, from, 11, to, RTNONE));
  // The line is added directly, with no command run, so the drop that follows comes from the
  // change of the drawing.
  ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  EXPECT_EQ(kept.find(), nullptr);
  // A fresh value is needed here; otherwise find() would already be null and stop() would prove
  // nothing.
  ASSERT_NE(kept.keep(9), nullptr);
  kept.stop();
  EXPECT_EQ(kept.find(), nullptr);
  kvDocManagerPtr()->closeAll();
}
