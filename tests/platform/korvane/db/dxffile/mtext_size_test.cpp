// The actual size of a multi-line text (groups 42 and 43): measured from its contents by the
// host's text metric, carried by entity lists and files, never taken from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/db/kvdb_undo.h"
#include "tests/support/dxf_groups.h"
#include "tests/support/run_program.h"

namespace {

constexpr double kPi = std::numbers::pi;

// A drawing with a narrow style (font advance 0.8, width factor 0.5) and one text whose file
// groups 42 and 43 are wrong.
const std::string kFixture =
    korvtest::dxfGroups({{0, "SECTION"}, {2, "TABLES"}, {0, "TABLE"}, {2, "STYLE"}, {70, "1"},
            {0, "STYLE"}, {5, "30"}, {2, "NARROW"}, {70, "0"}, {40, "0"}, {41, "0.5"}, {50, "0"}, {71, "0"},
            {42, "2.5"}, {3, "isocp.shx"}, {4, ""},
            {0, "ENDTAB"}, {0, "ENDSEC"}}) +
    korvtest::dxfGroups({{0, "SECTION"}, {2, "ENTITIES"},
            {0, "MTEXT"}, {5, "40"}, {8, "0"}, {10, "0"}, {20, "0"}, {30, "0"}, {40, "2"}, {41, "0"}, {71, "1"},
            {1, "ABCD\\PAB"}, {42, "99"}, {43, "-7"},
            {0, "ENDSEC"}, {0, "EOF"}});

const resbuf* group(const resbuf* rb, int code) {
  for (; rb && rb->restype != -3; rb = rb->next)
    if (rb->restype == code) return rb;
  return nullptr;
}

class MTextSize : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db = kvdxfReadText(kFixture, error);
    ASSERT_TRUE(db) << error;
    kvdbSetWorkingDatabase(db.get());
  }
  void TearDown() override { kvdbSetWorkingDatabase(nullptr); }
  // The text made from a list (given over); its name.
  bool make(resbuf* list, kds_name name) {
    KvRbChain chain(list);
    return kvdbEntMakeX(chain.get(), name) == RTNORM;
  }
  std::unique_ptr<KvDbDatabase> db;
};

struct SizeCase {
  const char* what;
  const char* contents;
  double refWidth;  // 0: none
  double rotation;  // of the direction (11)
  double spacing;
  const char* style;
  double width, height;
};

// Height 2, the standard style's font advance 1: a character is 2 wide; a line is 10/3 below the
// one before it at spacing 1; a last line with a descender adds 0.5.
const SizeCase kSizes[] = {
    {"one line", "ABCD", 0, 0, 1, "Standard", 8, 2},
    {"paragraphs, the longest decides", "AB\\PABCDE\\PA", 0, 0, 1, "Standard", 10, 2 + 2 * 10.0 / 3},
    {"paragraph without reference width is not broken", "AB CD EF GH", 0, 0, 1, "Standard", 22, 2},
    {"broken at blanks to the reference width", "AB CD EF", 10, 0, 1, "Standard", 10, 2 + 10.0 / 3},
    {"a line just as wide as the reference width", "AB CD", 10, 0, 1, "Standard", 10, 2},
    {"a word wider than the reference width keeps its line", "A LONGWORDXX B", 6, 0, 1, "Standard", 20,
     2 + 2 * 10.0 / 3},
    {"breaks and paragraphs together", "AB CD\\PEF", 6, 0, 1, "Standard", 4, 2 + 2 * 10.0 / 3},
    {"turned: the size goes with the text", "AB CD EF", 10, kPi / 6, 1, "Standard", 10, 2 + 10.0 / 3},
    {"line spacing factor", "AB\\PCD", 0, 0, 2, "Standard", 4, 2 + 20.0 / 3},
    {"descender of the last line", "AB\\Pgy", 0, 0, 1, "Standard", 4, 2 + 10.0 / 3 + 0.5},
    {"the style's font and width factor", "ABCD", 0, 0, 1, "NARROW", 3.2, 2},
    {"the style's metric breaks the lines", "ABCD ABCD ABCD", 7.5, 0, 1, "NARROW", 7.2, 2 + 10.0 / 3},
    {"empty", "", 0, 0, 1, "Standard", 0, 2},
};

TEST_F(MTextSize, MeasuredByTheHostsMetric) {
  const double at[3] = {5, 5, 0};
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.what);
    kds_name name;
    const double dir[3] = {std::cos(c.rotation), std::sin(c.rotation), 0};
    ASSERT_TRUE(make(kvutBuildList(RTDXF0, "MTEXT", 10, at, 40, 2.0, 41, c.refWidth, 44, c.spacing, 11, dir, 7,
                                   c.style, 1, c.contents, RTNONE),
                     name));
    KvDbObjectId id;
    ASSERT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
    KvDbObjectPointer<KvDbMText> t(id, KvDb::kForRead);
    ASSERT_TRUE(t);
    EXPECT_NEAR(t->actualWidth(), c.width, 1e-9);
    EXPECT_NEAR(t->actualHeight(), c.height, 1e-9);
    // The entity list carries them; the bounding points span them along the text's direction.
    KvRbChain list(kvdbEntGet(name));
    ASSERT_TRUE(group(list.get(), 42) && group(list.get(), 43));
    EXPECT_NEAR(group(list.get(), 42)->resval.real, c.width, 1e-9);
    EXPECT_NEAR(group(list.get(), 43)->resval.real, c.height, 1e-9);
    std::vector<KvGePoint3d> p;
    t->getBoundingPoints(p);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_NEAR(p[0].x, 5, 1e-9);
    EXPECT_NEAR(p[0].y, 5, 1e-9);
    EXPECT_NEAR(p[1].x, 5 + c.width * std::cos(c.rotation), 1e-9);
    EXPECT_NEAR(p[1].y, 5 + c.width * std::sin(c.rotation), 1e-9);
    EXPECT_NEAR(p[2].x, 5 + c.height * std::sin(c.rotation), 1e-9);
    EXPECT_NEAR(p[2].y, 5 - c.height * std::cos(c.rotation), 1e-9);
  }
}

// The size groups of a list or a file are derived data: a list that gives them, and a file
// that holds wrong ones, change nothing; a change of the contents changes them.
TEST_F(MTextSize, GivenSizesAreNotTaken) {
  kds_name name;
  ASSERT_EQ(kvdbHandEnt("40", name), RTNORM);
  KvRbChain read(kvdbEntGet(name));
  EXPECT_DOUBLE_EQ(group(read.get(), 42)->resval.real, 8);
  EXPECT_DOUBLE_EQ(group(read.get(), 43)->resval.real, 2 + 10.0 / 3);

  const double at[3] = {0, 0, 0};
  ASSERT_TRUE(make(kvutBuildList(RTDXF0, "MTEXT", 10, at, 40, 1.0, 1, "ABC", 42, 50.0, 43, 60.0, RTNONE), name));
  KvRbChain made(kvdbEntGet(name));
  EXPECT_DOUBLE_EQ(group(made.get(), 42)->resval.real, 3);
  EXPECT_DOUBLE_EQ(group(made.get(), 43)->resval.real, 1);

  for (resbuf* rb = made.get(); rb; rb = rb->next) {
    if (rb->restype == 40) rb->resval.real = 2;
    if (rb->restype == 42) rb->resval.real = -1;
  }
  ASSERT_EQ(kvdbEntMod(made.get()), RTNORM);
  KvRbChain changed(kvdbEntGet(name));
  EXPECT_DOUBLE_EQ(group(changed.get(), 42)->resval.real, 6);
  EXPECT_DOUBLE_EQ(group(changed.get(), 43)->resval.real, 2);
}

// A text is measured once and keeps its size until its groups or its style's font or width
// factor change, whichever way they change: every change below gives the size a new copy of the
// text, measured from nothing, has.
TEST_F(MTextSize, KeptUntilTheTextOrItsFormatChanges) {
  KvDbUndoController* undo = db->startUndo();
  kds_name name;
  const double at[3] = {0, 0, 0};
  ASSERT_TRUE(make(kvutBuildList(RTDXF0, "MTEXT", 10, at, 40, 1.0, 41, 0.0, 7, "NARROW", 1, "AB CD\\PEF", RTNONE),
                   name));
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, name), Kv::eOk);
  KvDbObjectId narrow = db->textStyleTableId();
  {
    KvDbObjectPointer<KvDbTextStyleTable> styles(db->textStyleTableId(), KvDb::kForRead);
    ASSERT_EQ(styles->getAt("NARROW", narrow), Kv::eOk);
  }
  auto withText = [&](const std::function<void(KvDbMText*)>& change) {
    KvDbObjectPointer<KvDbMText> t(id, KvDb::kForWrite);
    ASSERT_TRUE(t);
    change(t.get());
  };
  auto listed = [&](int code) {
    KvRbChain list(kvdbEntGet(name));
    return group(list.get(), code) ? group(list.get(), code)->resval.real : NAN;
  };
  auto modContents = [&](const char* contents) {
    KvRbChain list(kvdbEntGet(name));
    for (resbuf* rb = list.get(); rb; rb = rb->next)
      if (rb->restype == 1) {
        std::free(rb->resval.str);
        rb->resval.str = strdup(contents);
      }
    ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  };
  const struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"contents through the class", [&] { withText([](KvDbMText* t) { t->setContents("ABCDEFGH"); }); }},
      {"contents through the list", [&] { modContents("AB CD EF GH\\PX"); }},
      {"text height", [&] { withText([](KvDbMText* t) { t->setTextHeight(3); }); }},
      {"reference width", [&] { withText([](KvDbMText* t) { t->setWidth(4); }); }},
      {"line spacing", [&] { withText([](KvDbMText* t) { t->setLineSpacingFactor(2); }); }},
      {"the style's width factor",
       [&] {
         KvDbObjectPointer<KvDbTextStyleTableRecord> s(narrow, KvDb::kForWrite);
         s->setXScale(0.75);
       }},
      {"another style", [&] { withText([&](KvDbMText* t) { t->setTextStyle(db->textStyleStandard()); }); }},
      {"groups edited in place", [&] { withText([](KvDbMText* t) { t->fieldForWrite(40)->real[0] = 1.5; }); }},
      {"a step taken back", [&] { undo->undo(1); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const double w0 = listed(42), h0 = listed(43);
    // Each change a step of its own, for the last to take back.
    const bool takesBack = std::string(c.what) == "a step taken back";
    if (!takesBack) undo->beginGroup();
    c.make();
    if (!takesBack) undo->endGroup();
    KvDbObjectPointer<KvDbMText> t(id, KvDb::kForRead);
    ASSERT_TRUE(t);
    std::unique_ptr<KvDbMText> fresh(KvDbMText::cast(t->cloneObject()));
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->actualWidth() != w0 || fresh->actualHeight() != h0) << "the change changes the size";
    EXPECT_DOUBLE_EQ(t->actualWidth(), fresh->actualWidth());
    EXPECT_DOUBLE_EQ(t->actualHeight(), fresh->actualHeight());
    t->close();
    EXPECT_DOUBLE_EQ(listed(42), fresh->actualWidth());
    EXPECT_DOUBLE_EQ(listed(43), fresh->actualHeight());
  }
  // A text of no drawing, changed through its class.
  KvDbMText loose;
  loose.setTextHeight(1);
  loose.setContents("AB");
  EXPECT_DOUBLE_EQ(loose.actualWidth(), 2);
  loose.setContents("ABCD\\PX");
  EXPECT_DOUBLE_EQ(loose.actualWidth(), 4);
  EXPECT_DOUBLE_EQ(loose.actualHeight(), 1 + 5.0 / 3);
  loose.fieldForWrite(40)->real[0] = 2;
  EXPECT_DOUBLE_EQ(loose.actualWidth(), 8);
}

// A saved drawing holds the measured size, and ezdxf reads it as the text's rectangle.
TEST_F(MTextSize, FilesHoldTheMeasuredSize) {
  std::string text, error;
  ASSERT_TRUE(kvdxfWriteText(db.get(), text, error)) << error;
  EXPECT_NE(text.find("\n 42\n8.0\n 43\n5.33333333333333"), std::string::npos) << text;
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed";
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kvdxf_mtext_size_" + std::to_string(::getpid()) + ".dxf");
  std::ofstream(path, std::ios::binary) << text;
  std::string out;
  const std::string cmd =
      "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
      "print(*[(round(e.dxf.rect_width, 6), round(e.dxf.rect_height, 6)) for e in d.modelspace().query('MTEXT')])\" '" +
      path.string() + "' 2>&1";
  ASSERT_EQ(korvtest::runProgram(cmd, &out), 0) << out;
  std::filesystem::remove(path);
  EXPECT_EQ(out, "(8.0, 5.333333)\n");
}

}  // namespace
