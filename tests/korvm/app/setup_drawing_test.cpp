// The drawing set-up from a template: KNCURSTD kept by KvMe's manager across save and reopen,
// copied from the template, and the set-up's other changes with undo recording off.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_fixture.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvm/app/setup_drawing.h"
#include "korvm/blocks/text_conversion.h"
#include "kvme/kvme_modules.h"
#include "kvme/kvme_sysvar_manager.h"
#include "siblings/knvutil15/knvutil15.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"

namespace {

using SetupDrawing = MainModuleTest;

const std::string kTemplate = std::string(KORV_SOURCE_DIR) + "/tests/data/setup_template.dwt";

KvDbDatabase* current() { return kvDocManagerPtr()->curDocument()->database(); }

template <class F>
F* utility(const char* name) {
  HMODULE lib = GetModuleHandleA("knvutil15.kvx");
  return lib ? reinterpret_cast<F*>(GetProcAddress(lib, name)) : nullptr;
}

bool hasTextStyle(KvDbDatabase* db, const char* name) {
  KvDbTextStyleTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  bool has = table->has(name);
  table->close();
  return has;
}

}  // namespace

TEST_F(SetupDrawing, CurrentStandardSurvivesSaveAndReopen) {
  load();
  std::string value = "unchanged";
  EXPECT_EQ(mvl_read_kncurstd(value, current()), 0);  // a document's drawing gets the variable
  EXPECT_EQ(value, "");
  ASSERT_EQ(mvl_write_kncurstd("DIN", nullptr), 0);
  char path[] = "/tmp/korv_setupXXXXXX.dxf";
  int fd = mkstemps(path, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string error;
  ASSERT_TRUE(kvedWriteDrawing(current(), path, KvDb::kNativeFormat, &error)) << error;
  std::unique_ptr<KvDbDatabase> reopened(kvedReadDrawing(path, &error));
  remove(path);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(mvl_read_kncurstd(value, reopened.get()), 0);
  EXPECT_EQ(value, "DIN");

  // Unloaded, the main module's drawing still files the variable as what it is.
  kvrxDynamicLinker()->unloadAll();
  ASSERT_FALSE(kvmeClassesInitialised("korvm"));
  ASSERT_TRUE(kvedWriteDrawing(current(), path, KvDb::kNativeFormat, &error)) << error;
  load();
  reopened.reset(kvedReadDrawing(path, &error));
  remove(path);
  ASSERT_TRUE(reopened) << error;
  EXPECT_EQ(mvl_read_kncurstd(value, reopened.get()), 0);
  EXPECT_EQ(value, "DIN");

  // A side database without a manager gets none: nothing to read or write there.
  std::unique_ptr<KvDbDatabase> side(new KvDbDatabase(true));
  EXPECT_EQ(mvl_read_kncurstd(value, side.get()), 2);
  EXPECT_EQ(mvl_write_kncurstd("X", side.get()), 2);
  EXPECT_EQ(value, "DIN");

  // The typed reference refuses an object of another class.
  DbRef__KvImSysVar wrong(current()->namedObjectsDictionaryId(), KvDb::kForRead);
  EXPECT_FALSE(wrong);
  EXPECT_EQ(wrong.openStatus(), Kv::eWrongObjectType);
}

TEST_F(SetupDrawing, TemplateIsTakenOverWithUndoRecordingOff) {
  load();
  resbuf expert{};
  expert.restype = RTSHORT;
  expert.resval.i16 = 5;
  ASSERT_EQ(kvedSetVar("EXPERT", &expert), RTNORM);
  KvDbDatabase* db = current();
  ASSERT_EQ(db->setDimAssoc(1), Kv::eOk);
  ASSERT_EQ(db->setMirrtext(true), Kv::eOk);
  ASSERT_FALSE(hasTextStyle(db, "TPLSTYLE"));
  int stepsBefore = db->undoController()->stepCount();
  ASSERT_EQ(kvedCommand(RTSTR, "knsetupdwg", RTSTR, kTemplate.c_str(), RTNONE), RTNORM) << output.text();
  EXPECT_TRUE(hasTextStyle(db, "TPLSTYLE")) << output.text();
  std::string value;
  EXPECT_EQ(mvl_read_kncurstd(value, db), 0);
  EXPECT_EQ(value, "DIN");
  EXPECT_EQ(db->dimAssoc(), 2);
  EXPECT_FALSE(db->mirrtext());
  EXPECT_TRUE(db->undoRecording());
  // Nothing of the set-up went into the undo journal: undoing the command takes nothing back.
  db->undoController()->undo(db->undoController()->stepCount() - stepsBefore);
  EXPECT_EQ(db->dimAssoc(), 2);
  EXPECT_TRUE(hasTextStyle(db, "TPLSTYLE"));
}

TEST(UndoRecording, OffNotesNoChange) {
  KvDbDatabase db(true);
  KvDbUndoController* undo = db.startUndo();
  ASSERT_NE(undo, nullptr);
  {
    MvlUndoRecordingOff off(&db);
    EXPECT_FALSE(db.undoRecording());
    ASSERT_EQ(db.setDimAssoc(0), Kv::eOk);
  }
  EXPECT_TRUE(db.undoRecording());
  ASSERT_EQ(db.setMirrtext(true), Kv::eOk);
  undo->undo(10);
  EXPECT_EQ(db.dimAssoc(), 0);   // kept: not recorded
  EXPECT_FALSE(db.mirrtext());   // taken back
  EXPECT_EQ(db.setDimAssoc(3), Kv::eInvalidInput);
}

TEST_F(SetupDrawing, OldTextsAreConvertedByTheScriptSwitches) {
  load();
  KvRbChain text(kvutBuildList(RTDXF0, "TEXT", 10, std::array<double, 3>{0, 0, 0}.data(), 40, 2.5, 1,
                               "30\xc2\xb0 \xc2\xb1" "0.1 \xc3\x9d" "20", RTNONE));
  ASSERT_EQ(kvdbEntMake(text.get()), RTNORM);
  kds_name made = {0, 0};
  ASSERT_EQ(kvdbEntLast(made), RTNORM);
  auto textOf = [&] {
    KvRbChain list(kvdbEntGet(made));
    const resbuf* rb = list.get();
    while (rb && rb->restype != 1) rb = rb->next;
    return std::string(rb ? rb->resval.str : "");
  };
  // Without repchar nothing changes; with it the old characters become their codes.
  EXPECT_EQ(mvl_cvt_translate_texts(), 1);
  EXPECT_EQ(textOf(), "30\xc2\xb0 \xc2\xb1" "0.1 \xc3\x9d" "20");
  KvRbChain t(kvutBuildList(RTT, RTNONE));
  ASSERT_EQ(kvedPutSym("repchar", t.get()), RTNORM);
  EXPECT_EQ(mvl_cvt_translate_texts(), 1);
  EXPECT_EQ(textOf(), "30%%d %%p0.1 %%c20");

  // A text with a translation record is brought into the current language by the conversion
  // (the translation itself is the drawing texts' to test): the walk goes through it.
  ASSERT_EQ(kvdbRegApp("MAVREN_MVLTRA_14"), RTNORM);
  KvRbChain list(kvdbEntGet(made));
  resbuf* tail = list.get();
  while (tail->next) tail = tail->next;
  tail->next = kvutNewRb(-3);
  tail->next->next = kvutBuildList(1001, "MAVREN_MVLTRA_14", 1002, "{", 1070, 1, 1000, "MVLTRATX,Hallo", 1000,
                                   "30%%d %%p0.1 %%c20", 1000, "FRA", 1070, 0, 1040, 1.0, 1070, 0, 1002, "}", RTNONE);
  ASSERT_EQ(kvdbEntMod(list.get()), RTNORM);
  EXPECT_EQ(mvl_attchg(list.get(), 3), 1);  // no such group: nothing to do
  EXPECT_EQ(mvl_attchg(list.get(), 1), 1);
  EXPECT_EQ(mvl_cvt_translate_texts(), 1);
  KvRbChain nil(kvutBuildList(RTNIL, RTNONE));
  ASSERT_EQ(kvedPutSym("repchar", nil.get()), RTNORM);
}

TEST_F(SetupDrawing, QuestionAnsweredNoChangesNothing) {
  load();
  // The question is asked only at the lower EXPERT levels; the setting is the session's, so a
  // test run before this one may have raised it.
  resbuf expert{};
  expert.restype = RTSHORT;
  expert.resval.i16 = 0;
  ASSERT_EQ(kvedSetVar("EXPERT", &expert), RTNORM);
  KvDbDatabase* db = current();
  ASSERT_EQ(db->setDimAssoc(1), Kv::eOk);
  kvwinResetDialogs();
  kvwinQueueMessageBoxAnswer(IDNO);
  output.clear();
  ASSERT_EQ(kvedCommand(RTSTR, "knsetupdwg", RTNONE), RTNORM) << output.text();
  EXPECT_NE(kvwinMessageBoxTranscript().find("drafting-standard template. Go on?"), std::string::npos)
      << kvwinMessageBoxTranscript();
  EXPECT_EQ(output.text().find("Setting the drawing up"), std::string::npos) << output.text();
  EXPECT_EQ(db->dimAssoc(), 1);
}

TEST_F(SetupDrawing, EnterTakesTheStandardsTemplate) {
  load();
  auto* setDrawing = utility<int(const char*)>("knvutil_test_set_standard_drawing");
  auto* reset = utility<void()>("knvutil_test_reset");
  auto* serviceOf = utility<void*()>("mvlCfgSvc");
  ASSERT_TRUE(setDrawing && reset && serviceOf);
  auto* service = static_cast<KnvUtilCfgService*>(serviceOf());
  ASSERT_EQ(setDrawing(kTemplate.c_str()), 1);
  ASSERT_EQ(service->setValue("TEMPLATE", kTemplate.c_str()), 1);
  resbuf expert{};
  expert.restype = RTSHORT;
  expert.resval.i16 = 5;
  ASSERT_EQ(kvedSetVar("EXPERT", &expert), RTNORM);
  ASSERT_FALSE(hasTextStyle(current(), "TPLSTYLE"));
  // Enter answers the default, the standard's template.
  ASSERT_EQ(kvedCommand(RTSTR, "knsetupdwg", RTSTR, "", RTNONE), RTNORM) << output.text();
  reset();
  EXPECT_TRUE(hasTextStyle(current(), "TPLSTYLE")) << output.text();
}
