// The module's selection: layer filters (locked layers, names with wildcard characters, the layer
// module's unlocking mode and tests), proxies, the current space and application data, what it
// sets for the time of the selection and gives back, the registry, the previous and pick-first
// sets; the members as names; anonymous blocks, block references in place of entities, and
// blocks renamed out of the way.
#include "korvm/base/selection.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "chain_test_util.h"
#include "korvane/db/kvdb.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/late_bound.h"
#include "korvm/input/selection_sets.h"
#include "kvme/kn2d_struct_service.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"
#include "tests/support/editor_fixture.h"
#include "tests/support/module_fixture.h"
#include "tests/support/struct_service.h"

namespace {

class Selection : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    // The reactor is a fixture member, so TearDown removes it before the components stop and the
    // fixture is destroyed.
    kvedEditor()->addReactor(&reactor);
  }
  void TearDown() override {
    kvedEditor()->removeReactor(&reactor);
    ModuleComponentsTest::TearDown();
  }

  static void layer(const char* name, int flags) {
    KvRbChain l(kvutBuildList(RTDXF0, "LAYER", 2, name, 70, flags, 62, 7, 6, "Continuous", 0));
    // Inside a helper a failing ASSERT returns from the helper only; the test goes on without the
    // layer.
    ASSERT_EQ(kvdbEntMake(l.get()), RTNORM) << name;
  }
  // A line on the layer (y apart from the others); its name.
  std::vector<int64_t> line(const char* layerName, int space = 0) {
    const double a[3] = {0, y, 0}, b[3] = {10, y, 0};
    y += 10;
    KvRbChain l(kvutBuildList(RTDXF0, "LINE", 8, layerName, 67, space, 10, a, 11, b, 0));
    kds_name name = {0, 0};
    // EXPECT is needed here, since ASSERT works only in functions returning void. The name is an
    // array, which cannot be returned, so its two halves travel in a vector.
    EXPECT_EQ(kvdbEntMakeX(l.get(), name), RTNORM) << layerName;
    return {name[0], name[1]};
  }
  static std::vector<std::string> layersOf(const kds_name ss) {
    std::vector<std::string> out;
    kds_name ent;
    // The loop needs no length: it ends at the first index for which the set has no member.
    for (int32_t i = 0; kvedSSName(ss, i, ent) == RTNORM; ++i) {
      KvRbChain l(kvdbEntGet(ent));
      for (const resbuf* rb = l.get(); rb; rb = rb->next)
        if (rb->restype == 8) out.push_back(rb->resval.str);
    }
    return out;
  }
  // The layers of an "_X" selection with the flags; empty when nothing was selected.
  std::vector<std::string> selectAll(int16_t flags, int* status = nullptr) {
    MvlSsgetRequest r;
    r.mode = "_X";
    r.flags = flags;
    int st = mvl_ssget(&r);
    if (status) *status = st;
    // Only this status comes with a set to read and free. Nothing found and an error both give an
    // empty vector, so a test that must tell them apart passes status.
    if (st != MVL_SSGET_SELECTED) return {};
    std::vector<std::string> layers = layersOf(r.result);
    mvl_ssfree(r.result);
    return layers;
  }
  static int registered() {
    int n = 0;
    for (MvlSSetEntry* e = *mvl_ss_registry_current(); e; e = e->next) ++n;
    return n;
  }
  static int16_t shortVar(const char* name) {
    resbuf rb{};
    kvedGetVar(name, &rb);
    return rb.resval.i16;
  }
  static std::string users1() {
    resbuf rb{};
    kvedGetVar("USERS1", &rb);
    std::string s = rb.resval.str ? rb.resval.str : "";
    // The text belongs to the caller and is freed once it has been copied; freeing null does
    // nothing.
    free(rb.resval.str);
    return s;
  }
  static void setShort(const char* name, int value) {
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = static_cast<int16_t>(value);
    ASSERT_EQ(kvedSetVar(name, &rb), RTNORM);
  }

  double y = 0;
  EventLog events;
  // Holds a reference to events, which must therefore stay declared before it: members are built
  // in the order of their declaration.
  RecordingEditorReactor reactor{events};
  KvHostOutputCapture output;
};

TEST_F(Selection, LockedLayersLeftOutAndNamesMatchOnlyThemselves) {
  // Each open layer's name, as a wildcard pattern, would match the locked layer beside it.
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"Part#1", "Part11"}, {"@x", "Yx"}, {"Web.A", "Web-A"}, {"~Hold", "Other"}, {"[AB]", "A"}, {"[B-D]", "C"}};
  // Read as a pattern, "#" stands for a digit, so "Part#1" would also take in the locked "Part11";
  // "[B-D]" would take in "C" in the same way. A filter that does not escape the names therefore
  // selects too much.
  for (const auto& [open, locked] : pairs) {
    layer(open, 0);
    layer(locked, 4);
    line(open);
    line(locked);
  }
  line("0");
  std::vector<std::string> open = {"0"};
  for (const auto& p : pairs) open.push_back(p.first);
  std::vector<std::string> got = selectAll(MVL_SSGET_UNAVAILABLE_LAYERS);
  // Both sides are sorted, because the order within the set is not under test.
  std::sort(got.begin(), got.end());
  std::sort(open.begin(), open.end());
  EXPECT_EQ(got, open);
  // Without the flag (the layer module's unlocking mode is off) every layer is taken.
  EXPECT_EQ(selectAll(MVL_SSGET_INTERACTIVE_LAYERS).size(), 2 * pairs.size() + 1);
}

TEST_F(Selection, EveryLayerLockedSelectsNothingAndRecordsNothing) {
  layer("Locked", 4);
  line("Locked");
  KvRbChain zero(kvdbTblSearch("LAYER", "0", 0));
  kds_name rec;
  // Layer "0" exists already, so it cannot be made locked as the others are: its record is read,
  // the flags in group 70 become 4, and the record is written back.
  ASSERT_EQ(kvdbTblObjName("LAYER", "0", rec), RTNORM);
  KvRbChain l(kvdbEntGet(rec));
  for (resbuf* rb = l.get(); rb; rb = rb->next)
    if (rb->restype == 70) rb->resval.i16 = 4;
  ASSERT_EQ(kvdbEntMod(l.get()), RTNORM);
  line("0");
  int before = registered();
  int status = 0;
  EXPECT_TRUE(selectAll(MVL_SSGET_UNAVAILABLE_LAYERS, &status).empty());
  EXPECT_EQ(status, MVL_SSGET_NOTHING);
  // The registry has the same length as before, so no empty set stays recorded.
  EXPECT_EQ(registered(), before);
}

TEST_F(Selection, CurrentSpaceAndApplicationData) {
  layer("L", 0);
  line("L", 1);  // paper space
  std::vector<int64_t> tagged = line("L");
  line("L");
  ASSERT_EQ(kvdbRegApp("MAVREN_PART_13"), RTNORM);
  KvRbChain l(kvdbEntGet(tagged.data()));
  resbuf* last = l.get();
  while (last->next) last = last->next;
  // Group -3 opens the extended data, 1001 names the application and 1000 holds a text. They go
  // behind the last ordinary group, and the application name had to be registered first.
  last->next = kvutBuildList(-3, 1001, "MAVREN_PART_13", 1000, "x", 0);
  ASSERT_EQ(kvdbEntMod(l.get()), RTNORM);

  EXPECT_EQ(selectAll(0).size(), 3u);
  // The line in paper space drops out, leaving two of the three.
  EXPECT_EQ(selectAll(MVL_SSGET_CURRENT_SPACE).size(), 2u);
  MvlSsgetRequest r;
  r.mode = "_X";
  // Name and version are joined into the registered name: "part" and "13" have to find
  // "MAVREN_PART_13", whatever the case of the letters.
  r.applicationName = "part";
  r.applicationVersion = "13";
  ASSERT_EQ(mvl_ssget(&r), MVL_SSGET_SELECTED);
  kds_name only;
  ASSERT_EQ(kvedSSName(r.result, 0, only), RTNORM);
  EXPECT_EQ(only[0], tagged[0]);
  int32_t n = 0;
  kvedSSLength(r.result, &n);
  EXPECT_EQ(n, 1);
  mvl_ssfree(r.result);
  // This name has 19 characters. It must be refused as an error and not shortened or searched for
  // in vain.
  r.applicationName = "name-longer-than-17";
  EXPECT_EQ(mvl_ssget(&r), MVL_SSGET_ERROR);
}

TEST_F(Selection, VariablesSetForTheSelectionAndGivenBack) {
  line("0");
  setShort("PICKSTYLE", 2);
  setShort("SNAPMODE", 1);
  resbuf mine{};
  mine.restype = RTSTR;
  mine.resval.str = const_cast<char*>("mine");
  ASSERT_EQ(kvedSetVar("USERS1", &mine), RTNORM);

  // Every entity: neither PICKSTYLE nor SNAPMODE is touched.
  events.lines.clear();
  EXPECT_EQ(selectAll(0).size(), 1u);
  // USERS1 is written even for an "_X" selection; the other two variables are not.
  EXPECT_TRUE(events.has("sysVarChanged(USERS1,1)"));
  EXPECT_FALSE(events.has("sysVarChanged(PICKSTYLE,1)"));
  EXPECT_FALSE(events.has("sysVarChanged(SNAPMODE,1)"));

  // Interactive, cancelled and answered: set meanwhile, as before afterwards.
  for (const char* answer : {"^C", "ALL"}) {
    events.lines.clear();
    kvedInputClearQueue();
    // The empty text after the answer ends the prompt for objects; after "^C" the selection is
    // already over.
    KvRbChain answers(kvutBuildList(RTSTR, answer, RTSTR, "", 0));
    kvedInputQueue(answers.get());
    answers.reset();
    MvlSsgetRequest r;
    r.pickStyle = 1;
    int st = mvl_ssget(&r);
    EXPECT_EQ(st, std::string(answer) == "^C" ? MVL_SSGET_CANCELLED : MVL_SSGET_SELECTED) << answer;
    if (st == MVL_SSGET_SELECTED) mvl_ssfree(r.result);
    // The values are the same before and after, so only the recorded change events prove that the
    // variables were set in between.
    EXPECT_TRUE(events.has("sysVarChanged(PICKSTYLE,1)")) << answer;
    EXPECT_TRUE(events.has("sysVarChanged(SNAPMODE,1)")) << answer;
    EXPECT_EQ(shortVar("PICKSTYLE"), 2) << answer;
    EXPECT_EQ(shortVar("SNAPMODE"), 1) << answer;
    EXPECT_EQ(users1(), "mine") << answer;
  }
}

// The 2D-structure service, with every change recorded.
class RecordingStruct : public KvKn2dStructEmpty {
 public:
  uint32_t selectionMask() const override { return mask; }
  // Only the setters write to the log, so it shows changes and not mere queries.
  int setSelectionMask(uint32_t m) override {
    mask = m;
    log.push_back("mask " + std::to_string(m));
    return 0;
  }
  bool clearState() const override { return clear; }
  int setClearState(bool on) override {
    clear = on;
    log.push_back(on ? "clear on" : "clear off");
    return 0;
  }
  uint32_t mask = 0x3FFFF;
  // Starts on, so that MVL_SSGET_NO_CLEAR has something to switch off and to give back.
  bool clear = true;
  std::vector<std::string> log;
};

TEST_F(Selection, StructureServiceStateChangedMeanwhileOnly) {
  line("0");
  ASSERT_NE(KvImService::cast(kvrxGetService(KN2D_STRUCT_SERVICE_NAME)), nullptr);
  RecordingStruct fake;
  // Declared after the fake, so it is destroyed first and the fake is out of use before it goes
  // away.
  korvtest::StructServiceSwap swap(&fake);
  EXPECT_EQ(selectAll(MVL_SSGET_NO_CLEAR | MVL_SSGET_NO_RESTORE | MVL_SSGET_NO_INSTANCE).size(), 1u);
  // The mask during the selection is 0x3FFFF with 0x40000 added, which is 0x7FFFF, less the bits
  // 0x3FF00, leaving 0x400FF. Afterwards the mask is given back first and the clear state second.
  EXPECT_EQ(fake.log, (std::vector<std::string>{"mask " + std::to_string((0x3FFFF | 0x40000) & ~0x3FF00), "clear off",
                                                "mask " + std::to_string(0x3FFFF), "clear on"}));
  fake.log.clear();
  fake.clear = false;
  selectAll(MVL_SSGET_NO_CLEAR);
  EXPECT_TRUE(fake.log.empty());  // nothing to switch off, nothing to give back
}

TEST_F(Selection, PreviousAndPickFirstSets) {
  std::vector<int64_t> a = line("0");
  line("0");
  kds_name first;
  ASSERT_EQ(kvedSSAdd(a.data(), nullptr, first), RTNORM);
  ASSERT_EQ(kvedCommand(RTSTR, "_.SELECT", RTPICKS, first, RTSTR, "", RTNONE), RTNORM);  // previous: a
  // The same one-member set becomes the pick-first set as well as the previous one.
  kvedSSSetFirst(first, nullptr);
  kvedSSFree(first);
  auto previousLength = [] {
    kds_name p;
    // Stays -1 when there is no previous set, which keeps that case apart from an empty one.
    int32_t n = -1;
    if (kvedSSGet("_P", nullptr, nullptr, nullptr, p) != RTNORM) return n;
    kvedSSLength(p, &n);
    kvedSSFree(p);
    return n;
  };
  EXPECT_EQ(previousLength(), 1);
  EXPECT_EQ(selectAll(MVL_SSGET_KEEP_PREVIOUS).size(), 2u);
  // Two entities were selected, but the previous set still has its one member. The next call,
  // without the flag, replaces it with two.
  EXPECT_EQ(previousLength(), 1);
  EXPECT_EQ(selectAll(0).size(), 2u);
  EXPECT_EQ(previousLength(), 2);

  MvlSsgetRequest r;
  r.mode = "_I";
  // The same request runs three times: with the flag the pick-first set survives, without it the
  // set is used up, and the last call finds nothing.
  r.flags = MVL_SSGET_KEEP_PICKFIRST;
  ASSERT_EQ(mvl_ssget(&r), MVL_SSGET_SELECTED);
  mvl_ssfree(r.result);
  r.flags = 0;
  ASSERT_EQ(mvl_ssget(&r), MVL_SSGET_SELECTED);  // the pick-first set is taken and cleared
  mvl_ssfree(r.result);
  EXPECT_EQ(mvl_ssget(&r), MVL_SSGET_NOTHING);
}

TEST_F(Selection, MembersAsNames) {
  std::vector<int64_t> a = line("0"), b = line("0");
  kds_name ss;
  // The second line is added first, so the list has to follow the order of the set and not that in
  // which the lines were made.
  ASSERT_EQ(kvedSSAdd(b.data(), nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSAdd(a.data(), ss, ss), RTNORM);
  resbuf* names = nullptr;
  ASSERT_EQ(mvl_ss2enamlist(ss, &names), 1);
  KvRbChain owned(names);
  ASSERT_EQ(codesOf(names), (std::vector<int>{RTENAME, RTENAME}));
  EXPECT_EQ(names->resval.name[0], b[0]);
  EXPECT_EQ(names->next->resval.name[0], a[0]);
  kvedSSDel(a.data(), ss);
  kvedSSDel(b.data(), ss);
  // An emptied set is a success with a null list. The names pointer is overwritten here, while
  // owned still holds the first list.
  ASSERT_EQ(mvl_ss2enamlist(ss, &names), 1);
  EXPECT_EQ(names, nullptr);
  kvedSSFree(ss);
  // After the set is freed the same call gives 0, unlike the empty set above.
  EXPECT_EQ(mvl_ss2enamlist(ss, &names), 0);
}

// The layer module's unlocking mode, identifier and group tests and selection reactor, through a
// stand-in registered under its key.
class LayerModule : public Selection {
 protected:
  void SetUp() override {
    Selection::SetUp();
    m_handle = dlopen(KORV_FAKE_LAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    ASSERT_EQ(mv_load_GetMWLObject()->registerModule("MVLLAY15", m_handle), 1);
    setUnlocking = reinterpret_cast<void (*)(int)>(dlsym(m_handle, "fake_layer_set_unlocking"));
    reactorLog = reinterpret_cast<const char* (*)()>(dlsym(m_handle, "fake_layer_reactor_log"));
    for (const auto& [name, flags] : std::vector<std::pair<const char*, int>>{
             {"Kx", 0}, {"Ky", 4}, {"Hidden", 0}, {"Other", 0}})
      layer(name, flags);
    for (const char* name : {"Kx", "Ky", "Hidden", "Other"}) line(name);
  }
  void TearDown() override {
    mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
    dlclose(m_handle);
    Selection::TearDown();
  }
  std::vector<std::string> tested(const char* identifier, const char* group, int* status) {
    MvlSsgetRequest r;
    r.mode = "_X";
    r.identifier = identifier;
    r.layerGroup = group;
    *status = mvl_ssget(&r);
    if (*status != MVL_SSGET_SELECTED) return {};
    std::vector<std::string> out = layersOf(r.result);
    // The result must be found in the registry, which has to be asked before the set is freed.
    EXPECT_EQ(mvl_sststinlist(r.result), 1);
    mvl_ssfree(r.result);
    return out;
  }
  void* m_handle = nullptr;
  void (*setUnlocking)(int) = nullptr;
  const char* (*reactorLog)() = nullptr;
};

TEST_F(LayerModule, UnlockingModeDecidesWhichLayersAreUnavailable) {
  setUnlocking(1);
  // The locked layer is available now; the layer module's unavailable one is not.
  EXPECT_EQ(selectAll(MVL_SSGET_UNAVAILABLE_LAYERS), (std::vector<std::string>{"Kx", "Ky", "Other"}));
  // With a mode the interactive rule is inverted: flag 4 means no filter, no flag means one.
  EXPECT_EQ(selectAll(MVL_SSGET_INTERACTIVE_LAYERS).size(), 4u);
  EXPECT_EQ(selectAll(0).size(), 3u);
  setUnlocking(0);
  EXPECT_EQ(selectAll(0).size(), 4u);
  // With the mode off the lock counts again: "Ky" drops out and "Hidden" returns, the reverse of
  // the result with mode 1.
  EXPECT_EQ(selectAll(MVL_SSGET_UNAVAILABLE_LAYERS), (std::vector<std::string>{"Kx", "Hidden", "Other"}));
}

TEST_F(LayerModule, IdentifierAndGroupTests) {
  int before = registered();
  int st = 0;
  EXPECT_EQ(tested("K", nullptr, &st), (std::vector<std::string>{"Kx", "Ky"}));
  EXPECT_EQ(tested(nullptr, "go", &st), (std::vector<std::string>{"Other"}));
  EXPECT_EQ(tested("K", "G?", &st), (std::vector<std::string>{"Kx", "Ky"}));
  // "K" alone finds two layers and "go" alone finds "Other", but together they find nothing: a
  // layer has to pass both tests.
  EXPECT_TRUE(tested("K", "GO", &st).empty());
  EXPECT_EQ(st, MVL_SSGET_NOTHING);
  EXPECT_TRUE(tested("Z", nullptr, &st).empty());
  EXPECT_EQ(st, MVL_SSGET_NOTHING);
  // A test that itself fails must come out as an error, not as an empty selection.
  EXPECT_TRUE(tested("ERR", nullptr, &st).empty());
  EXPECT_EQ(st, MVL_SSGET_ERROR);
  EXPECT_EQ(registered(), before);  // no set of a failed or empty test stays recorded
}

TEST_F(LayerModule, SelectionReactorOnForTheSelection) {
  MvlSsgetRequest r;
  r.mode = "_X";
  r.layerReactor = 2;
  ASSERT_EQ(mvl_ssget(&r), MVL_SSGET_SELECTED);
  mvl_ssfree(r.result);
  // One "on" and one "off", in that order: the reactor is not left switched on behind the
  // selection.
  EXPECT_STREQ(reactorLog(), "doc on;doc off;");
}

}  // namespace
