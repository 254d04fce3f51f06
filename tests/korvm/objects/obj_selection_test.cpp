// The object selection's callbacks: one selection per object (attributes for their block
// reference, clipping boundaries for their viewport, members for their object), the implied
// selection refused once, highlighting of whole objects and the tooltips.
#include "korvm/objects/obj_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/app_object.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/power_cache.h"
#include "tests/korvm/objects/object_test_support.h"
#include "win/kvwin_modules.h"

namespace {

// Fixture for driving the selection callbacks directly: the helpers turn entity ids into the owned
// selection list that filterSelectionsCB edits, and turn the edited list back into ids for
// comparison.
class ObjSelection : public korvtest::ObjectModelTest {
 protected:
  static KvDbObjectId line(double y) { return korvtest::makeLine(y, nullptr, 5); }
  // The list owns its selections through unique_ptr, so one the filter drops is destroyed with its
  // entry. Each carries selection method 2, unlike those built by hand in OneSelectionPerObject,
  // which leave the method unset.
  static ZO_SelectionList list(std::initializer_list<KvDbObjectId> ids) {
    ZO_SelectionList out;
    for (KvDbObjectId id : ids) {
      auto s = std::make_unique<KvNvObjSelection>();
      s->setEntity(id);
      s->setSelectionMethod(2);
      out.push_back(std::move(s));
    }
    return out;
  }
  // Keeps list order, so a comparison checks which selections survive and also their sequence.
  static std::vector<KvDbObjectId> entities(const ZO_SelectionList& l) {
    std::vector<KvDbObjectId> out;
    for (const auto& s : l) out.push_back(s->getEntity());
    return out;
  }
};

}  // namespace

TEST_F(ObjSelection, OneSelectionPerObject) {
  // Element 0 is the block reference and elements 1 and 2 are its attributes, as the cases below
  // use them.
  const std::vector<KvDbObjectId> ref = korvtest::makeTaggedReference();
  const KvDbObjectId l1 = line(10), l2 = line(11), l3 = line(12);
  // Only l1 and l2 are members; l3 stays outside so that a case can show an unrelated entity
  // passing through.
  std::unique_ptr<KvNvObjObject> group(mgr()->createComplexObject({l1, l2}, {"MVL"}, {"GRP"}, {}, nullptr, nullptr, 1, 0, 0));
  ASSERT_NE(group, nullptr);

  // The viewport and its clipping polyline: the viewport stays.
  const double p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {4, 4, 0};
  // A closed lightweight polyline (flag 70 = 1) with three vertices.
  const KvDbObjectId clip = korvtest::makeEntity(kvutBuildList(RTDXF0, "LWPOLYLINE", 90, 3, 70, 1, 10, p0, 10, p1, 10, p2, 0));
  KvDbDatabase* db = clip.database();
  KvDbBlockTableRecord* ps = nullptr;
  ASSERT_EQ(kvdbOpenObject(ps, db->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* vp = new KvDbViewport;
  KvDbObjectId vpId;
  // Once appended, the viewport belongs to the database, so it is closed rather than deleted. It
  // is still open here, which lets the clip entity be set before the close.
  ASSERT_EQ(ps->appendKvDbEntity(vpId, vp), Kv::eOk);
  vp->setNonRectClipEntityId(clip);
  vp->close();
  ps->close();

  // The result may hold an entity that was not picked: two attributes give ref[0]. For members the
  // first one picked stands for the object, so {l2, l1, l3} loses l1 and keeps l2, then l3.
  const struct {
    const char* label;
    std::vector<KvDbObjectId> in;
    std::vector<KvDbObjectId> out;
  } cases[] = {
      {"an attribute alone", {ref[1]}, {ref[1]}},
      {"two attributes of one reference", {ref[1], ref[2]}, {ref[0]}},
      {"the reference and its attributes", {ref[1], ref[0], ref[2]}, {ref[0]}},
      {"a viewport and its clipping boundary", {clip, vpId}, {vpId}},
      {"two members of one object", {l2, l1, l3}, {l2, l3}},
  };
  for (const auto& c : cases) {
    // A new set for each case, so that no record found for one case can influence the next.
    KvNvObjSelSet set("ES", "\nSelect object: ", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
    ZO_SelectionList l;
    for (KvDbObjectId id : c.in) {
      auto s = std::make_unique<KvNvObjSelection>();
      s->setEntity(id);
      l.push_back(std::move(s));
    }
    EXPECT_EQ(set.filterSelectionsCB(l), 1) << c.label;
    EXPECT_EQ(entities(l), c.out) << c.label;
  }
}

TEST_F(ObjSelection, AMemberResolvesToItsFirstSelectableObject) {
  const KvDbObjectId member = line(1), other = line(2);
  // The second last argument is 1 here and 0 for the next object. This one is made first and also
  // holds the member, yet the lookup has to pass over it.
  std::unique_ptr<KvNvObjObject> hidden(
      mgr()->createComplexObject({member, other}, {"MVL"}, {"HIDDEN"}, {}, nullptr, nullptr, 1, 1, 0));
  std::unique_ptr<KvNvObjObject> shown(mgr()->createComplexObject({member}, {"MVL"}, {"SHOWN"}, {}, nullptr, nullptr, 1, 0, 0));
  ASSERT_TRUE(hidden && shown);
  KvNvObjSelSet set("ES", "", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
  EXPECT_EQ(set.operationCode(), 0x1);
  EXPECT_EQ(KvNvObjSelSet(nullptr, "", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr).operationCode(), 255);
  KvNvObjSelSet::Record* r = set.findRecord(member);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->object->objectId(), shown->objectId());
  // A repeated lookup gives back the same record, not a second one for the same entity.
  EXPECT_EQ(set.findRecord(member), r);
  // A plain entity stands for itself.
  const KvDbObjectId plain = line(3);
  EXPECT_EQ(set.findRecord(plain)->object->objectId(), plain);
}

TEST_F(ObjSelection, TheImpliedSelectionOfAWindowIsRefusedOnce) {
  const KvDbObjectId a = line(1), b = line(2);
  kds_name pickFirst = {0, 0};
  // Null arguments create an empty set; the later calls pass it as both source and result, so it
  // grows in place.
  ASSERT_EQ(kvedSSAdd(nullptr, nullptr, pickFirst), RTNORM);
  kds_name n;
  kvdbGetKdsName(n, a);
  kvedSSAdd(n, pickFirst, pickFirst);
  kvdbGetKdsName(n, b);
  kvedSSAdd(n, pickFirst, pickFirst);
  kvnvPowerCacheSetPickFirst(pickFirst);  // members added, not picked: method 0
  KvNvObjSelSet set("ES", "", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
  // Has to run before the filter: it takes over the kept pick-first set and arms the single
  // refusal checked below.
  set.applyPickFirstRule();
  kds_name kept;
  EXPECT_FALSE(kvnvPowerCacheKeptPickFirst(kept));  // released
  ZO_SelectionList l = list({a, b});
  // Refusal shows in two ways, the return value 4 and an emptied list; a list that stands returns
  // 1.
  EXPECT_EQ(set.filterSelectionsCB(l), 4);
  EXPECT_TRUE(l.empty());
  l = list({a});
  EXPECT_EQ(set.filterSelectionsCB(l), 1);  // the next step stands
}

TEST_F(ObjSelection, HighlightsWholeObjectsAndNamesThem) {
  KvNvApp* app = mvl_app_get();
  ASSERT_NE(app, nullptr);
  // Remembered so that the last line can put it back; otherwise the application would keep the
  // handle of a freed library.
  void* const own = app->resourceModule;
  app->resourceModule = LoadLibraryA(KORV_LIB_DIR "/KORVMRES.DLL");
  ASSERT_NE(app->resourceModule, nullptr);
  const KvDbObjectId m1 = line(1), m2 = line(2), plain = line(3), sym = line(4);
  std::unique_ptr<KvNvObjObject> shaft(mgr()->createComplexObject({m1, m2}, {"MVF"}, {"SHSS"}, {}, nullptr, nullptr, 1, 0, 0));
  std::unique_ptr<KvNvObjObject> rs(mgr()->createSimpleObject(sym, {"MVF"}, {"RSSYM"}, {}, nullptr, nullptr, 0, 0));
  ASSERT_TRUE(shaft && rs);
  KvNvObjSelSet set("ES", "", "KvNvObjSel _KvNvObjSel", 1, 1, nullptr);
  // Three sources of a tip: a member is named by its object, a plain entity by its own type, and
  // the RSSYM object gives an empty text.
  const struct {
    KvDbObjectId entity;
    const char* tip;
  } cases[] = {{m2, "Shaft Subsection"}, {plain, "Line"}, {sym, ""}};
  for (const auto& c : cases) {
    KvNvObjSelection s;
    s.setEntity(c.entity);
    // The tip is written into the selection passed in, so it is read from there after the call.
    EXPECT_EQ(set.highlightObject(&s, true), 0);
    EXPECT_STREQ(s.getToolTip(), c.tip);
  }
  // The shaft's members were highlighted together and are not any more.
  KvNvObjSelection s;
  s.setEntity(m1);
  set.highlightObject(&s, true);
  // A reference to the log itself, whose entries are compared with the first element of each
  // entity name.
  const std::vector<int64_t>& lit = kvedGraphicsLog().highlighted;
  kds_name n1, n2;
  kvdbGetKdsName(n1, m1);
  kvdbGetKdsName(n2, m2);
  EXPECT_NE(std::find(lit.begin(), lit.end(), n1[0]), lit.end());
  EXPECT_NE(std::find(lit.begin(), lit.end(), n2[0]), lit.end());
  set.highlightObject(&s, false);
  // Only m1 was passed for switching off, so the absence of m2 shows that the whole object is
  // treated together.
  EXPECT_EQ(std::find(kvedGraphicsLog().highlighted.begin(), kvedGraphicsLog().highlighted.end(), n2[0]),
            kvedGraphicsLog().highlighted.end());
  FreeLibrary(app->resourceModule);
  app->resourceModule = own;
}

