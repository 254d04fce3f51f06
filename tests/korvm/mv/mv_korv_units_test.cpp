// The units service that follows the drawing's MEASUREMENT, its notices of system-variable
// changes, and system variables set for the lifetime of an object.
#include <gtest/gtest.h>

#include <vector>

#include "../../support/editor_fixture.h"
#include "../../support/host_vars.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_system.h"

namespace {

using korvtest::shortVar;

// Reduces the log to its notice numbers, oldest first, so a test can compare a whole sequence with
// one literal. Reading does not empty the log; a test that needs a fresh sequence clears it
// itself.
std::vector<int> notices() {
  std::vector<int> out;
  for (const MvSysNotice& n : MvSystem::sysDispLog()) out.push_back(n.notice);
  return out;
}

class AutoUnitsTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    units = mvNewAutoUnits();
    // A fatal failure here skips the test body, but TearDown still runs, with units null.
    ASSERT_NE(units, nullptr);
    MvSystem::setUnits(units);
    // Drops whatever setting up logged, so each test counts only its own notices.
    MvSystem::clearSysDispLog();
  }
  void TearDown() override {
    // Unregistered before the delete, so MvSystem never holds a pointer to a deleted object.
    MvSystem::setUnits(nullptr);
    delete units;
    MvSystem::clearSysDispLog();
    EditorTest::TearDown();
  }
  // Owned by the fixture unless a test gives it up and sets it to null, which makes the delete in
  // TearDown a no-op.
  MvAutoUnits* units = nullptr;
};

}  // namespace

TEST_F(AutoUnitsTest, MeasurementChoosesTheUnitSystemOnChangeAndOnActivation) {
  korvtest::setShortVar("MEASUREMENT", 0);
  EXPECT_EQ(units->unitsSystem(), 2);
  MvString unit;
  units->userUnit("length", unit);
  EXPECT_EQ(unit, "in");
  korvtest::setShortVar("MEASUREMENT", 1);
  EXPECT_EQ(units->unitsSystem(), 1);

  // A document about to be activated whose MEASUREMENT is 0: unit system 2.
  korvtest::setShortVar("MEASUREMENT", 0);
  // Puts the units at odds with MEASUREMENT, so the 2 expected below can only come from handling
  // notice 61.
  units->setUnitsSystem(1);
  MvVariant data(MvVariant::kList, MvVariant::kSystemFlag);
  MvSystem::sysDisp(61, &data);
  EXPECT_EQ(units->unitsSystem(), 2);
  // Other notices and other variables leave it.
  units->setUnitsSystem(1);
  // With system 1 set and MEASUREMENT still 0, rereading the variable on either call would turn
  // the result into 2.
  MvSystem::sysDisp(62, &data);
  units->sysVarChanged("filedia");
  EXPECT_EQ(units->unitsSystem(), 1);
}

TEST_F(AutoUnitsTest, NoticesBracketEveryChangeButOfOsmodeAndModemacro) {
  korvtest::setShortVar("OSMODE", 5);
  EXPECT_TRUE(notices().empty());
  korvtest::setShortVar("FILEDIA", 0);
  // 10 comes before the change and 11 after it.
  EXPECT_EQ(notices(), (std::vector<int>{10, 11}));
  MvSystem::clearSysDispLog();
  // A change the host could not store.
  kvedEditor()->notify([](KvEditorReactor* r) {
    r->sysVarWillChange("CLAYER");
    // The false turns the closing notice into 12 instead of 11; the failed OSMODE change on the
    // next line still adds nothing.
    r->sysVarChanged("CLAYER", false);
    r->sysVarChanged("OSMODE", false);
  });
  EXPECT_EQ(notices(), (std::vector<int>{10, 12}));
  // The names are compared as the host gives them, upper case.
  MvSystem::clearSysDispLog();
  // Lower case misses the exemption, so 10 is logged.
  kvedEditor()->notify([](KvEditorReactor* r) { r->sysVarWillChange("osmode"); });
  EXPECT_EQ(notices(), (std::vector<int>{10}));
}

TEST_F(AutoUnitsTest, ReleaseDeletesOnlyForTheBridgeModule) {
  // A refused release returns 1 and leaves the object alive, which the following calls rely on.
  EXPECT_EQ(units->release(nullptr), 1);
  EXPECT_EQ(units->release("other"), 1);
  MvSystem::setUnits(nullptr);
  EXPECT_EQ(units->release("MV_KORV"), 0);
  // The successful release has already deleted the object; without this TearDown would delete it
  // again.
  units = nullptr;
  // Its reactor went with it: changes reach nobody any more.
  korvtest::setShortVar("FILEDIA", 0);
}

TEST(StdUnits, ConversionsAndUnitSystems) {
  MvStdUnits u('.', 0);
  double v = 0;
  EXPECT_EQ(u.convert(1, "in", "mm", v), 0);
  EXPECT_DOUBLE_EQ(v, 25.4);
  EXPECT_EQ(u.convert(180, "deg", "RAD", v), 0);
  EXPECT_NEAR(v, 3.141592653589793, 1e-12);
  // 3 answers both units of different dimensions and, on the next line, an unknown unit.
  EXPECT_EQ(u.convert(1, "mm", "deg", v), 3);
  EXPECT_EQ(u.convert(1, "parsec", "mm", v), 3);
  EXPECT_EQ(u.setUnitsSystem(3), 3);
  EXPECT_EQ(u.setUnitsSystem(2), 0);
  // In system 2 a length passes through unchanged until the user unit becomes ft; then 2 gives 2 *
  // 12 = 24.
  EXPECT_EQ(u.userToSys("length", 2, v), 0);
  EXPECT_DOUBLE_EQ(v, 2);
  EXPECT_EQ(u.setUserUnit("length", "ft"), 0);
  EXPECT_EQ(u.userToSys("length", 2, v), 0);
  EXPECT_DOUBLE_EQ(v, 24);
  EXPECT_EQ(u.setUserUnit("length", "deg"), 3);
  MvString next;
  EXPECT_EQ(u.nextUnit("m", next), 0);
  EXPECT_EQ(next, "in");
  // ft ends its list, so there is no next unit and the result is 1.
  EXPECT_EQ(u.nextUnit("ft", next), 1);
  EXPECT_TRUE(u.isFirstOfAUnit("rad"));
  EXPECT_EQ(u.dimensionIndex("ANGLE"), 1);
  EXPECT_EQ(u.setPrecision(9), 3);
}

class SysVarTest : public EditorTest {};

TEST_F(SysVarTest, RestoresOnceAtResetOrDestruction) {
  korvtest::setShortVar("FILEDIA", 1);
  {
    // The lower-case name still reaches FILEDIA, and leaving the block restores the 1 set above.
    MvKorvSysVar v("filedia", MvVariant(static_cast<int32_t>(0), MvVariant::kSystemFlag));
    EXPECT_EQ(shortVar("FILEDIA"), 0);
    EXPECT_EQ(v.type(), MvKorvSysVar::kShort);
  }
  EXPECT_EQ(shortVar("FILEDIA"), 1);

  MvKorvSysVar v("filedia", MvVariant(static_cast<int32_t>(0)));
  EXPECT_EQ(v.reset(), 0);
  EXPECT_EQ(shortVar("FILEDIA"), 1);
  korvtest::setShortVar("FILEDIA", 0);
  EXPECT_EQ(v.reset(), 1);  // restored once: later changes stay
  EXPECT_EQ(shortVar("FILEDIA"), 0);
}

TEST_F(SysVarTest, EmptyValuesUnknownVariablesAndTexts) {
  korvtest::setShortVar("OSMODE", 7);
  {
    // Built without a value, the object only reads the variable, which stays 7.
    MvKorvSysVar v("osmode");
    EXPECT_EQ(v.value().asLong(), 7);
    EXPECT_EQ(v.setValue(MvVariant()), 3);
  }
  EXPECT_EQ(shortVar("OSMODE"), 7);

  // An unknown name does not fail construction; it leaves an empty old value, type kNone and
  // nothing for reset to restore.
  MvKorvSysVar unknown("NOSUCHVAR", MvVariant(1.0));
  EXPECT_TRUE(unknown.oldValue().isEmpty());
  EXPECT_EQ(unknown.type(), MvKorvSysVar::kNone);
  EXPECT_EQ(unknown.reset(), 1);

  MvKorvSysVar layer("clayer");
  EXPECT_EQ(layer.type(), MvKorvSysVar::kText);
  EXPECT_EQ(layer.oldValue().asString(), "0");
  EXPECT_EQ(layer.setValue(MvVariant("OTHER")), 1);

  MvKorvSysVar real("dimscale");
  EXPECT_EQ(real.type(), MvKorvSysVar::kReal);
  // Assignment yields the object itself, so the value read back is the one just set.
  EXPECT_EQ((real = MvVariant(2.5)).value().asReal(), 2.5);
}
