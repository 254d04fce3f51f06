// Angles in drawing files: the database keeps them in radians, files keep most angle groups in
// degrees. What entity lists read from a file, what a saved drawing holds, what ezdxf reads
// from it, and round trips that keep every value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/dxffile/dxf_groups.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "tests/support/dxf_groups.h"
#include "tests/support/run_program.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A small drawing of every kind whose angles files keep in degrees, and of some whose angles
// (or values like angles) they keep as they are.
const std::string kFixture =
    korvtest::dxfGroups({{0, "SECTION"}, {2, "HEADER"}, {9, "$ANGBASE"}, {50, "1.5"}, {0, "ENDSEC"}}) +
    korvtest::dxfGroups({{0, "SECTION"}, {2, "TABLES"},
            {0, "TABLE"}, {2, "STYLE"}, {70, "1"},
            {0, "STYLE"}, {5, "30"}, {2, "Slanted"}, {70, "0"}, {40, "0"}, {41, "1"}, {50, "15"}, {71, "0"},
            {42, "2.5"}, {3, "txt"}, {4, ""},
            {0, "ENDTAB"},
            {0, "TABLE"}, {2, "LTYPE"}, {70, "1"},
            {0, "LTYPE"}, {5, "31"}, {2, "Marked"}, {70, "0"}, {3, ""}, {72, "65"}, {73, "1"}, {40, "2"},
            {49, "2"}, {74, "2"}, {75, "0"}, {340, "30"}, {46, "1"}, {50, "30"}, {44, "0"}, {45, "0"}, {9, "T"},
            {0, "ENDTAB"},
            {0, "TABLE"}, {2, "VPORT"}, {70, "1"},
            {0, "VPORT"}, {5, "32"}, {2, "*Active"}, {70, "0"}, {50, "30"}, {51, "45"},
            {0, "ENDTAB"},
            {0, "TABLE"}, {2, "VIEW"}, {70, "1"},
            {0, "VIEW"}, {5, "33"}, {2, "Turned"}, {70, "0"}, {40, "1"}, {41, "1"}, {50, "90"},
            {0, "ENDTAB"},
            {0, "ENDSEC"}}) +
    korvtest::dxfGroups({{0, "SECTION"}, {2, "BLOCKS"},
            {0, "BLOCK"}, {5, "40"}, {8, "0"}, {2, "Tag"}, {70, "2"}, {10, "0"}, {20, "0"}, {30, "0"},
            {0, "ATTDEF"}, {5, "41"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {1, "x"}, {50, "180"},
            {51, "5"}, {3, "Tag?"}, {2, "TAG"}, {70, "0"},
            {0, "ENDBLK"}, {5, "42"}, {8, "0"},
            {0, "ENDSEC"}}) +
    korvtest::dxfGroups({{0, "SECTION"}, {2, "ENTITIES"},
            {0, "ARC"}, {5, "50"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "5"}, {50, "30"}, {51, "270"},
            {0, "TEXT"}, {5, "51"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {1, "Hi"}, {50, "45"},
            {51, "15"},
            {0, "MTEXT"}, {5, "52"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {1, "Hi"}, {50, "30"},
            {0, "INSERT"}, {5, "53"}, {8, "0"}, {66, "1"}, {2, "Tag"}, {10, "0"}, {20, "0"}, {30, "0"}, {50, "90"},
            {0, "ATTRIB"}, {5, "54"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {1, "v"}, {50, "90"},
            {51, "10"}, {2, "TAG"}, {70, "0"},
            {0, "SEQEND"}, {5, "55"}, {8, "0"},
            {0, "POINT"}, {5, "56"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {50, "359.99"},
            {0, "DIMENSION"}, {5, "57"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "0"}, {21, "0"}, {31, "0"},
            {70, "0"}, {1, ""}, {53, "90"}, {51, "180"}, {3, "Standard"}, {13, "0"}, {23, "0"}, {33, "0"}, {14, "1"},
            {24, "0"}, {34, "0"}, {50, "30"}, {52, "45"},
            {0, "SHAPE"}, {5, "58"}, {100, "AcDbEntity"}, {8, "0"}, {100, "AcDbShape"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "1"}, {2, "Box"}, {50, "30"},
            {51, "15"},
            {0, "POLYLINE"}, {5, "59"}, {8, "0"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "2"},
            {0, "VERTEX"}, {5, "5A"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "2"}, {50, "45"},
            {0, "VERTEX"}, {5, "5B"}, {8, "0"}, {10, "1"}, {20, "0"}, {30, "0"}, {70, "0"},
            {0, "SEQEND"}, {5, "5C"}, {8, "0"},
            {0, "ELLIPSE"}, {5, "60"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {11, "2"}, {21, "0"}, {31, "0"},
            {40, "0.5"}, {41, "1"}, {42, "2"},
            {0, "HATCH"}, {5, "61"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {210, "0"}, {220, "0"}, {230, "1"},
            {2, "SOLID"}, {70, "1"}, {71, "0"}, {91, "1"}, {92, "1"}, {93, "1"}, {72, "2"}, {10, "0"}, {20, "0"},
            {40, "1"}, {50, "0"}, {51, "180"}, {73, "1"}, {97, "0"}, {75, "0"}, {76, "1"}, {98, "0"},
            {0, "ENDSEC"}}) +
    korvtest::dxfGroups({{0, "SECTION"}, {2, "OBJECTS"},
            {0, "DICTIONARY"}, {5, "C"}, {330, "0"}, {3, "ACAD_MLINESTYLE"}, {350, "71"},
            {0, "DICTIONARY"}, {5, "71"}, {330, "C"}, {3, "Std"}, {350, "70"},
            {0, "MLINESTYLE"}, {5, "70"}, {330, "71"}, {100, "AcDbMlineStyle"}, {2, "Std"}, {70, "0"}, {3, ""}, {62, "256"}, {51, "90"}, {52, "135"},
            {71, "0"},
            {0, "ENDSEC"}, {0, "EOF"}});

struct AngleCase {
  const char* handle;
  int code;
  double file;      // the value in the file
  bool converted;   // whether the database keeps it in radians
};

const AngleCase kCases[] = {
    {"30", 50, 15, true},      // STYLE oblique angle
    {"31", 50, 30, true},      // LTYPE element rotation
    {"32", 50, 30, true},      // VPORT snap rotation
    {"32", 51, 45, true},      // VPORT view twist
    {"33", 50, 90, true},      // VIEW twist
    {"41", 50, 180, true},     // ATTDEF rotation
    {"41", 51, 5, true},       // ATTDEF oblique angle
    {"50", 50, 30, true},      // ARC start
    {"50", 51, 270, true},     // ARC end
    {"51", 50, 45, true},      // TEXT rotation
    {"51", 51, 15, true},      // TEXT oblique angle
    {"52", 50, 30, true},      // MTEXT rotation
    {"53", 50, 90, true},      // INSERT rotation
    {"54", 50, 90, true},      // ATTRIB rotation
    {"54", 51, 10, true},      // ATTRIB oblique angle
    {"56", 50, 359.99, true},  // POINT x axis angle
    {"57", 50, 30, true},      // DIMENSION rotation
    {"57", 51, 180, true},     // DIMENSION horizontal direction
    {"57", 52, 45, true},      // DIMENSION extension lines' oblique angle
    {"57", 53, 90, true},      // DIMENSION text rotation
    {"58", 50, 30, true},      // SHAPE rotation
    {"58", 51, 15, true},      // SHAPE oblique angle
    {"5A", 50, 45, true},      // VERTEX curve-fit tangent direction
    {"70", 51, 90, true},      // MLINESTYLE start angle
    {"70", 52, 135, true},     // MLINESTYLE end angle
    {"60", 41, 1, false},      // ELLIPSE start parameter
    {"60", 42, 2, false},      // ELLIPSE end parameter
    {"61", 51, 180, false},    // HATCH boundary arc end, kept and drawn as the file gives it
};

// The first group of the code in an object's entity list (its own data, before extended data).
double listValue(const char* handle, int code, bool& found) {
  found = false;
  kds_name name;
  if (kvdbHandEnt(handle, name) != RTNORM) return 0;
  KvRbChain list(kvdbEntGet(name));
  for (const resbuf* rb = list.get(); rb && rb->restype != -3; rb = rb->next)
    if (rb->restype == code) {
      found = true;
      return rb->resval.real;
    }
  return 0;
}

// The real groups of a written file by (handle, code): the first of each.
std::map<std::pair<std::string, int>, double> writtenReals(const std::string& text) {
  std::map<std::pair<std::string, int>, double> out;
  KvDxfGroupReader r{std::string(text)};
  KvDxfGroup g;
  std::string handle;
  while (r.next(g)) {
    if (g.code == 0) handle.clear();
    else if ((g.code == 5 || g.code == 105) && handle.empty()) handle = std::string(KvDxfGroupReader::keyword(g));
    else if (kvDxfValueType(g.code) == KvDxfValueType::Real && !handle.empty()) {
      double v = 0;
      if (r.real(g, v)) out.emplace(std::make_pair(handle, g.code), v);
    }
  }
  return out;
}

class DxfAngles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db = kvdxfReadText(kFixture, error);
    ASSERT_TRUE(db) << error;
    kvdbSetWorkingDatabase(db.get());
  }
  void TearDown() override { kvdbSetWorkingDatabase(nullptr); }
  std::string written() {
    std::string text, error;
    EXPECT_TRUE(kvdxfWriteText(db.get(), text, error)) << error;
    return text;
  }
  // Makes an entity from a list; its handle.
  std::string make(resbuf* list) {
    KvRbChain chain(list);
    kds_name name;
    EXPECT_EQ(kvdbEntMakeX(chain.get(), name), RTNORM);
    KvRbChain got(kvdbEntGet(name));
    for (const resbuf* rb = got.get(); rb; rb = rb->next)
      if (rb->restype == 5) return rb->resval.str;
    return "";
  }
  std::unique_ptr<KvDbDatabase> db;
};

// Read: the degrees of the file are radians in the entity lists; groups that are no degrees
// (an ellipse's parameters, a hatch's kept boundary, header variables) are read as they stand.
// Written: each value is written back as the file gave it, to the last digit.
TEST_F(DxfAngles, ReadAsRadiansWrittenBackAsTheFileGaveThem) {
  const auto back = writtenReals(written());
  for (const AngleCase& c : kCases) {
    SCOPED_TRACE(std::string("handle ") + c.handle + " group " + std::to_string(c.code));
    bool found = false;
    const double read = listValue(c.handle, c.code, found);
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(read, c.converted ? c.file * kPi / 180 : c.file);
    auto it = back.find({c.handle, c.code});
    ASSERT_NE(it, back.end());
    EXPECT_EQ(it->second, c.file);
  }
  const resbuf* angbase = db->headerVar("$ANGBASE");
  ASSERT_TRUE(angbase);
  EXPECT_EQ(angbase->resval.real, 1.5);
}

// Made from lists in radians: the file holds degrees, and reading it gives the same radians.
TEST_F(DxfAngles, RadiansMadeAreSavedAsDegrees) {
  const double origin[3] = {0, 0, 0};
  struct Made {
    std::string handle;
    int code;
    double radians, degrees;
  };
  std::vector<Made> made;
  std::string h = make(kvutBuildList(RTDXF0, "ARC", 10, origin, 40, 5.0, 50, 0.0, 51, kPi / 2, RTNONE));
  made.push_back({h, 50, 0.0, 0.0});
  made.push_back({h, 51, kPi / 2, 90.0});
  // An arc's angles beyond a turn are kept within one, as the arc's setters keep them.
  h = make(kvutBuildList(RTDXF0, "ARC", 10, origin, 40, 5.0, 50, -kPi / 2, 51, 5 * kPi / 2, RTNONE));
  made.push_back({h, 50, 3 * kPi / 2, 270.0});
  made.push_back({h, 51, kPi / 2, 90.0});
  h = make(kvutBuildList(RTDXF0, "TEXT", 10, origin, 40, 1.0, 1, "t", 50, kPi / 6, 51, kPi / 12, RTNONE));
  made.push_back({h, 50, kPi / 6, 30.0});
  made.push_back({h, 51, kPi / 12, 15.0});
  h = make(kvutBuildList(RTDXF0, "INSERT", 2, "Tag", 10, origin, 50, 3 * kPi / 2, RTNONE));
  made.push_back({h, 50, 3 * kPi / 2, 270.0});
  h = make(kvutBuildList(RTDXF0, "POINT", 10, origin, 50, kPi / 4, RTNONE));
  made.push_back({h, 50, kPi / 4, 45.0});

  const std::string text = written();
  const auto file = writtenReals(text);
  std::string error;
  std::unique_ptr<KvDbDatabase> again = kvdxfReadText(text, error);
  ASSERT_TRUE(again) << error;
  kvdbSetWorkingDatabase(again.get());
  for (const Made& m : made) {
    SCOPED_TRACE(m.handle + " group " + std::to_string(m.code));
    auto it = file.find({m.handle, m.code});
    ASSERT_NE(it, file.end());
    EXPECT_EQ(it->second, m.degrees);
    bool found = false;
    EXPECT_EQ(listValue(m.handle.c_str(), m.code, found), m.radians);
    EXPECT_TRUE(found);
  }
}

// ezdxf reads the degrees of what the database keeps in radians (an arc made with angles beyond
// a turn within one).
TEST_F(DxfAngles, EzdxfReadsTheAnglesInDegrees) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed";
  const double origin[3] = {0, 0, 0};
  make(kvutBuildList(RTDXF0, "ARC", 10, origin, 40, 5.0, 50, -kPi / 2, 51, 5 * kPi / 2, RTNONE));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kvdxf_angles_" + std::to_string(::getpid()) + ".dxf");
  std::ofstream(path, std::ios::binary) << written();
  std::string out;
  const std::string cmd = "/usr/bin/python3 " + std::string(KORV_SOURCE_DIR) +
                          "/tests/platform/korvane/db/dxffile/ezdxf_summary.py --angles '" + path.string() + "' 2>&1";
  ASSERT_EQ(korvtest::runProgram(cmd, &out), 0) << out;
  std::filesystem::remove(path);
  for (const char* line : {"ARC 30.0 270.0\n", "ARC 270.0 90.0\n", "TEXT 45.0 15.0\n", "MTEXT 30.0\n", "INSERT 90.0\n", "POINT 359.99\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << " not in:\n" << out;
}

}  // namespace

// Degrees written for radians read from degrees give back the degrees, every hundredth of a
// degree and the values a drawing holds most; radians made from numbers come back as made.
TEST(DxfAngleDigits, DegreesRoundTripExactly) {
  auto writtenDegrees = [](double radians) {
    KvDxfGroupWriter w(false);
    w.degrees(50, radians);
    const std::string& line = w.buffer();
    return line.substr(line.find('\n') + 1, line.size() - line.find('\n') - 2);
  };
  for (int k = -36000; k <= 72000; ++k) {
    const double d = k / 100.0;
    ASSERT_EQ(writtenDegrees(kvDxfRadians(d)), kvDxfFormatReal(d)) << d;
  }
  for (double d : {0.0, 30.0, 45.0, 90.0, 180.0, 270.0, 359.99, 1e-7, 123.456789012345})
    EXPECT_EQ(writtenDegrees(kvDxfRadians(d)), kvDxfFormatReal(d)) << d;
  const struct {
    double radians;
    const char* text;
  } kMade[] = {{kPi / 2, "90.0"}, {kPi / 6, "30.0"}, {kPi / 3, "60.0"}, {2 * kPi, "360.0"}, {-kPi / 4, "-45.0"}};
  for (const auto& m : kMade) {
    EXPECT_EQ(writtenDegrees(m.radians), m.text);
    double back = 0;
    std::istringstream(m.text) >> back;
    EXPECT_EQ(kvDxfRadians(back), m.radians) << m.text;
  }
}
