// Host entities to neutral entities and back, on a drawing of every kind that ezdxf wrote
// (make_conversion_kinds_drawing.py); the saved result as ezdxf reads it.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../support/run_program.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/ge/kvge_outline.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"

namespace {

bool haveEzdxf() { return std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0; }

// The data a conversion must keep, as one comparable text per entity.
std::string commonData(const KvDbEntity* e) {
  std::ostringstream s;
  const KvCmColor c = e->color();
  s << e->layer() << " " << e->linetype() << " " << e->linetypeScale() << " " << int(e->visibility()) << " "
    << e->lineWeight() << " " << int(c.colorMethod()) << ":" << c.colorIndex() << ":" << int(c.red()) << ","
    << int(c.green()) << "," << int(c.blue());
  // Each application's data, in the order of the applications' names (case aside).
  std::map<std::string, std::string> apps;
  KvRbChain x(e->xData());
  std::string* app = nullptr;
  for (const resbuf* rb = x.get(); rb; rb = rb->next) {
    if (rb->restype == 1001) {
      std::string key = rb->resval.str;
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      app = &apps[key];
      continue;
    }
    if (!app) continue;
    std::ostringstream v;
    v << " " << rb->restype << "=";
    if (rb->restype == 1000) v << rb->resval.str;
    else if (rb->restype == 1010) v << rb->resval.point[0] << "," << rb->resval.point[1] << "," << rb->resval.point[2];
    else if (rb->restype == 1040) v << rb->resval.real;
    else if (rb->restype == 1070) v << rb->resval.i16;
    else if (rb->restype == 1071) v << rb->resval.i32;
    *app += v.str();
  }
  for (const auto& [name, values] : apps) s << " [" << name << values << "]";
  return s.str();
}

// The course of an entity: its outline's chord points (a block reference's through its
// block), or for an endless line its base point and direction.
std::vector<KvGePoint3d> course(const KvDbEntity* e) {
  if (auto* x = KvDbXline::cast(e)) return {x->basePoint(), KvGePoint3d::kOrigin + x->unitDir()};
  KvGeOutline outline;
  e->addOutline(outline);
  std::vector<KvGePoint3d> out;
  for (const KvGeOutline::Path& p : outline.paths)
    for (const KvGePoint3d& q : KvGeOutline::chordPoints(p)) out.push_back(q);
  return out;
}

class MvCastEntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_EQ(kvdbReadDwgFile(KORV_TEST_DATA "/dxf/conversion_kinds.dxf", m_db, &error), Kv::eOk) << error;
    kvdbSetWorkingDatabase(m_db);
    KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForRead);
    ASSERT_TRUE(ms);
    m_ids = ms->entityIds();
  }
  void TearDown() override {
    kvdbSetWorkingDatabase(nullptr);
    delete m_db;
  }
  KvDbDatabase* m_db = nullptr;
  std::vector<KvDbObjectId> m_ids;
};

TEST_F(MvCastEntitiesTest, EveryKindRoundTripsWithItsGeometryAndCommonData) {
  int converted = 0;
  std::map<std::string, int> kinds;
  for (KvDbObjectId id : m_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    ASSERT_TRUE(e);
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(e.get()));
    if (KvDbGenericEntity::cast(e.get())) {
      EXPECT_EQ(neutral, nullptr) << "a spline whose counts do not fit converts to nothing";
      continue;
    }
    ASSERT_TRUE(neutral) << e->isA()->name() << " " << id.handle().text();
    const int kind = KvDb2dPolyline::cast(e.get()) ? 1 : 0;
    std::unique_ptr<KvDbEntity> back(MvCast::from(neutral.get(), m_db, kind));
    ASSERT_TRUE(back) << e->isA()->name() << " " << id.handle().text();
    EXPECT_EQ(back->isA(), e->isA()) << id.handle().text();
    ++kinds[e->isA()->name()];
    ++converted;
    // A 2D polyline's vertices join it with the drawing: append it to compare its course.
    KvDbObjectId backId;
    if (kind) {
      KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForWrite);
      ASSERT_EQ(ms->appendKvDbEntity(backId, back.get()), Kv::eOk);
    }
    EXPECT_EQ(commonData(back.get()), commonData(e.get())) << id.handle().text();
    const std::vector<KvGePoint3d> want = course(e.get()), got = course(back.get());
    ASSERT_EQ(got.size(), want.size()) << e->isA()->name() << " " << id.handle().text();
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_LE(got[i].distanceTo(want[i]), 1e-9) << e->isA()->name() << " " << id.handle().text() << " point " << i;
    // The neutral entity carries the handle and one dictionary entry per application.
    EXPECT_EQ(neutral->handle().value(), id.handle().value());
    MvXDataDict dict;
    neutral->xData(dict);
    KvRbChain x(e->xData());
    size_t apps = 0;
    for (const resbuf* rb = x.get(); rb; rb = rb->next) apps += rb->restype == 1001;
    EXPECT_EQ(dict.size(), apps);
    EXPECT_GT(apps, 0u);
    if (kind) {
      back->close();
      back.release();
    }
  }
  for (const char* k : {"KvDbPoint", "KvDbLine", "KvDbRay", "KvDbXline", "KvDbCircle", "KvDbArc", "KvDbEllipse",
                        "KvDbSpline", "KvDbPolyline", "KvDb2dPolyline", "KvDbBlockReference"})
    EXPECT_GT(kinds[k], 0) << k;
  EXPECT_GT(converted, 0);
}

TEST_F(MvCastEntitiesTest, ConvertedEntitiesSaveAsEzdxfReadsTheOriginals) {
  if (!haveEzdxf()) GTEST_SKIP() << "no ezdxf";
  std::unique_ptr<KvDbDatabase> out(new KvDbDatabase);
  std::string handles;
  for (KvDbObjectId id : m_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    std::unique_ptr<MvDbEntity> neutral(MvCast::from(e.get()));
    if (!neutral) continue;
    // Blocks and linetypes the entities name come along into the new drawing.
    std::unique_ptr<KvDbEntity> back(MvCast::from(neutral.get(), m_db, KvDb2dPolyline::cast(e.get()) ? 1 : 0));
    ASSERT_TRUE(back);
    KvDbObjectPointer<KvDbBlockTableRecord> ms(m_db->modelSpaceId(), KvDb::kForWrite);
    KvDbObjectId backId;
    ASSERT_EQ(ms->appendKvDbEntity(backId, back.get()), Kv::eOk) << id.handle().text();
    back->close();
    back.release();
    // Appended, not (...) + text(): GCC 12 at -O3 sees an impossible size in the copy of that
    // insertion at the front (a false -Wstringop-overflow).
    handles.append(handles.empty() ? "" : ",").append(id.handle().text());
  }
  // Only the converted ones stay: the originals go, so that the saved drawing holds the
  // conversions in the originals' order.
  for (KvDbObjectId id : m_ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    ASSERT_EQ(e->erase(), Kv::eOk);
  }
  const std::string saved = (std::filesystem::temp_directory_path() / "mv_cast_converted_kinds.dxf").string();
  ASSERT_EQ(m_db->saveAs(saved.c_str()), Kv::eOk);
  std::string printed;
  EXPECT_EQ(korvtest::runProgram("/usr/bin/python3 " KORV_SOURCE_DIR "/tests/korvm/mv/check_converted_kinds.py " KORV_TEST_DATA
                                 "/dxf/conversion_kinds.dxf " + saved + " " + handles,
                                 &printed),
            0);
  EXPECT_EQ(printed, "ok\n");
  std::filesystem::remove(saved);
}

TEST_F(MvCastEntitiesTest, DatabaseSplinesEvaluateAsEzdxfEvaluatesThem) {
  if (!haveEzdxf()) GTEST_SKIP() << "no ezdxf";
  std::string printed;
  ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " KORV_SOURCE_DIR "/tests/korvm/mv/check_converted_kinds.py --eval " KORV_TEST_DATA
                                 "/dxf/conversion_kinds.dxf",
                                 &printed),
            0);
  std::istringstream lines(printed);
  std::string handle;
  double t, x, y, z;
  int compared = 0;
  while (lines >> handle >> t >> x >> y >> z) {
    KvDbObjectId id;
    ASSERT_EQ(m_db->getKvDbObjectId(id, false, KvDbHandle(handle.c_str())), Kv::eOk) << handle;
    KvDbObjectPointer<KvDbSpline> spline(id, KvDb::kForRead);
    if (!spline) continue;  // the one whose counts do not fit is kept as its groups
    std::unique_ptr<KvGeNurbCurve3d> curve(MvCast::Mv3dFromKvDb(spline.get()));
    ASSERT_TRUE(curve) << handle;
    EXPECT_LE(curve->evalPoint(t).distanceTo({x, y, z}), 1e-9) << handle << " at " << t;
    ++compared;
  }
  EXPECT_GT(compared, 0);
}

}  // namespace
