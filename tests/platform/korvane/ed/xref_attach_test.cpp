// The host's quiet reference attach and its drag jig: what the attach answers and places, the
// notifications a module hears (and may refuse), and a jig following queued cursor samples.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_jig.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_xref.h"
#include "tests/support/editor_fixture.h"

namespace {

namespace fs = std::filesystem;

// Notes the attach notifications; refuses beginAttach when asked to.
class AttachNotes : public KvEditorReactor {
 public:
  std::vector<std::string> notes;
  bool refuse = false;
  // The note is taken before the veto, so a refused attach still lists beginAttach.
  void beginAttach(KvDbDatabase*, const char*, KvDbDatabase*) override {
    notes.push_back("beginAttach");
    if (refuse) veto();
  }
  void endAttach(KvDbDatabase*) override { notes.push_back("endAttach"); }
  void abortAttach(KvDbDatabase*) override { notes.push_back("abortAttach"); }
  // The activity number is kept as text in the same list, which lets a test compare its place
  // among the other notifications.
  void xrefSubcommandAttachItem(KvDbDatabase*, int activity, const char*) override {
    notes.push_back("item " + std::to_string(activity));
  }
};

class XrefAttach : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // The process id keeps test processes running at the same time out of each other's files.
    folder = fs::temp_directory_path() / ("korv_xref_attach_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    // Both streams are closed when SetUp returns, so the files are complete before a test attaches
    // them.
    std::ofstream out(folder / "ext.dxf");
    out << "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n5.0\n21\n0.0\n31\n0.0\n0\nENDSEC\n0\nEOF\n";
    std::ofstream junk(folder / "junk.dxf");
    // Breaks off inside the line: group 10 wants a coordinate and gets words, and no section end
    // follows.
    junk << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n";
    // The editor is handed the address of a fixture member, so TearDown has to unregister it
    // before the fixture goes.
    kvedEditor()->addReactor(&notes);
  }
  void TearDown() override {
    kvedEditor()->removeReactor(&notes);
    EditorTest::TearDown();
    fs::remove_all(folder);
  }
  // Both ids are out parameters. A null name leaves the block to be named after the file.
  int attach(const std::string& file, const char* name, KvDbObjectId& block, KvDbObjectId& reference,
             const KvGePoint3d& at = KvGePoint3d(2, 3, 0), double scale = 1.5) {
    const KvGeVector3d scales(scale, scale, scale);
    const double rotation = 0;
    return kvedXrefAttach(file.c_str(), name, &block, &reference, &at, &scales, &rotation, 1, nullptr, nullptr);
  }
  fs::path folder;
  AttachNotes notes;
};

}  // namespace

TEST_F(XrefAttach, AnswersPlacesAndTellsTheEditor) {
  const std::string ext = (folder / "ext").string();  // ".dxf" added
  KvDbObjectId block, reference;
  ASSERT_EQ(attach(ext, nullptr, block, reference), 0);
  // The whole list is compared, so an extra, missing or reordered notification fails as well.
  EXPECT_EQ(notes.notes, (std::vector<std::string>{"item 0", "beginAttach", "endAttach", "item 4"}));
  {
    // The block scope closes the reference and its record before the next attach works with them.
    KvDbObjectPointer<KvDbBlockReference> ref(reference, KvDb::kForRead);
    ASSERT_TRUE(ref);
    EXPECT_EQ(ref->blockTableRecord(), block);
    EXPECT_STREQ(ref->blockName(), "ext");
    EXPECT_TRUE(ref->position().isEqualTo(KvGePoint3d(2, 3, 0)));
    EXPECT_DOUBLE_EQ(ref->scaleFactors().x, 1.5);
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    EXPECT_TRUE(rec->flags() & 4);
  }
  // Again under another name, and the attached block once more without reading the file.
  KvDbObjectId named, again, second;
  EXPECT_EQ(attach(ext, "EXT-B", named, second), 0);
  EXPECT_NE(named, block);
  EXPECT_EQ(attach(ext, "ext", again, second), 0);
  EXPECT_EQ(again, block);

  struct Case {
    const char* what;
    std::string file;
    const char* name;
    bool refuse;
    int answer;
    std::vector<std::string> notes;
  };
  // The first two cases stop before anything is announced. The unreadable file fails after item 0
  // but ahead of beginAttach, so abortAttach comes without a begin; the refused one has its begin
  // and ends with item 6, without abortAttach.
  const Case cases[] = {
      {"no such file", (folder / "none.dxf").string(), nullptr, false, 1, {}},
      {"invalid name", ext, "A<B", false, 2, {}},
      {"unreadable", (folder / "junk.dxf").string(), nullptr, false, 2, {"item 0", "abortAttach", "item 5"}},
      {"refused", ext, "EXT-C", true, 2, {"item 0", "beginAttach", "item 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Earlier attaches left their notes here, and each case compares the full list.
    notes.notes.clear();
    notes.refuse = c.refuse;
    KvDbObjectId b, r;
    EXPECT_EQ(attach(c.file, c.name, b, r), c.answer);
    EXPECT_TRUE(r.isNull());
    EXPECT_EQ(notes.notes, c.notes);
  }
  KvDbObjectId b, r;
  // One zero component is enough for answer 3; y and z are valid.
  const KvGeVector3d zero(0, 1, 1);
  const double rotation = 0;
  const KvGePoint3d at;
  EXPECT_EQ(kvedXrefAttach(ext.c_str(), nullptr, &b, &r, &at, &zero, &rotation, 1, nullptr, nullptr), 3);
  EXPECT_EQ(kvedXrefAttach(ext.c_str(), nullptr, &b, nullptr, &at, &zero, &rotation, 1, nullptr, nullptr), 3);
}

namespace {

// Drags a line of its own by its start point.
class LineJig final : public KvEdJig {
 public:
  LineJig() : m_line(std::make_unique<KvDbLine>(KvGePoint3d(0, 0, 0), KvGePoint3d(1, 0, 0))) {}
  DragStatus sampler() override {
    KvGePoint3d p;
    const DragStatus st = acquirePoint(p);
    // Enter and cancel leave here with the line untouched, so it stays at the last accepted
    // position.
    if (st != kAccepted) return st;
    // A repeated position is reported as unchanged, which keeps it out of the count of samples and
    // draws nothing.
    if (p == m_line->startPoint()) return kUnchanged;
    m_line->setStartPoint(p);
    return kAccepted;
  }
  // Nothing is left to do, since sampler has already moved the line.
  bool update() override { return true; }
  // The jig keeps ownership; the pointer is good only as long as the jig lives.
  KvDbEntity* entity() const override { return m_line.get(); }
  KvDbLine* line() const { return m_line.get(); }

 private:
  std::unique_ptr<KvDbLine> m_line;
};

}  // namespace

TEST_F(XrefAttach, TheJigFollowsSamplesUntilPickEnterOrCancel) {
  struct Case {
    const char* what;
    std::vector<KvGePoint3d> moves;
    int end;  // 0 pick at (9 9), 1 Enter, 2 cancel, 3 a typed point "4,4"
    KvEdJig::DragStatus status;
    int taken;
    KvGePoint3d start;
  };
  // For the pick, (2 2) counts once although queued twice, then (3 1) and the pick at (9 9) make
  // 3. Enter and cancel add no position, so only the move counts. The typed point counts as 1 by
  // itself.
  const Case cases[] = {
      {"pick", {{2, 2, 0}, {2, 2, 0}, {3, 1, 0}}, 0, KvEdJig::kAccepted, 3, {9, 9, 0}},
      {"enter", {{2, 2, 0}}, 1, KvEdJig::kNoInput, 1, {2, 2, 0}},
      {"cancel", {{2, 2, 0}}, 2, KvEdJig::kCancelled, 1, {2, 2, 0}},
      {"typed point", {}, 3, KvEdJig::kAccepted, 1, {4, 4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log outlasts a case, and the vectors are counted exactly below.
    kvedGraphicsLogClearVectors();
    // Moves go in ahead of the ending input, as the queue is read in order and the whole drag must
    // be waiting before drag() starts.
    for (const KvGePoint3d& m : c.moves) {
      double p[3];
      m.get(p);
      kvedInputQueueMove(p);
    }
    const double pick[3] = {9, 9, 0};
    if (c.end == 0) kvedInputQueuePoint(pick);
    if (c.end == 1) kvedInputQueueEnter();
    if (c.end == 2) kvedInputQueueCancel();
    if (c.end == 3) kvedInputQueueString("4,4");
    LineJig jig;
    EXPECT_EQ(jig.drag(), c.status);
    EXPECT_EQ(jig.samplesTaken(), c.taken);
    EXPECT_TRUE(jig.line()->startPoint().isEqualTo(c.start));
    // Each position taken drew the line once.
    EXPECT_EQ(kvedGraphicsLog().vectors.size(), static_cast<size_t>(c.taken));
    // The ending input was consumed too, so nothing spills into the next case.
    EXPECT_EQ(kvedInputQueuedCount(), 0);
  }
}
