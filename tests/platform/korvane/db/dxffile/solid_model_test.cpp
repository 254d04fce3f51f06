// The host 3D solid: bodies swept and revolved from region entities, combined, sliced and moved;
// its body through undo, copies and drawing files (read back by us and by ezdxf, and after
// ezdxf rewrote the file); another program's solid and a damaged body stream kept as they came.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <unistd.h>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_other_entities.h"
#include "korvane/db/kvdb_undo.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
const double kPi = 3.14159265358979323846;
const std::string kScriptDir = std::string(KORV_SOURCE_DIR) + "/tests/platform/korvane/db/dxffile";

// The rectangle [x0, x1] x [y0, y1] in the plane z = 0, as a region entity.
std::unique_ptr<KvDbRegion> rectangle(double x0, double y0, double x1, double y1) {
  const KvGePoint3d p[] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
  std::vector<std::unique_ptr<KvDbEntity>> lines;
  KvArray<KvDbEntity*> in;
  for (int i = 0; i < 4; ++i) {
    lines.push_back(std::make_unique<KvDbLine>(p[i], p[(i + 1) % 4]));
    in.append(lines.back().get());
  }
  KvArray<KvDbRegion*> made;
  EXPECT_EQ(KvDbRegion::createFromCurves(in, made), Kv::eOk);
  EXPECT_EQ(made.length(), 1);
  for (int i = 1; i < made.length(); ++i) delete made[i];
  return std::unique_ptr<KvDbRegion>(made.isEmpty() ? nullptr : made[0]);
}

std::unique_ptr<KvDb3dSolid> box(double x0, double y0, double x1, double y1, double height) {
  auto s = std::make_unique<KvDb3dSolid>();
  EXPECT_EQ(s->extrude(rectangle(x0, y0, x1, y1).get(), height), Kv::eOk);
  return s;
}

double volumeOf(const KvDb3dSolid& s) {
  double v = -1;
  EXPECT_EQ(s.getVolume(v), Kv::eOk);
  return v;
}

TEST(SolidModelTest, KernelOperationsOnTheEntity) {
  auto s = std::make_unique<KvDb3dSolid>();
  EXPECT_TRUE(s->isNull());
  EXPECT_FALSE(s->hasForeignData());
  EXPECT_NEAR(volumeOf(*s), 0, 0);
  ASSERT_EQ(s->revolve(rectangle(2, 0, 4, 3).get(), {0, 0, 0}, {0, 1, 0}, kPi), Kv::eOk);
  EXPECT_NEAR(volumeOf(*s), 18 * kPi, 1e-6);
  KvDbExtents ext;
  ASSERT_EQ(s->getGeomExtents(ext), Kv::eOk);
  EXPECT_NEAR(ext.maxPoint().y, 3, 1e-9);

  // A Boolean operation empties its argument.
  auto a = box(0, 0, 10, 10, 10), b = box(5, 0, 15, 10, -10);
  ASSERT_EQ(a->booleanOper(KvDb3dSolid::kBoolUnite, b.get()), Kv::eOk);
  EXPECT_NEAR(volumeOf(*a), 2000, 1e-6);
  EXPECT_TRUE(b->isNull());
  EXPECT_EQ(a->booleanOper(KvDb3dSolid::kBoolUnite, a.get()), Kv::eInvalidInput);
  EXPECT_EQ(a->booleanOper(5, b.get()), Kv::eInvalidInput);

  // A slice with the other half: a new solid with the same properties.
  a->setColorIndex(5);
  KvDb3dSolid* lower = nullptr;
  ASSERT_EQ(a->getSlice(KvGePlane({0, 0, 4}, {0, 0, 1}), true, lower), Kv::eOk);
  std::unique_ptr<KvDb3dSolid> owned(lower);
  ASSERT_TRUE(lower);
  EXPECT_NEAR(volumeOf(*a), 600, 1e-6);
  EXPECT_NEAR(volumeOf(*lower), 1400, 1e-6);
  EXPECT_EQ(lower->colorIndex(), 5);
  ASSERT_EQ(a->getSlice(KvGePlane({0, 0, 40}, {0, 0, -1}), true, lower), Kv::eOk);
  EXPECT_EQ(lower, nullptr);  // nothing beyond the plane

  ASSERT_EQ(a->transformBy(KvGeMatrix3d::translation({0, 0, 100})), Kv::eOk);
  ASSERT_EQ(a->getGeomExtents(ext), Kv::eOk);
  EXPECT_NEAR(ext.minPoint().z, 104, 1e-9);

  // Refusals leave the solid as it was.
  EXPECT_EQ(a->extrude(nullptr, 5), Kv::eInvalidInput);
  EXPECT_EQ(a->extrude(rectangle(0, 0, 1, 1).get(), 0), Kv::eInvalidInput);
  EXPECT_EQ(a->extrude(std::make_unique<KvDbRegion>().get(), 5), Kv::eInvalidInput);
  EXPECT_EQ(a->revolve(rectangle(0, 0, 1, 1).get(), {0.5, 0, 0}, {0, 1, 0}, 1), Kv::eInvalidInput);
  EXPECT_NEAR(volumeOf(*a), 600, 1e-6);
  // An empty solid stays empty through transforms and copies.
  auto empty = std::make_unique<KvDb3dSolid>();
  ASSERT_EQ(empty->transformBy(KvGeMatrix3d::translation({1, 1, 1})), Kv::eOk);
  std::unique_ptr<KvDbObject> copy(empty->cloneObject());
  ASSERT_TRUE(KvDb3dSolid::cast(copy.get()));
  EXPECT_TRUE(KvDb3dSolid::cast(copy.get())->isNull());
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A drawing of the entities, given back as the file's text.
std::string saveDrawing(const std::string& path, std::vector<std::unique_ptr<KvDbEntity>> entities) {
  KvDbDatabase db;
  KvDbBlockTableRecord* ms = nullptr;
  EXPECT_EQ(kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  for (auto& e : entities) {
    KvDbEntity* raw = e.release();
    EXPECT_EQ(ms->appendKvDbEntity(raw), Kv::eOk);
    raw->close();
  }
  ms->close();
  std::string error;
  EXPECT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  return readText(path);
}

// The solids of model space by their volumes (-1: no body of ours), their ids beside.
std::vector<double> solidVolumes(KvDbDatabase* db, std::vector<KvDbObjectId>* ids = nullptr) {
  std::vector<double> out;
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
  for (KvDbObjectId id : ms->entityIds()) {
    KvDbObjectPointer<KvDb3dSolid> s(id, KvDb::kForRead);
    if (!s) continue;
    double v = -1;
    s->getVolume(v);
    out.push_back(s->isNull() ? -1 : v);
    if (ids) ids->push_back(id);
  }
  return out;
}

TEST(SolidModelTest, BodiesThroughFilesUndoAndCopies) {
  const fs::path dir = fs::temp_directory_path() / ("kvsolid_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "solids.dxf").string();
  std::vector<std::unique_ptr<KvDbEntity>> entities;
  entities.push_back(box(0, 0, 10, 10, 5));
  auto turned = std::make_unique<KvDb3dSolid>();
  ASSERT_EQ(turned->revolve(rectangle(2, 0, 4, 3).get(), {0, 0, 0}, {0, 1, 0}, 2 * kPi), Kv::eOk);
  entities.push_back(std::move(turned));
  entities.push_back(std::make_unique<KvDb3dSolid>());
  const std::string text = saveDrawing(path, std::move(entities));
  EXPECT_NE(text.find("AcDbModelerGeometry\n 70\n1\n100\nKorvObjectStream\n310\n"), std::string::npos);

  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error, &warnings);
  ASSERT_TRUE(db) << error;
  EXPECT_TRUE(warnings.empty());
  std::vector<KvDbObjectId> ids;
  const std::vector<double> volumes = solidVolumes(db.get(), &ids);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_NEAR(volumes[0], 500, 1e-6);
  EXPECT_NEAR(volumes[1], 36 * kPi, 1e-6);
  EXPECT_EQ(volumes[2], -1);  // the empty one stays empty
  {
    KvDbObjectPointer<KvDb3dSolid> s(ids[1], KvDb::kForRead);
    std::unique_ptr<KvDbObject> copy(s->cloneObject());
    ASSERT_TRUE(KvDb3dSolid::cast(copy.get()));
    EXPECT_NEAR(volumeOf(*KvDb3dSolid::cast(copy.get())), 36 * kPi, 1e-6);
  }

  // Undo gives the body before a change back.
  KvDbUndoController* undo = db->startUndo();
  undo->beginGroup();
  {
    KvDbObjectPointer<KvDb3dSolid> w(ids[0], KvDb::kForWrite);
    ASSERT_TRUE(w);
    KvDb3dSolid* other = nullptr;
    ASSERT_EQ(w->getSlice(KvGePlane({0, 0, 1}, {0, 0, 1}), false, other), Kv::eOk);
    EXPECT_NEAR(volumeOf(*w.get()), 400, 1e-6);
  }
  undo->endGroup();
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_NEAR(solidVolumes(db.get())[0], 500, 1e-6);

  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    // ezdxf reads the file with a clean audit; a file it wrote again has lost our stream, and
    // the solids read back without bodies.
    const std::string rewritten = (dir / "rewritten.dxf").string();
    std::string report;
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + kScriptDir + "/solids_audit.py '" + path + "' '" +
                                       rewritten + "' 2>&1",
                                   &report),
              0)
        << report;
    EXPECT_NE(report.find("\"errors\": []"), std::string::npos) << report;
    EXPECT_NE(report.find("\"solids\": 3"), std::string::npos) << report;
    std::unique_ptr<KvDbDatabase> again = kvdxfReadFile(rewritten, error, &warnings);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(solidVolumes(again.get()), std::vector<double>({-1, -1, -1}));
  }
  fs::remove_all(dir);
}

// Subtractions the body holds back: the tool is emptied at once, a copy taken mid-run is its own,
// a save writes the body with them made, and undo gives back the body before them.
TEST(SolidModelTest, HeldBackSubtractionsThroughCopiesFilesAndUndo) {
  auto slot = [](double x) { return box(x, -1, x + 1, 11, 5); };
  auto a = box(0, 0, 10, 10, 10);
  auto tool = slot(1);
  ASSERT_EQ(a->booleanOper(KvDb3dSolid::kBoolSubtract, tool.get()), Kv::eOk);
  EXPECT_TRUE(tool->isNull());
  // What can be seen at once is answered at once.
  EXPECT_EQ(a->booleanOper(KvDb3dSolid::kBoolSubtract, nullptr), Kv::eInvalidInput);
  EXPECT_EQ(a->booleanOper(KvDb3dSolid::kBoolSubtract, a.get()), Kv::eInvalidInput);
  std::unique_ptr<KvDbObject> copied(a->cloneObject());
  KvDb3dSolid* copy = KvDb3dSolid::cast(copied.get());
  ASSERT_TRUE(copy);
  ASSERT_EQ(a->booleanOper(KvDb3dSolid::kBoolSubtract, slot(3).get()), Kv::eOk);
  ASSERT_EQ(copy->booleanOper(KvDb3dSolid::kBoolSubtract, box(0, 0, 10, 10, 5).get()), Kv::eOk);
  EXPECT_NEAR(volumeOf(*a), 900, 1e-6);
  EXPECT_NEAR(volumeOf(*copy), 500, 1e-6);

  ASSERT_EQ(a->booleanOper(KvDb3dSolid::kBoolSubtract, slot(5).get()), Kv::eOk);
  const fs::path dir = fs::temp_directory_path() / ("kvsolid3_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "held.dxf").string();
  std::vector<std::unique_ptr<KvDbEntity>> entities;
  entities.push_back(std::move(a));
  saveDrawing(path, std::move(entities));
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
  ASSERT_TRUE(db) << error;
  std::vector<KvDbObjectId> ids;
  ASSERT_EQ(solidVolumes(db.get(), &ids).size(), 1u);
  EXPECT_NEAR(solidVolumes(db.get())[0], 850, 1e-6);

  KvDbUndoController* undo = db->startUndo();
  undo->beginGroup();
  {
    KvDbObjectPointer<KvDb3dSolid> w(ids[0], KvDb::kForWrite);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->booleanOper(KvDb3dSolid::kBoolSubtract, slot(7).get()), Kv::eOk);
  }
  undo->endGroup();
  EXPECT_NEAR(solidVolumes(db.get())[0], 800, 1e-6);
  ASSERT_EQ(undo->undo(1), 1);
  EXPECT_NEAR(solidVolumes(db.get())[0], 850, 1e-6);
  fs::remove_all(dir);
}

// Another program's solid (modeler data lines, no stream) and a solid whose stream is damaged:
// both read without a body, keep what they hold and are written back as they came.
TEST(SolidModelTest, DataThatIsNotOurBodyIsKept) {
  const fs::path dir = fs::temp_directory_path() / ("kvsolid2_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "solid.dxf").string();
  std::vector<std::unique_ptr<KvDbEntity>> entities;
  entities.push_back(box(0, 0, 10, 10, 5));
  const std::string text = saveDrawing(path, std::move(entities));
  const size_t stream = text.find("100\nKorvObjectStream\n");
  ASSERT_NE(stream, std::string::npos);
  size_t after = stream + std::string("100\nKorvObjectStream\n").size();
  while (text.compare(after, 4, "310\n") == 0) after = text.find('\n', after + 4) + 1;
  const std::string foreign = text.substr(0, stream) + "  1\n400 26 1 0\n  1\nbody $-1 -1 $-1 $1 #\n" + text.substr(after);
  std::string damaged = text;
  const size_t chunk = damaged.find("310\n", stream) + 4 + 60;
  damaged[chunk] = damaged[chunk] == '0' ? '1' : '0';

  for (const auto& [name, file, warns] :
       {std::tuple{"another program's solid", foreign, false}, std::tuple{"a damaged stream", damaged, true}}) {
    SCOPED_TRACE(name);
    const std::string in = (dir / "in.dxf").string(), out = (dir / "out.dxf").string();
    std::ofstream(in, std::ios::binary) << file;
    std::string error;
    std::vector<std::string> warnings;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(in, error, &warnings);
    ASSERT_TRUE(db) << error;
    if (warns) {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("3DSOLID"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("checksum"), std::string::npos) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    std::vector<KvDbObjectId> ids;
    solidVolumes(db.get(), &ids);
    ASSERT_EQ(ids.size(), 1u);
    {
      KvDbObjectPointer<KvDb3dSolid> s(ids[0], KvDb::kForWrite);
      EXPECT_TRUE(s->hasForeignData());
      EXPECT_TRUE(s->isNull());
      double v = 0;
      EXPECT_EQ(s->getVolume(v), Kv::eNotApplicable);
      EXPECT_EQ(s->extrude(rectangle(0, 0, 1, 1).get(), 1), Kv::eNotApplicable);
      EXPECT_EQ(s->booleanOper(KvDb3dSolid::kBoolUnite, box(0, 0, 1, 1, 1).get()), Kv::eNotApplicable);
      EXPECT_EQ(box(0, 0, 1, 1, 1)->booleanOper(KvDb3dSolid::kBoolUnite, s.get()), Kv::eNotApplicable);
      // A subtraction, held back otherwise, answers so at once too.
      EXPECT_EQ(s->booleanOper(KvDb3dSolid::kBoolSubtract, box(0, 0, 1, 1, 1).get()), Kv::eNotApplicable);
      EXPECT_EQ(box(0, 0, 1, 1, 1)->booleanOper(KvDb3dSolid::kBoolSubtract, s.get()), Kv::eNotApplicable);
      EXPECT_EQ(s->transformBy(KvGeMatrix3d()), Kv::eNotApplicable);
      KvDb3dSolid* other = nullptr;
      EXPECT_EQ(s->getSlice(KvGePlane(), true, other), Kv::eNotApplicable);
    }
    ASSERT_TRUE(kvdxfWriteFile(db.get(), out, error)) << error;
    const std::string back = readText(out);
    const size_t a = file.find("\n3DSOLID\n"), b = back.find("\n3DSOLID\n");
    ASSERT_NE(b, std::string::npos);
    EXPECT_EQ(back.substr(b, back.find("\n  0\n", b) - b), file.substr(a, file.find("\n  0\n", a) - a));
  }
  fs::remove_all(dir);
}

}  // namespace
