// The host region: regions from database curves, Boolean operations, explode, transforms; its
// faces through undo, copies and drawing files (read back by us and by ezdxf); another
// program's region and a damaged faces stream kept as they came.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_filer.h"
#include "korvane/db/kvdb_hatches.h"
#include "korvane/db/kvdb_undo.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;
// Exercises KvDbRegion from its making out of database curves to its storage in drawing files.
// Small builders make closed curves, regionOf turns them into one region, and most checks go by
// area, since it can be worked out by hand and shows whether a face, hole or operation got lost.
// Boolean operations may stay pending inside a region, so copies, filers, undo and saving are
// checked for carrying the right faces. The last test feeds in data that cannot be read as faces
// and expects it back unchanged.
const double kPi = 3.14159265358979323846;
const std::string kScriptDir = std::string(KORV_SOURCE_DIR) + "/tests/platform/korvane/db/dxffile";

using Entities = std::vector<std::unique_ptr<KvDbEntity>>;

// Lines run counter-clockwise from (x0, y0), with (i + 1) % 4 leading the fourth back to the
// start. That the last line is the left side, from (x0, y0 + side) down to the start, matters to
// the refusal cases, which remove or replace it.
void squareOfLines(Entities& e, double x0, double y0, double side, double z = 0) {
  const KvGePoint3d p[] = {{x0, y0, z}, {x0 + side, y0, z}, {x0 + side, y0 + side, z}, {x0, y0 + side, z}};
  for (int i = 0; i < 4; ++i) e.push_back(std::make_unique<KvDbLine>(p[i], p[(i + 1) % 4]));
}

// The curves are only lent to createFromCurves and stay owned by e. Whatever regions come back are
// owned by out, also on an error, so a caller can check that a refusal made none.
Kv::ErrorStatus regionsOf(const Entities& e, std::vector<std::unique_ptr<KvDbRegion>>& out) {
  KvArray<KvDbEntity*> in;
  for (const auto& p : e) in.append(p.get());
  KvArray<KvDbRegion*> made;
  const Kv::ErrorStatus es = KvDbRegion::createFromCurves(in, made);
  for (KvDbRegion* r : made) out.emplace_back(r);
  return es;
}

// For input that must give exactly one region. The expectations do not stop the test, so the
// result is null when nothing was made.
std::unique_ptr<KvDbRegion> regionOf(const Entities& e) {
  std::vector<std::unique_ptr<KvDbRegion>> out;
  EXPECT_EQ(regionsOf(e, out), Kv::eOk);
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? nullptr : std::move(out[0]);
}

double areaOf(const KvDbRegion& r) {
  // Starts at an impossible area, so a getArea that fails cannot pass for an empty region.
  double a = -1;
  EXPECT_EQ(r.getArea(a), Kv::eOk);
  return a;
}

// A square 10 x 10 less a circle of radius 2 in its middle.
std::unique_ptr<KvDbRegion> squareWithHole() {
  Entities sq, hole;
  squareOfLines(sq, 0, 0, 10);
  hole.push_back(std::make_unique<KvDbCircle>(KvGePoint3d(5, 5, 0), 2));
  std::unique_ptr<KvDbRegion> r = regionOf(sq);
  // The operand is a temporary that ends with this statement, while the subtraction itself may
  // still be pending; r must not depend on it afterwards.
  EXPECT_EQ(r->booleanOper(KvDbRegion::kBoolSubtract, regionOf(hole).get()), Kv::eOk);
  return r;
}

TEST(RegionModelTest, RegionsFromCurvesOfEachKind) {
  struct Case {
    const char* name;
    std::function<void(Entities&)> curves;
    double area;
  };
  // Areas by hand: the half disc is kPi * 2 * 2 / 2; the ellipse has the radii 3 and 3 * 0.5, so
  // 4.5 * kPi; the arch has y = 12t(1 - t) and dx = 24t(1 - t)dt, which over 0 to 1 gives 288 / 30
  // = 9.6.
  const Case cases[] = {
      {"lines and an arc",
       [](Entities& e) {
         e.push_back(std::make_unique<KvDbLine>(KvGePoint3d(0, 0, 0), KvGePoint3d(4, 0, 0)));
         // Runs from (4,0) over the top to (0,0), so its ends meet those of the line.
         e.push_back(std::make_unique<KvDbArc>(KvGePoint3d(2, 0, 0), 2, 0, kPi));
       },
       2 * kPi},
      {"an ellipse", [](Entities& e) { e.push_back(std::make_unique<KvDbEllipse>(KvGePoint3d(), KvGeVector3d::kZAxis, KvGeVector3d(3, 0, 0), 0.5)); },
       4.5 * kPi},
      {"a closed polyline with a bulge",
       [](Entities& e) {
         auto pl = std::make_unique<KvDbPolyline>();
         pl->addVertexAt(0, {0, 0}, 0);
         pl->addVertexAt(1, {4, 0}, 1);  // a half circle out to the right side
         pl->addVertexAt(2, {4, 4}, 0);
         pl->addVertexAt(3, {0, 4}, 0);
         pl->setClosed(true);
         e.push_back(std::move(pl));
       },
       16 + 2 * kPi},  // the square and the half circle of radius 2 bulging out of its right side
      {"a spline arch closed by a line",
       [](Entities& e) {
         e.push_back(std::make_unique<KvDbSpline>(3, false, false, false,
                                                  KvGePoint3dArray{{0, 0, 0}, {0, 4, 0}, {4, 4, 0}, {4, 0, 0}},
                                                  KvGeDoubleArray{0, 0, 0, 0, 1, 1, 1, 1}, KvGeDoubleArray{}, 0, 0));
         e.push_back(std::make_unique<KvDbLine>(KvGePoint3d(0, 0, 0), KvGePoint3d(4, 0, 0)));
       },
       9.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Entities curves;
    c.curves(curves);
    std::unique_ptr<KvDbRegion> r = regionOf(curves);
    ASSERT_TRUE(r);
    EXPECT_NEAR(areaOf(*r), c.area, 1e-6);
  }

  // Refused: an open chain, an edge under the resolution, loops in two planes, another kind.
  struct Refusal {
    const char* name;
    std::function<void(Entities&)> curves;
  };
  const Refusal refusals[] = {
      {"an open chain", [](Entities& e) { squareOfLines(e, 0, 0, 10); e.pop_back(); }},
      {"an edge shorter than 1e-4",
       [](Entities& e) {
         squareOfLines(e, 0, 0, 10);
         // The left side now stops 0.00005 above the corner and the next line covers the rest. The
         // chain is still closed, so it is the short edge that is refused and not a gap.
         e.back() = std::make_unique<KvDbLine>(KvGePoint3d(0, 10, 0), KvGePoint3d(0, 0.00005, 0));
         e.push_back(std::make_unique<KvDbLine>(KvGePoint3d(0, 0.00005, 0), KvGePoint3d(0, 0, 0)));
       }},
      {"two planes", [](Entities& e) { squareOfLines(e, 0, 0, 10); squareOfLines(e, 0, 0, 10, 1); }},
      {"a point", [](Entities& e) { e.push_back(std::make_unique<KvDbPoint>(KvGePoint3d())); }},
  };
  for (const Refusal& c : refusals) {
    SCOPED_TRACE(c.name);
    Entities curves;
    c.curves(curves);
    std::vector<std::unique_ptr<KvDbRegion>> out;
    // A refusal has to be complete: no region is handed out, not even for the two squares that are
    // closed loops on their own.
    EXPECT_EQ(regionsOf(curves, out), Kv::eInvalidInput);
    EXPECT_TRUE(out.empty());
  }
}

TEST(RegionModelTest, BooleanExplodeAndTransform) {
  std::unique_ptr<KvDbRegion> r = squareWithHole();
  EXPECT_NEAR(areaOf(*r), 100 - 4 * kPi, 1e-6);
  r->setColorIndex(3);
  KvArray<KvDbEntity*> pieces;
  ASSERT_EQ(r->explode(pieces), Kv::eOk);
  // The pieces are new entities owned by the caller; the vector of unique pointers takes them
  // over.
  Entities owned(pieces.begin(), pieces.end());
  ASSERT_EQ(owned.size(), 5u);
  // The outer boundary comes first and the hole after it, which the fixed index 4 relies on.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(KvDbLine::cast(owned[i].get()));
  auto* hole = KvDbCircle::cast(owned[4].get());
  ASSERT_TRUE(hole);
  EXPECT_NEAR(hole->radius(), 2, 1e-12);
  // The pieces take the colour of the region they came from.
  EXPECT_EQ(hole->colorIndex(), 3);

  // Disjoint faces explode into a region each.
  Entities far;
  // Lies well outside the square, so uniting adds a separate face: the area becomes 100 - 4 * kPi
  // + kPi = 100 - 3 * kPi.
  far.push_back(std::make_unique<KvDbCircle>(KvGePoint3d(30, 30, 0), 1));
  std::unique_ptr<KvDbRegion> operand = regionOf(far);
  ASSERT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, operand.get()), Kv::eOk);
  EXPECT_TRUE(operand->isNull()) << "the operand is used up";
  // A used-up operand is an empty region and not an error: getArea still succeeds, with zero.
  EXPECT_NEAR(areaOf(*operand), 0, 1e-12);
  EXPECT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, r.get()), Kv::eInvalidInput) << "not with itself";
  // These pointers are owned by the vector above and are dropped here, so that the next one cannot
  // take them over a second time.
  pieces.removeAll();
  ASSERT_EQ(r->explode(pieces), Kv::eOk);
  Entities two(pieces.begin(), pieces.end());
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(KvDbRegion::cast(two[0].get()) && KvDbRegion::cast(two[1].get()));

  // Scales by 3 about the origin, then moves by 5 along z. Areas grow by 3 * 3 = 9, and the plane
  // goes from z = 0 to z = 5. The origin then lies 5 below it, hence the signed distance of -5
  // with the normal pointing up.
  KvGeMatrix3d m;
  m.entry[0][0] = m.entry[1][1] = m.entry[2][2] = 3;
  m.entry[2][3] = 5;
  ASSERT_EQ(r->transformBy(m), Kv::eOk);
  EXPECT_NEAR(areaOf(*r), 9 * (100 - 3 * kPi), 1e-5);
  KvGePlane plane;
  ASSERT_EQ(r->getPlane(plane), Kv::eOk);
  EXPECT_NEAR(plane.signedDistanceTo(KvGePoint3d::kOrigin), -5, 1e-9);

  // An operand in another plane, an unknown operation, no operand.
  Entities up;
  // At z = 2, while r lies at z = 5 after the transform: parallel planes are not enough for an
  // operation.
  squareOfLines(up, 0, 0, 1, 2);
  std::unique_ptr<KvDbRegion> refused = regionOf(up);
  EXPECT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, refused.get()), Kv::eInvalidInput);
  EXPECT_NEAR(areaOf(*refused), 1, 1e-9) << "a refused operand stays";
  EXPECT_EQ(r->booleanOper(7, regionOf(far).get()), Kv::eInvalidInput);
  EXPECT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, nullptr), Kv::eInvalidInput);
  // None of the three refusals has touched the region they were called on.
  EXPECT_NEAR(areaOf(*r), 9 * (100 - 3 * kPi), 1e-5);
}

TEST(RegionModelTest, APolylineComesApartIntoItsSegmentsOutsideTheDrawing) {
  // A rectangle with a half circle on its top, a repeated vertex and a closing segment.
  KvDbPolyline pl;
  // A bulge belongs to the segment that starts at its vertex, so the 1 at index 3 makes the half
  // circle from (10,4) to (0,4), of radius 5. The segment from index 2 to index 3 has no length.
  const double bulges[] = {0, 0, 0, 1, 0};
  const KvGePoint2d points[] = {{0, 0}, {10, 0}, {10, 4}, {10, 4}, {0, 4}};
  for (unsigned i = 0; i < 5; ++i) ASSERT_EQ(pl.addVertexAt(i, points[i], bulges[i]), Kv::eOk);
  ASSERT_EQ(pl.setClosed(true), Kv::eOk);
  pl.setColorIndex(5);
  KvArray<KvDbEntity*> pieces;
  ASSERT_EQ(pl.explode(pieces), Kv::eOk);
  Entities owned(pieces.begin(), pieces.end());
  ASSERT_EQ(owned.size(), 4u) << "the segment of no length is left out";
  // With that segment left out, the order is bottom, right side, arc, closing line, which puts the
  // arc at index 2.
  EXPECT_TRUE(KvDbArc::cast(owned[2].get()));
  for (const auto& e : owned) {
    // The pieces belong to no drawing yet, so they have no object id.
    EXPECT_TRUE(e->objectId().isNull());
    EXPECT_EQ(e->colorIndex(), 5);
  }
  // Works only if the ends of the pieces still meet. The area is 10 * 4 plus half a disc of radius
  // 5.
  std::unique_ptr<KvDbRegion> r = regionOf(owned);
  EXPECT_NEAR(areaOf(*r), 40 + kPi * 25 / 2, 1e-6);
  // A polyline without vertices is no error; it gives no pieces.
  KvDbPolyline none;
  pieces.removeAll();
  EXPECT_EQ(none.explode(pieces), Kv::eOk);
  EXPECT_TRUE(pieces.isEmpty());
}

// A drawing of one region, its handle given back.
std::string saveRegionDrawing(const std::string& path, std::unique_ptr<KvDbRegion> region) {
  KvDbDatabase db;
  KvDbBlockTableRecord* ms = nullptr;
  EXPECT_EQ(kvdbOpenObject(ms, db.modelSpaceId(), KvDb::kForWrite), Kv::eOk);
  // The drawing owns the region once it is appended, so the unique pointer has to let go of it
  // first.
  KvDbRegion* r = region.release();
  EXPECT_EQ(ms->appendKvDbEntity(r), Kv::eOk);
  char handle[32];
  // Read while the region is still open. The handle lets a caller recognise this region in a
  // warning of the reader.
  r->objectHandle().getIntoAsciiBuffer(handle);
  r->close();
  ms->close();
  std::string error;
  EXPECT_TRUE(kvdxfWriteFile(&db, path, error)) << error;
  return handle;
}

// The first entity of model space, opened for read (null when there is none).
KvDbEntity* firstEntity(KvDbDatabase* db) {
  // The block record closes when the function returns, but the entity stays open: the caller has
  // to close it before the region is opened for write or the drawing is saved.
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForRead);
  if (!ms || ms->entityIds().empty()) return nullptr;
  KvDbEntity* e = nullptr;
  return kvdbOpenObject(e, ms->entityIds().front(), KvDb::kForRead) == Kv::eOk ? e : nullptr;
}

std::string readText(const std::string& path) {
  // Binary mode keeps the bytes as they are in the file, which the exact comparisons and offsets
  // below need.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RegionModelTest, FacesThroughFilesUndoAndCopies) {
  const fs::path dir = fs::temp_directory_path() / ("kvregion_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "region.dxf").string();
  saveRegionDrawing(path, squareWithHole());
  const std::string text = readText(path);
  // The faces are filed in a section of their own, as 310 chunks after the KorvObjectStream
  // marker.
  EXPECT_NE(text.find("AcDbModelerGeometry\n 70\n1\n100\nKorvObjectStream\n310\n"), std::string::npos);

  std::string error;
  std::vector<std::string> warnings;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error, &warnings);
  ASSERT_TRUE(db) << error;
  EXPECT_TRUE(warnings.empty());
  KvDbEntity* e = firstEntity(db.get());
  auto* r = KvDbRegion::cast(e);
  ASSERT_TRUE(r);
  EXPECT_NEAR(areaOf(*r), 100 - 4 * kPi, 1e-6);
  // The stream was understood and turned into faces, not merely kept as unread data.
  EXPECT_FALSE(r->hasForeignData());
  // A copy keeps the faces.
  std::unique_ptr<KvDbObject> copy(r->cloneObject());
  ASSERT_TRUE(KvDbRegion::cast(copy.get()));
  EXPECT_NEAR(areaOf(*KvDbRegion::cast(copy.get())), 100 - 4 * kPi, 1e-6);
  // Taken while the region is open; it is reached again by this id for the operation and after the
  // undo.
  const KvDbObjectId id = r->objectId();
  e->close();

  // Undo gives the faces before an operation back.
  KvDbUndoController* undo = db->startUndo();
  // The group makes the operation a single step, which undo(1) then takes back whole.
  undo->beginGroup();
  {
    KvDbObjectPointer<KvDbRegion> w(id, KvDb::kForWrite);
    ASSERT_TRUE(w);
    Entities hole;
    // Reaches only to 9.5, inside the square, and its centre is about 4.95 from the middle, more
    // than the two radii 2 + 1. It overlaps nothing, so the area drops by exactly kPi.
    hole.push_back(std::make_unique<KvDbCircle>(KvGePoint3d(8.5, 8.5, 0), 1));
    ASSERT_EQ(w->booleanOper(KvDbRegion::kBoolSubtract, regionOf(hole).get()), Kv::eOk);
    EXPECT_NEAR(areaOf(*w.get()), 100 - 5 * kPi, 1e-6);
  }
  undo->endGroup();
  ASSERT_EQ(undo->undo(1), 1);
  {
    // Opened afresh by id, so the area comes from the restored object and not from a pointer held
    // across the undo.
    KvDbObjectPointer<KvDbRegion> back(id, KvDb::kForRead);
    ASSERT_TRUE(back);
    EXPECT_NEAR(areaOf(*back.get()), 100 - 4 * kPi, 1e-6);
  }

  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") == 0) {
    std::string report;
    ASSERT_EQ(korvtest::runProgram("/usr/bin/python3 " + kScriptDir + "/hatch_paths.py '" + path + "' 2>&1", &report), 0)
        << report;
    EXPECT_NE(report.find("\"errors\": []"), std::string::npos) << report;
    EXPECT_NE(report.find("\"regions\": 1"), std::string::npos) << report;
  }
  fs::remove_all(dir);
}

// Copies share the faces of their region, with its operations still pending: each goes its own
// way afterwards, and a copy saved writes its own faces.
TEST(RegionModelTest, CopiesOfARegionWithOperationsPending) {
  std::unique_ptr<KvDbRegion> r = squareWithHole();  // the hole's subtraction not made yet
  std::unique_ptr<KvDbObject> copied(r->cloneObject());
  // Ownership moves from the general pointer to a typed one, so the copy can later be handed to
  // saveRegionDrawing.
  std::unique_ptr<KvDbRegion> copy(KvDbRegion::cast(copied.release()));
  ASSERT_TRUE(copy);
  Entities patch;
  // Covers 3 to 7 both ways, just the box around the hole of radius 2 at (5,5), so uniting it
  // fills the hole and r comes to 100.
  squareOfLines(patch, 3, 3, 4);
  ASSERT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, regionOf(patch).get()), Kv::eOk);
  // A copy of the copy, made after r has gone its own way but before an area has been asked of any
  // of them, so the subtraction can still be pending in it.
  std::unique_ptr<KvDbObject> second(copy->cloneObject());
  EXPECT_NEAR(areaOf(*r), 100, 1e-6);
  EXPECT_NEAR(areaOf(*copy), 100 - 4 * kPi, 1e-6);
  EXPECT_NEAR(areaOf(*KvDbRegion::cast(second.get())), 100 - 4 * kPi, 1e-6);

  const fs::path dir = fs::temp_directory_path() / ("kvregion3_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "copy.dxf").string();
  // Saved after r was changed: the file has to hold the square with its hole, not the filled one.
  saveRegionDrawing(path, std::move(copy));
  std::string error;
  std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(path, error);
  ASSERT_TRUE(db) << error;
  KvDbEntity* e = firstEntity(db.get());
  ASSERT_TRUE(KvDbRegion::cast(e));
  EXPECT_NEAR(areaOf(*KvDbRegion::cast(e)), 100 - 4 * kPi, 1e-6);
  e->close();
  fs::remove_all(dir);
}

// A copy filer written by a region that goes before the filer is read: the faces travel with the
// filer, not by the region's address.
TEST(RegionModelTest, ACopyFilerOutlivesTheRegionItWasWrittenFrom) {
  KvDbMemoryDwgFiler filer(nullptr, KvDb::kCopyFiler);
  {
    // The block ends the region before the filer is read, so faces filed by pointer to it would be
    // gone by then.
    std::unique_ptr<KvDbRegion> r = squareWithHole();
    ASSERT_EQ(r->dwgOut(&filer), Kv::eOk);
  }
  // Writing left the filer at its end; reading has to start from the beginning.
  filer.rewind();
  KvDbRegion copy;
  ASSERT_EQ(copy.dwgIn(&filer), Kv::eOk);
  EXPECT_NEAR(areaOf(copy), 100 - 4 * kPi, 1e-6);
}

// Another program's region (modeler data lines, no stream) and a region whose stream is damaged:
// both read without faces, keep what they hold and are written back as they came.
TEST(RegionModelTest, DataThatIsNotOurFacesIsKept) {
  const fs::path dir = fs::temp_directory_path() / ("kvregion2_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "region.dxf").string();
  const std::string handle = saveRegionDrawing(path, squareWithHole());
  const std::string text = readText(path);
  const size_t stream = text.find("100\nKorvObjectStream\n");
  ASSERT_NE(stream, std::string::npos);
  // The stream's groups: its marker, then 310 chunks up to the next group.
  size_t after = stream + std::string("100\nKorvObjectStream\n").size();
  while (text.compare(after, 4, "310\n") == 0) after = text.find('\n', after + 4) + 1;
  // Replaces the marker and its chunks with two text groups and leaves the rest of the drawing as
  // it was.
  const std::string foreign = text.substr(0, stream) + "  1\n400 26 1 0\n  1\nbody $-1 -1 $-1 $1 #\n" + text.substr(after);
  std::string damaged = text;
  // Offset 60 within the data of the first chunk. The next line always changes that character,
  // since a '0' becomes '1' and anything else becomes '0'. The length stays the same, so the file
  // still parses and only the checksum can tell.
  const size_t chunk = damaged.find("310\n", stream) + 4 + 60;
  damaged[chunk] = damaged[chunk] == '0' ? '1' : '0';

  struct Case {
    const char* name;
    std::string file;
    bool warns;
  };
  // Only the damaged stream is worth a warning; modeler data without a stream is legitimate
  // content of another program.
  for (const Case& c : {Case{"another program's region", foreign, false}, Case{"a damaged stream", damaged, true}}) {
    SCOPED_TRACE(c.name);
    const std::string in = (dir / "in.dxf").string(), out = (dir / "out.dxf").string();
    std::ofstream(in, std::ios::binary) << c.file;
    std::string error;
    std::vector<std::string> warnings;
    std::unique_ptr<KvDbDatabase> db = kvdxfReadFile(in, error, &warnings);
    ASSERT_TRUE(db) << error;
    if (c.warns) {
      // Exactly one warning, naming the region by its handle and giving the checksum as the
      // reason.
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings[0].find("REGION (handle " + handle + ")"), std::string::npos) << warnings[0];
      EXPECT_NE(warnings[0].find("checksum"), std::string::npos) << warnings[0];
    } else {
      EXPECT_TRUE(warnings.empty());
    }
    KvDbEntity* e = firstEntity(db.get());
    auto* r = KvDbRegion::cast(e);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->hasForeignData());
    EXPECT_TRUE(r->isNull());
    double area = 0;
    // Unlike an emptied region, which reports an area of zero, one with unread data refuses to
    // answer: its faces are unknown, not absent.
    EXPECT_EQ(r->getArea(area), Kv::eNotApplicable);
    KvArray<KvDbEntity*> pieces;
    EXPECT_EQ(r->explode(pieces), Kv::eNotApplicable);
    EXPECT_EQ(r->booleanOper(KvDbRegion::kBoolUnite, squareWithHole().get()), Kv::eNotApplicable);
    // Refused even for a matrix that moves nothing, because the data held could not be changed to
    // match.
    EXPECT_EQ(r->transformBy(KvGeMatrix3d()), Kv::eNotApplicable);
    std::unique_ptr<KvDbObject> copy(r->cloneObject());
    ASSERT_TRUE(KvDbRegion::cast(copy.get()));
    EXPECT_TRUE(KvDbRegion::cast(copy.get())->hasForeignData()) << "a copy keeps what it cannot read";
    e->close();
    ASSERT_TRUE(kvdxfWriteFile(db.get(), out, error)) << error;
    const std::string again = readText(out);
    const size_t a = c.file.find("\nREGION\n"), b = again.find("\nREGION\n");
    ASSERT_NE(b, std::string::npos);
    // Compares from the entity's name up to the next group 0, so the handle and the common groups
    // have to match as well as the data that was kept.
    EXPECT_EQ(again.substr(b, again.find("\n  0\n", b) - b), c.file.substr(a, c.file.find("\n  0\n", a) - a));
  }
  fs::remove_all(dir);
}

}  // namespace
