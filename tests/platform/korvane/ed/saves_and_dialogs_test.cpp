// Saves in the host's formats (SAVEAS's format codes, the document's code, the downgrade-save
// notification, the database's 2000 save, CMDNAMES during QSAVE), WBLOCK, and the host's file
// selection with its callbacks and the dialog-answer queue.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include "korvane/db/dxffile/dxf_file.h"
#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/lisp/kvlisp.h"
#include "tests/support/editor_fixture.h"

namespace {

class Saves : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // One folder a test and a process: the tests of a program run side by side, and two
    // builds' runs share the temporary folder.
    dir = ::testing::TempDir() + "korv_saves_" + std::to_string(::getpid()) + "_" +
          ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    kvedDialogLogClear();
    kvedDialogAnswersClear();
  }
  void TearDown() override {
    kvedDialogAnswersClear();
    EditorTest::TearDown();
    std::filesystem::remove_all(dir);
  }
  std::string dir;
};

// Every save as its reactors hear it: the notification (with the downgrade's format code), the
// document's format then, CMDNAMES.
class SaveLog : public KvEditorReactor {
 public:
  void beginSave(KvDbDatabase* db, const char*) override {
    add("begin", db);
    if (refuse) veto();
  }
  void downgradeSave(KvDbDatabase* db, int code) override { add("downgrade " + std::to_string(code), db); }
  void saveComplete(KvDbDatabase* db, const char*) override { add("complete", db); }
  void abortSave(KvDbDatabase* db) override { add("abort", db); }
  void add(const std::string& what, KvDbDatabase* db) {
    KvApDocument* doc = kvDocManagerPtr()->document(db);
    resbuf names{};
    std::string cmd;
    if (kvedGetVar("CMDNAMES", &names) == RTNORM) {
      cmd = names.resval.str ? names.resval.str : "";
      std::free(names.resval.str);
    }
    lines.push_back(what + " " + std::to_string(doc ? doc->formatForSave() : 0) + (cmd.empty() ? "" : " " + cmd));
  }
  std::vector<std::string> lines;
  bool refuse = false;
};

int callbackCalls = 0;
int answer431(char**, void*, const char*, int, const char*, const char*, int*, const char*, int*, void*, const char*,
              void*) {
  ++callbackCalls;
  return kKvFileSelectNotHandled;
}
int answerChosen(char** chosen, void*, const char*, int, const char*, const char*, int*, const char*, int* index,
                 void*, const char*, void*) {
  ++callbackCalls;
  *chosen = static_cast<char*>(std::malloc(8));
  std::strcpy(*chosen, "mine");
  if (index) *index = 7;
  return 0;
}

}  // namespace

TEST_F(Saves, SaveAsTakesTheFormatCodesAndTheDocumentKeepsIt) {
  SaveLog log;
  ScopedReactor<KvEditorReactor, KvEditor> scoped(kvedEditor(), &log);
  EXPECT_EQ(doc->formatForSave(), KvDb::kNativeFormat);
  // An unknown code asks again; 8 is taken, and the save hears that it is an older format.
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSHORT, 5, RTSHORT, 8, RTSTR, (dir + "old").c_str(), RTNONE), RTNORM);
  EXPECT_NE(output.text().find("\nUnknown file format 5."), std::string::npos) << output.text();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"begin 8 SAVEAS", "downgrade 8 8 SAVEAS", "complete 8 SAVEAS"}));
  EXPECT_EQ(doc->formatForSave(), KvDb::kOlderFormat);
  // QSAVE saves in the document's format; CMDNAMES says QSAVE while it saves.
  log.lines.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"begin 8 QSAVE", "downgrade 8 8 QSAVE", "complete 8 QSAVE"}));
  // Enter (or DXF) keeps it; the host's own format has no downgrade notice.
  log.lines.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSTR, "_DXF", RTSTR, (dir + "old").c_str(), RTNONE), RTNORM);
  EXPECT_EQ(doc->formatForSave(), KvDb::kOlderFormat);
  ASSERT_EQ(kvedCommand(RTSTR, "_.SAVEAS", RTSHORT, 24, RTSTR, (dir + "own").c_str(), RTNONE), RTNORM);
  EXPECT_EQ(doc->formatForSave(), KvDb::kNativeFormat);
  EXPECT_EQ(log.lines.back(), "complete 24 SAVEAS");

  // The database's 2000 save goes as the document's save in format 12, and leaves the
  // document's format as it was.
  log.lines.clear();
  ASSERT_EQ(kvdbSaveAs2000(doc->database(), (dir + "for2000.dxf").c_str()), Kv::eOk);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"begin 12", "downgrade 12 12", "complete 12"}));
  EXPECT_EQ(doc->formatForSave(), KvDb::kNativeFormat);
  EXPECT_STREQ(doc->docTitle(), "for2000.dxf");
  EXPECT_EQ(doc->database()->saveAs((dir + "plain.dxf").c_str()), Kv::eOk);
  EXPECT_EQ(log.lines.back(), "complete 24");
  // A database without a document is written with the notifications around it.
  KvDbDatabase loose;
  log.lines.clear();
  EXPECT_EQ(kvdbSaveAs2000(&loose, (dir + "loose.dxf").c_str()), Kv::eOk);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"begin 0", "downgrade 12 0", "complete 0"}));
  EXPECT_NE(kvdbSaveAs(&loose, (dir + "no/such/folder/x.dxf").c_str(), KvDb::kNativeFormat), Kv::eOk);
  EXPECT_EQ(log.lines.back(), "abort 0");
  // A refused save writes nothing and says so, the document's and the loose database's alike.
  log.refuse = true;
  for (KvDbDatabase* db : {doc->database(), static_cast<KvDbDatabase*>(&loose)}) {
    const std::string target = dir + "refused.dxf";
    log.lines.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_NE(kvdbSaveAs(db, target.c_str(), KvDb::kNativeFormat), Kv::eOk);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "korv: the save of " + target + " was refused\n");
    EXPECT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines.back().substr(0, 5), "abort");
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(Saves, WblockWritesTheSelectionIntoANewDrawing) {
  const double a[3] = {0, 0, 0}, b[3] = {4, 3, 0};
  kds_name line, other;
  KvRbChain list(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, a, 11, b, RTNONE));
  ASSERT_EQ(kvdbEntMakeX(list.get(), line), RTNORM);
  ASSERT_EQ(kvdbEntMakeX(list.get(), other), RTNORM);
  list.reset();
  const std::string file = dir + "piece.dxf";
  ASSERT_EQ(kvedCommand(RTSTR, "_.WBLOCK", RTSTR, file.c_str(), RTSTR, "", RTSTR, "1,1", RTENAME, line, RTSTR, "", RTNONE),
            RTNORM)
      << output.text();
  std::string error;
  std::unique_ptr<KvDbDatabase> written = kvdxfReadFile(file, error);
  ASSERT_TRUE(written) << error;
  int count = 0;
  for (KvDbObjectId id = written->firstEntity(); !id.isNull(); id = written->nextEntity(id)) ++count;
  EXPECT_EQ(count, 1);
  const resbuf* base = written->headerVar("$INSBASE");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->resval.point[0], 1.0);
  // The objects stay in the drawing; with nothing selected nothing is written.
  EXPECT_FALSE(KvDbObjectId::fromOldId(line[0]).isErased());
  EXPECT_EQ(kvedCommand(RTSTR, "_.WBLOCK", RTSTR, (dir + "none").c_str(), RTSTR, "", RTSTR, "", RTSTR, "", RTNONE), RTNORM);
  EXPECT_FALSE(std::filesystem::exists(dir + "none.dxf"));
}

// A save over the drawing's own file that another program changed since it was opened or last
// saved (written in place, or another file renamed over it) asks first; with nobody to answer
// it is refused, the other program's work and the drawing's changes kept. A file removed since
// is written as any new one.
TEST_F(Saves, ASaveOverAFileAnotherProgramChangedAsksFirst) {
  const std::string file = dir + "part.dxf";
  std::filesystem::copy_file(KORV_SOURCE_DIR "/examples/bracket.dxf", file);
  KvApDocument* opened = kvDocManagerPtr()->openDocument(file.c_str());
  ASSERT_NE(opened, nullptr);
  auto edit = [] {
    const double a[3] = {0, 0, 0}, b[3] = {4, 3, 0};
    KvRbChain line(kvutBuildList(RTDXF0, "LINE", 8, "0", 10, a, 11, b, RTNONE));
    ASSERT_EQ(kvdbEntMake(line.get()), RTNORM);
  };
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto otherProgramWrites = [&](bool renamedOver) {
    const std::string theirs = renamedOver ? dir + "theirs.tmp" : file;
    std::ofstream(theirs, std::ios::binary | std::ios::trunc) << "0\nEOF\n";
    if (renamedOver) std::filesystem::rename(theirs, file);
  };
  const std::string question = "was changed by another program since it was opened or last saved";
  for (bool renamedOver : {false, true}) {
    SCOPED_TRACE(renamedOver ? "renamed over" : "written in place");
    edit();
    otherProgramWrites(renamedOver);
    // Nobody to ask: refused, their file and the drawing's changes as they were.
    output.clear();
    EXPECT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTERROR);
    EXPECT_NE(output.text().find("The drawing was not saved."), std::string::npos) << output.text();
    EXPECT_EQ(read(file), "0\nEOF\n");
    EXPECT_EQ(opened->database()->dbmod() != 0, true);
    // Asked, No keeps their file; Yes writes over it, and the next save asks nothing.
    ASSERT_EQ(kvedInputQueueText("No"), RTNORM);
    output.clear();
    EXPECT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTERROR);
    EXPECT_NE(output.text().find(question), std::string::npos) << output.text();
    EXPECT_EQ(read(file), "0\nEOF\n");
    ASSERT_EQ(kvedInputQueueText("Yes"), RTNORM);
    EXPECT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
    EXPECT_NE(read(file).find("LINE"), std::string::npos);
    EXPECT_EQ(opened->database()->dbmod(), 0);
    edit();
    output.clear();
    EXPECT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
    EXPECT_EQ(output.text().find(question), std::string::npos) << output.text();
    EXPECT_EQ(opened->database()->dbmod(), 0);
  }
  // Removed by another program: nothing of theirs to keep, the save writes the file.
  std::filesystem::remove(file);
  edit();
  EXPECT_EQ(kvedCommand(RTSTR, "_.QSAVE", RTNONE), RTNORM);
  EXPECT_NE(read(file).find("LINE"), std::string::npos);
  EXPECT_EQ(kvedInputQueuedCount(), 0);
}

TEST_F(Saves, FileSelectionAsksTheCallbacksThenTheHostsDialog) {
  callbackCalls = 0;
  ASSERT_TRUE(s_pServices->registerSelectFileCallback("Plain", &answer431));
  ASSERT_TRUE(s_pServices->registerSelectFileCallback("First", &answer431, false, true));
  EXPECT_EQ(s_pServices->selectFileCallbacks(), (std::vector<std::string>{"First", "Plain"}));
  // Both leave it to the host: its dialog takes the queued steps.
  std::string script =
      "(korv_dialog_answers '(\"type\" 1) '(\"file\" \"part\") '(\"accept\"))";
  std::string out;
  ASSERT_TRUE(KvLispEnv::current()->evaluate(script.c_str(), &out));
  EXPECT_EQ(out, "T");
  char* chosen = nullptr;
  int index = 0;
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Save", kKvFileSelectSave, dir.c_str(), "Drawing1", nullptr,
                                    "dwg;dxf", &index, nullptr, "Drawing|Exchange", nullptr),
            0);
  EXPECT_EQ(callbackCalls, 2);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), dir + "part.dxf");
  EXPECT_EQ(index, 1);
  std::free(chosen);
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_dialog_log T)", &out));
  EXPECT_EQ(out, "((\"FILE\" \"Save\" (\"types\" \"Drawing|Exchange\") (\"type\" \"0\") (\"file\" \"Drawing1\")))");
  // Nothing queued: cancelled. Steps that run out: cancelled too.
  chosen = nullptr;
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Open", 0, nullptr, nullptr, nullptr, "dxf", nullptr, nullptr,
                                    nullptr, nullptr),
            RTCAN);
  kvedDialogAnswersQueue({{"file", "x", true}});
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Open", 0, nullptr, nullptr, nullptr, "dxf", nullptr, nullptr,
                                    nullptr, nullptr),
            RTCAN);
  EXPECT_EQ(chosen, nullptr);
  // A callback that answers takes it over; removed, it is asked no more.
  ASSERT_TRUE(s_pServices->registerSelectFileCallback("Mine", &answerChosen, false, true));
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Open", 0, nullptr, nullptr, nullptr, "dxf", &index, nullptr,
                                    nullptr, nullptr),
            0);
  EXPECT_STREQ(chosen, "mine");
  std::free(chosen);
  for (const char* name : {"Mine", "First", "Plain"}) EXPECT_TRUE(s_pServices->registerSelectFileCallback(name, nullptr, true));
  EXPECT_FALSE(s_pServices->registerSelectFileCallback("Mine", nullptr, true));
  EXPECT_TRUE(s_pServices->selectFileCallbacks().empty());
  // Steps of another form are refused whole.
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(1 2))", &out));
  EXPECT_FALSE(KvLispEnv::current()->evaluate("(korv_dialog_answers \"accept\")", &out));
  EXPECT_EQ(kvedDialogAnswersQueued(), 0u);
}

namespace {
int mapToA(char** mapped, const char*) {
  *mapped = strdup("a.dxf");
  return 0;
}
int mapNothing(char**, const char*) { return kKvFileSelectNotHandled; }
}  // namespace

// A callback taken back and given again (as a module does around each command) takes the place
// a new one would, and is neither listed nor asked while it is out; by its slot as by its name.
TEST(HostServices, MappingCallbacksTakenBackAndGivenAgainStandWhereNewOnesWould) {
  KvDbHostApplicationServices services, bySlot, alone;
  EXPECT_EQ(bySlot.mapFileCallbackSlot("A"), 0);
  EXPECT_FALSE(bySlot.keepMapFileCallback(1, &mapToA));
  // A lone callback, taken back twice and given again by its slot.
  ASSERT_TRUE(alone.registerMapFileCallback("S", &mapToA));
  const int s = alone.mapFileCallbackSlot("S");
  EXPECT_TRUE(alone.keepMapFileCallback(s, nullptr));
  EXPECT_FALSE(alone.keepMapFileCallback(s, nullptr));
  EXPECT_TRUE(alone.mapFileCallbacks().empty());
  EXPECT_EQ(alone.mapFileName("x.dxf"), "x.dxf");
  EXPECT_TRUE(alone.keepMapFileCallback(s, &mapToA));
  EXPECT_EQ(alone.mapFileCallbacks(), std::vector<std::string>{"S"});
  EXPECT_EQ(alone.mapFileName("x.dxf"), "a.dxf");
  struct Step {
    const char* name;
    KvMapFileFn fn;
    bool remove;
    bool primary;
    bool answer;
    std::vector<std::string> order;
    const char* used;  // what "x.dxf" maps to then
  } steps[] = {
      {"A", &mapToA, false, false, true, {"A"}, "a.dxf"},
      {"B", &mapNothing, false, false, true, {"A", "B"}, "a.dxf"},
      {"A", nullptr, true, false, true, {"B"}, "x.dxf"},
      {"A", nullptr, true, false, false, {"B"}, "x.dxf"},
      {"A", &mapToA, false, false, true, {"B", "A"}, "a.dxf"},
      {"P", &mapNothing, false, true, true, {"P", "B", "A"}, "a.dxf"},
      {"P", nullptr, true, false, true, {"B", "A"}, "a.dxf"},
      {"P", &mapNothing, false, false, true, {"B", "A", "P"}, "a.dxf"},
      {"A", &mapToA, false, true, true, {"A", "B", "P"}, "a.dxf"},
      {"B", nullptr, true, false, true, {"A", "P"}, "a.dxf"},
      {"B", &mapNothing, false, true, true, {"B", "A", "P"}, "a.dxf"},
      {"P", &mapToA, false, false, true, {"B", "A", "P"}, "a.dxf"},
      {"A", nullptr, true, false, true, {"B", "P"}, "a.dxf"},
      {"P", &mapNothing, false, false, true, {"B", "P"}, "x.dxf"},
      {"", &mapToA, false, false, false, {"B", "P"}, "x.dxf"},
      {"C", nullptr, false, false, false, {"B", "P"}, "x.dxf"},
  };
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::Message() << "step " << i++ << " " << step.name);
    EXPECT_EQ(services.registerMapFileCallback(step.name, step.fn, step.remove, step.primary), step.answer);
    EXPECT_EQ(services.mapFileCallbacks(), step.order);
    EXPECT_EQ(services.mapFileName("x.dxf"), step.used);
    // A name kept once is given and taken back by its slot, a new one by its name.
    const int slot = bySlot.mapFileCallbackSlot(step.name);
    EXPECT_EQ(slot ? bySlot.keepMapFileCallback(slot, step.remove ? nullptr : step.fn, step.primary)
                   : bySlot.registerMapFileCallback(step.name, step.fn, step.remove, step.primary),
              step.answer);
    EXPECT_EQ(bySlot.mapFileCallbacks(), step.order);
    EXPECT_EQ(bySlot.mapFileName("x.dxf"), step.used);
  }
}

// A step for a key the host's file selection or options dialog lacks is not dropped silently:
// the dialog's record keeps it, refused, and the steps after it run.
TEST_F(Saves, StepsForKeysAHostDialogLacksAreLogged) {
  std::string out;
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_dialog_log T) (korv_dialog_answers '(\"name\" \"part\") "
                                             "'(\"file\" \"part\") '(\"accept\"))",
                                             &out));
  char* chosen = nullptr;
  EXPECT_EQ(s_pServices->selectFile(&chosen, nullptr, "Open", 0, dir.c_str(), nullptr, nullptr, "dxf", nullptr,
                                    nullptr, nullptr, nullptr),
            0);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::string(chosen), dir + "part.dxf");
  std::free(chosen);
  ASSERT_TRUE(KvLispEnv::current()->evaluate("(korv_dialog_answers '(\"colour\" 3) '(\"accept\")) "
                                             "(command \"_.OPTIONS\") (korv_dialog_log T)",
                                             &out));
  EXPECT_EQ(out,
            "((\"FILE\" \"Open\" (\"types\" \"dxf\") (\"type\" \"0\") (\"file\" \"\") (STEPS \"refused name: no such "
            "tile\")) (\"OPTIONS\" \"Options\" (\"profile\" \"<<Unnamed Profile>>\") (STEPS \"refused colour: no such "
            "tile\")))");
}
