// The service a client finds by name, over the host's automation objects and real documents:
// creating, opening, closing and activating drawings, prompts and errors, scheduled commands,
// data sets on objects; the drawings' descriptions, saves and picks; object references.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <unistd.h>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_layouts.h"
#include "korvane/rx/host_output.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_interception.h"
#include "korvm/pdm/pdm_services.h"
#include "korvm/pdm/pdm_application.h"
#include "kvme/kvme_state_mgr.h"
#include "tests/support/host_vars.h"
#include "tests/support/module_fixture.h"

namespace {

namespace fs = std::filesystem;

// A line in the model space of a drawing; its entity name into out when given.
KvDbObjectId addLine(KvDbDatabase* db, const KvGePoint3d& from, const KvGePoint3d& to, kds_name out = nullptr) {
  // Stays a default-constructed id if the model space cannot be opened, so callers get that back
  // as the sign of failure.
  KvDbObjectId id;
  KvDbObjectPointer<KvDbBlockTableRecord> ms(db->modelSpaceId(), KvDb::kForWrite);
  auto* line = new KvDbLine(from, to);
  // The || stops at a failed open, so the append runs only with an open record. On either failure
  // the drawing has not taken the line and it must be deleted here.
  if (!ms || ms->appendKvDbEntity(id, line) != Kv::eOk) {
    delete line;
    return id;
  }
  // Once appended, the line belongs to the drawing. It is closed and not deleted, and it must be
  // closed before a test opens it again through its id.
  line->close();
  if (out) {
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one.
    EXPECT_EQ(kvdbGetKdsName(out, id), Kv::eOk);
  }
  return id;
}

// SetUp and TearDown both put SDI back to 0, so a test that sets 1 and then stops at a failed
// assertion does not change the conditions of the next one.
void setSdi(int16_t value) { korvtest::setShortVar("SDI", value); }

// Hands out a raw counted object that the caller has to wrap in hold at once. Numbers, type and
// kind stay at 0 or empty, so what a test sees comes from the full name or from folder and file
// alone.
KvNvPDMDrawingDescriptor* descriptorOf(const std::string& full, const std::string& dir = "",
                                       const std::string& file = "") {
  return new KvNvPDMDrawingDescriptor(full, dir, file, 0, 0, "", "", "");
}

// One counted object, given back at the end of the scope.
template <class T>
using Held = KvNvCOMPtr<T>;

// For a pointer the caller already owns, fresh from new or handed out by a service call. Null is
// accepted, which lets refusals be written as EXPECT_FALSE(hold(...)); if such a call hands out an
// object after all, it is still given back.
template <class T>
Held<T> hold(T* p) {
  Held<T> h;
  h.assign(p);
  return h;
}

// Gives each test the running service, looked up by name as a client would do it, and an empty
// folder of its own for drawing files.
class PdmService : public korvtest::ModuleComponentsTest {
 protected:
  void SetUp() override {
    ModuleComponentsTest::SetUp();
    setSdi(0);
    // The cast gives null both when nothing is published under the name and when the published
    // object has another type. The ASSERT then ends SetUp, and gtest skips the test body, so the
    // tests can use app unchecked.
    app = dynamic_cast<KvNvPDMApplication*>(kvrxGetService("KvNvPDMService"));
    ASSERT_NE(app, nullptr);
    // The running test's name keeps the tests' files apart. The slash at the end matters: file
    // names are appended to dir directly, and the descriptor test compares the whole string.
    dir = ::testing::TempDir() + "korv_pdm_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    // Clears what an earlier run left behind, since several tests check whether a file exists.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  // SDI, the single part flag, the queued dialog answers and the dialog log outlive a test body,
  // so they are reset here, while the module components are still up.
  void TearDown() override {
    setSdi(0);
    KvMeStateMgr::setSinglePartFlag(0);
    kvedDialogAnswersClear();
    kvedDialogLogClear();
    ModuleComponentsTest::TearDown();
  }
  // A drawing file with one line, saved from a new document that is closed again.
  std::string drawingFile(const std::string& name) {
    KvApDocManager* dm = kvDocManagerPtr();
    // May be null when no document is open; it is activated again below so that making the file
    // does not change which drawing is current for the test.
    KvApDocument* was = dm->curDocument();
    KvApDocument* d = dm->newDocument();
    // One line gives the file some content; without it an empty drawing would be saved.
    addLine(d->database(), {0, 0, 0}, {10, 0, 0});
    const std::string path = dir + name;
    EXPECT_EQ(dm->saveDocument(d, path.c_str()), RTNORM);
    dm->closeDocument(d);
    if (was) dm->activateDocument(was);
    return path;
  }
  KvNvPDMApplication* app = nullptr;
  std::string dir;
};

}  // namespace

// Runs the unload callbacks by hand in the middle of a test. The instance is gone after that, so
// app must not be used below that call.
TEST_F(PdmService, IsPublishedUnderItsNameUntilTheModuleStops) {
  // With false, instance only asks for the object: after the unload the same call is expected to
  // give null and not a new service.
  EXPECT_EQ(app, KvNvPDMApplicationImpl::instance(false));
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleUnload);
  EXPECT_EQ(kvrxGetService("KvNvPDMService"), nullptr);
  EXPECT_EQ(KvNvPDMApplicationImpl::instance(false), nullptr);
  mvl_module_callbacks_run(*mvl_module_callbacks(), kMvlModuleStart);  // for the fixture's stop
}

TEST_F(PdmService, CreateMakesTheDrawingWithItsKindAndMeasurement) {
  // The kind is compared without regard to case: "Part" and "PART" both set the single part flag,
  // while "assembly" and an empty kind leave it at 0.
  struct Case {
    const char* kind;
    int32_t metric;
    int singlePart;
  } cases[] = {{"Part", 1, 1}, {"PART", 0, 1}, {"assembly", 1, 0}, {"", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Reset in each round, because a 1 left by the "Part" rows would otherwise show up in the
    // "assembly" row and hide what this create did.
    KvMeStateMgr::setSinglePartFlag(0);
    const int before = kvDocManagerPtr()->documentCount();
    auto descriptor = hold(new KvNvPDMDrawingDescriptor("", "", "", c.metric, 0, "", c.kind, ""));
    auto drawing = hold(app->create(descriptor.get(), nullptr));
    ASSERT_TRUE(drawing);
    EXPECT_EQ(kvDocManagerPtr()->documentCount(), before + 1);
    // The new drawing has to be the current one as well, not just one more in the list.
    EXPECT_EQ(drawing->database(), kvDocManagerPtr()->curDocument()->database());
    EXPECT_EQ(drawing->database()->measurement(), c.metric);
    EXPECT_EQ(KvMeStateMgr::singlePartFlag(), c.singlePart);
    // Outside the application context the request goes on with a warning only.
    EXPECT_EQ(KvNvPDMError::lastError(), 0);
  }
}

// With SDI at 1 the same request is refused when made directly and succeeds when made from the
// application context.
TEST_F(PdmService, OneDrawingAtATimeWorksOnlyInTheApplicationContext) {
  setSdi(1);
  auto descriptor = hold(descriptorOf(""));
  EXPECT_FALSE(hold(app->create(descriptor.get(), nullptr)));
  EXPECT_EQ(app->lastError(), kKvNvPDMNotSupported);

  // Carries the arguments in and the result out through the single void pointer the callback gets;
  // the lambda captures nothing, so that it converts to a plain function pointer.
  struct Request {
    KvNvPDMApplication* app;
    KvNvPDMDrawingDescriptor* descriptor;
    KvNvPDMDrawing* made = nullptr;
  } request{app, descriptor.get()};
  // The request lives on this stack frame and made is read right after, so the test relies on the
  // function having run when this call returns.
  kvDocManagerPtr()->executeInApplicationContext(
      [](void* data) {
        auto* r = static_cast<Request*>(data);
        r->made = r->app->create(r->descriptor, nullptr);
      },
      &request);
  auto made = hold(request.made);
  ASSERT_TRUE(made);
  // In the application context not even a warning is left, unlike a create made outside it.
  EXPECT_EQ(KvNvPDMError::lastWarning(), 0);
  EXPECT_EQ(made->database(), kvDocManagerPtr()->curDocument()->database());
}

TEST_F(PdmService, OpenTakesTheFullNameOrTheFolderAndFileName) {
  const std::string a = drawingFile("a.dxf");
  const std::string b = drawingFile("b.dxf");
  struct Case {
    std::string full, dir, file;
    std::string opened;
  } cases[] = {{a, "", "", a}, {"", dir.substr(0, dir.size() - 1), "b.dxf", b}};
  // The second case passes the folder without its last slash, so the separator between folder and
  // file name has to come from the service.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    auto descriptor = hold(descriptorOf(c.full, c.dir, c.file));
    auto drawing = hold(app->open(descriptor.get(), nullptr));
    ASSERT_TRUE(drawing);
    // Compares the files and not the spellings, because the document's name may use other
    // separators than the path in the table.
    EXPECT_TRUE(fs::equivalent(kvnvPdmFindDocument(drawing->database())->fileName(), c.opened));
  }
  // The folder and file name are joined by a backslash, which the host takes as a separator too;
  // openEx takes a password it does not look at.
  BSTR password = SysAllocString(u"secret");
  // A name is given but no such file exists, which is an internal error; the empty descriptor
  // further down names nothing and is answered with "not supported" instead.
  auto again = hold(descriptorOf("", "", "nothing-here.dxf"));
  EXPECT_FALSE(hold(app->openEx(again.get(), nullptr, password)));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  SysFreeString(password);
  // Nothing to open, and a drawing open already: no document is made, none is handed out.
  auto empty = hold(descriptorOf(""));
  EXPECT_FALSE(hold(app->open(empty.get(), nullptr)));
  EXPECT_EQ(app->lastError(), kKvNvPDMNotSupported);
  // Counted after the earlier refusals, so the comparison below covers just the attempt to open
  // a.dxf a second time.
  const int count = kvDocManagerPtr()->documentCount();
  auto open = hold(descriptorOf(a));
  EXPECT_FALSE(hold(app->open(open.get(), nullptr)));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  EXPECT_EQ(kvDocManagerPtr()->documentCount(), count);
}

// Three drawings are open, one with a file name and two without, so the right document can be
// found by its database but not by its name.
TEST_F(PdmService, CloseClosesThatDrawingOnly) {
  const std::string a = drawingFile("a.dxf");
  auto descriptor = hold(descriptorOf(a));
  auto titled = hold(app->open(descriptor.get(), nullptr));
  ASSERT_TRUE(titled);
  // Two drawings never saved: the second is closed, not the first one without a name.
  auto blank = hold(descriptorOf(""));
  auto first = hold(app->create(blank.get(), nullptr));
  auto second = hold(app->create(blank.get(), nullptr));
  ASSERT_TRUE(first && second);
  // Remembered as a pointer, so the check after the close proves that this same document is still
  // there and not another unnamed one in its place.
  KvApDocument* firstDoc = kvnvPdmFindDocument(first->database());
  EXPECT_TRUE(app->close(second.get()));
  EXPECT_EQ(kvnvPdmFindDocument(first->database()), firstDoc);
  EXPECT_TRUE(app->close(titled.get()));
  const std::vector<KvApDocument*> open = kvDocManagerPtr()->documents();
  for (KvApDocument* d : open) EXPECT_STRNE(d->fileName(), a.c_str());
  // A drawing whose document is gone.
  EXPECT_FALSE(app->close(second.get()));
  // The wrapper is still held, so close gets a valid object whose document it can no longer find;
  // that is an error and not a silent success.
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
}

TEST_F(PdmService, PromptPrintsTheTextAsItStands) {
  KvHostOutputCapture out;
  // The percent signs would be taken as conversions if the text were used as a printf format; it
  // has to come out unchanged.
  EXPECT_TRUE(app->prompt("100%d done %s"));
  EXPECT_EQ(out.text(), "100%d done %s");
  // Code 0 stands for no error and has an empty text, while a known code gives a full message.
  EXPECT_EQ(app->errorText(0), "");
  EXPECT_EQ(app->errorText(kKvNvPDMUserCancelled), "Error: User cancelled");
  // A client can record an error of its own, and it is then read back like one set by the service.
  app->setLastError(kKvNvPDMNothingSelected, "client", 3);
  EXPECT_EQ(app->lastError(), kKvNvPDMNothingSelected);
}

TEST_F(PdmService, RegisteredCommandsAreQueuedWhenTheHostIsIdle) {
  // With a prefix, prefix and name are joined in capitals: "pdm" and "Open" give PDMOPEN. Without
  // one the name stays as written. Line breaks, blanks and parentheses are refused, since the
  // result is queued as command input, where "open\n(quit)" would be two entries.
  struct Case {
    const char* prefix;
    const char* name;
    const char* text;  // null: refused
  } cases[] = {
      {"pdm", "Open", "PDMOPEN\n"}, {"", "Open", "Open\n"}, {"p_1", "x-y", "P_1X-Y\n"},
      {"", "", nullptr},           {"pdm", "open\n(quit)", nullptr}, {"a b", "c", nullptr},
      {"", "(command)", nullptr},
  };
  // The list before any registration; each accepted one must add a single reactor and take it away
  // again when its work is done.
  const std::vector<KvEdInputContextReactor*> reactors = doc->inputContextReactors();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "|" + c.name);
    EXPECT_EQ(app->registerCommands(c.prefix, c.name), c.text != nullptr);
    if (!c.text) {
      // An empty name is refused too, but the error code is checked just for the refusals that
      // have a name.
      if (*c.name) {
        EXPECT_EQ(app->lastError(), kKvNvPDMInvalidArguments);
      }
      continue;
    }
    // One registration waits at a time; nothing is queued before the host is idle.
    EXPECT_FALSE(app->registerCommands("other", "Name"));
    const std::vector<std::string> before = doc->pendingStrings();
    // ASSERT, because the next line takes the last reactor and would otherwise call one that is
    // not the service's.
    ASSERT_EQ(doc->inputContextReactors().size(), reactors.size() + 1);
    // Plays the host becoming idle by calling the new reactor directly.
    doc->inputContextReactors().back()->beginQuiescentState();
    std::vector<std::string> expected = before;
    // Two strings are expected in this order, the registration expression and then the command,
    // behind whatever was pending before.
    expected.insert(expected.end(), {"(knpdmregistercommands)\n", c.text});
    EXPECT_EQ(doc->pendingStrings(), expected);
    // The reactor has removed itself during its own call, which also frees the place for the next
    // round's registration.
    EXPECT_EQ(doc->inputContextReactors(), reactors);
  }
}

TEST_F(PdmService, DataSetsAreStoredOnObjectsInTheStoredForm) {
  const KvDbObjectId id = addLine(doc->database(), {0, 0, 0}, {5, 5, 0});
  // Nothing stored yet: no set and no error; removing is done.
  EXPECT_FALSE(hold(app->getXData(&id, "KEY")));
  // With nothing stored on the line a missing key is not an error. Once other data is there, the
  // same question for "OTHER" below sets an internal error.
  EXPECT_EQ(app->lastError(), 0);
  EXPECT_TRUE(app->removeXData(&id, "KEY"));
  // A null set is refused as an invalid argument; it is not a way to remove the data.
  EXPECT_FALSE(app->setXData(&id, "KEY", nullptr));
  EXPECT_EQ(app->lastError(), kKvNvPDMInvalidArguments);

  auto set = hold(app->newDataSet());
  KvNvPDMValue v{};
  // The type says which member of the value is used, so it has to go with i32.
  v.type = kKvNvPDMLong;
  v.value.i32 = 42;
  ASSERT_TRUE(set->set("n", v));
  ASSERT_TRUE(app->setXData(&id, "KEY", set.get()));
  {
    // Looks past the service at the stored objects: entity, extension dictionary, the record under
    // "KEY", its result buffers. The inner block closes them all before the service opens the line
    // again.
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
    ASSERT_TRUE(e);
    KvDbObjectPointer<KvDbDictionary> dict(e->extensionDictionary(), KvDb::kForRead);
    ASSERT_TRUE(dict);
    KvDbObjectId stored;
    ASSERT_EQ(dict->getAt("KEY", stored), Kv::eOk);
    KvDbObjectPointer<KvDbXrecord> xrecord(stored, KvDb::kForRead);
    ASSERT_TRUE(xrecord);
    KvRbChain chain(xrecord->rbChain());
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->restype, 90);  // the stored form's leading 90 0
    EXPECT_EQ(chain->resval.i32, 0);
  }
  auto back = hold(app->getXData(&id, "KEY"));
  ASSERT_TRUE(back);
  KvNvPDMValue read{};
  ASSERT_TRUE(back->get("n", read));
  EXPECT_EQ(read.value.i32, 42);
  // The extension dictionary exists now, so the missing key is reported, unlike at the start of
  // the test.
  EXPECT_FALSE(hold(app->getXData(&id, "OTHER")));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
  // The last entry goes with its dictionary.
  EXPECT_TRUE(app->removeXData(&id, "KEY"));
  // Opened after the removal, so it shows the entity's state once the key has gone.
  KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
  EXPECT_TRUE(e->extensionDictionary().isNull());
}

TEST_F(PdmService, DescriptorDescribesTheWrappedDrawing) {
  const std::string a = drawingFile("part.dxf");
  auto open = hold(descriptorOf(a));
  auto drawing = hold(app->open(open.get(), nullptr));
  ASSERT_TRUE(drawing);
  // Set on the open database and not in the file, so the 1 found below shows that the descriptor
  // asks the database.
  drawing->database()->setMeasurement(1);
  auto d = hold(drawing->descriptor());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fullName.str(), kvnvPdmFindDocument(drawing->database())->fileName());
  // The folder keeps its last slash, and the type below is the extension without its dot.
  EXPECT_EQ(d->directory.str(), dir);
  EXPECT_EQ(d->fileName, "part.dxf");
  EXPECT_EQ(d->fileType, "dxf");
  EXPECT_EQ(d->metric, 1);
  EXPECT_EQ(d->readOnly, 0);
  EXPECT_TRUE(drawing->hasFileName());
  // While a save under a new name tells the client its target, that is the drawing's name; a
  // file without write permission is read-only.
  const std::string locked = drawingFile("locked.dwg");
  fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);
  // The pending name is set through the implementation class, as the drawing's interface is not
  // used for it; the cast is valid for the drawings this service makes.
  static_cast<KvNvPDMDrawingImpl*>(drawing.get())->setPendingFileName(locked);
  auto pending = hold(drawing->descriptor());
  EXPECT_EQ(pending->fileName, "locked.dwg");
  EXPECT_EQ(pending->fileType, "dwg");
  // Root may write in spite of the file's permissions, so a run as root expects 0 and any other
  // user expects 1.
  EXPECT_EQ(pending->readOnly, geteuid() == 0 ? 0 : 1);
  // A database of no document and no reference: no name, the measurement still told.
  KvDbDatabase loose(true);
  // Declared before the holders that refer to it, so they are released before the database is
  // destroyed.
  loose.setMeasurement(1);
  auto all = hold(static_cast<KvNvPDMDrawings*>(new KvNvPDMDrawingsImpl));
  auto none = hold(all->itemForDatabase(&loose));
  auto nd = hold(none->descriptor());
  EXPECT_EQ(nd->fullName, "");
  EXPECT_EQ(nd->fileName, "");
  EXPECT_EQ(nd->metric, 1);
  EXPECT_FALSE(none->hasFileName());
}

// The drawing created last is the current one. Both wrappers must keep answering for their own
// drawing whichever is current.
TEST_F(PdmService, ModifiedAndCurrentSpaceAnswerForTheWrappedDrawing) {
  auto blank = hold(descriptorOf(""));
  auto first = hold(app->create(blank.get(), nullptr));
  auto second = hold(app->create(blank.get(), nullptr));
  addLine(second->database(), {0, 0, 0}, {1, 1, 0});
  // Here second is current; the same question is asked again below after first was activated, and
  // the answer must not change.
  EXPECT_TRUE(second->isModified());
  EXPECT_FALSE(first->isModified());  // not current, not changed
  EXPECT_TRUE(app->activate(first.get()));
  EXPECT_EQ(kvDocManagerPtr()->curDocument()->database(), first->database());
  EXPECT_TRUE(second->isModified());

  auto model = hold(first->getModelSpace());
  ASSERT_TRUE(model);
  EXPECT_EQ(model->name(), "Model");
  auto current = hold(first->currentSpace());
  ASSERT_TRUE(current);
  EXPECT_EQ(current->name(), "Model");
  auto owner = hold(current->drawing());
  EXPECT_EQ(owner->database(), first->database());
  // The paper layout made current, then the model layout again.
  KvDbObjectId paper = kvapLayoutManager()->layoutOfBlock(first->database()->paperSpaceId());
  ASSERT_FALSE(paper.isNull());
  // A space is built from the id of a layout, not of the block it shows, hence the lookup through
  // the layout manager.
  auto paperSpace = hold(static_cast<KvNvPDMSpace*>(new KvNvPDMSpaceImpl(paper)));
  EXPECT_TRUE(first->activateSpace(paperSpace.get()));
  // The held space is a temporary that lives to the end of the statement, long enough for its name
  // to be compared.
  EXPECT_EQ(hold(first->currentSpace())->name(), paperSpace->name());
  EXPECT_TRUE(first->activateSpace(model.get()));
  EXPECT_EQ(hold(first->currentSpace())->name(), "Model");
  // A null space is refused with an internal error and leaves the current layout alone.
  EXPECT_FALSE(first->activateSpace(nullptr));
  EXPECT_EQ(app->lastError(), kKvNvPDMInternalError);
}

TEST_F(PdmService, SaveWritesDrawingsAndTemplatesOnlyWhenCurrent) {
  // The extension decides, without regard to case: dwg and DWT are written, dxf and txt are
  // refused although the host could open both files.
  struct Case {
    const char* name;
    bool saved;
    int32_t error;
  } cases[] = {{"a.dwg", true, 0}, {"b.DWT", true, 0}, {"c.dxf", false, kKvNvPDMNotSupported},
               {"d.txt", false, kKvNvPDMNotSupported}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto open = hold(descriptorOf(drawingFile(c.name)));
    auto drawing = hold(app->open(open.get(), nullptr));
    ASSERT_TRUE(drawing);
    // Changes the drawing first, so that isModified turns false through a successful save and
    // stays true after a refused one.
    addLine(drawing->database(), {0, 0, 0}, {2, 2, 0});
    EXPECT_EQ(drawing->save(), c.saved);
    EXPECT_EQ(app->lastError(), c.error);
    EXPECT_EQ(drawing->isModified(), !c.saved);
    EXPECT_EQ(KvNvPDMData::current()->command(), nullptr);  // no command object stays
  }
  // Not the current drawing; a drawing never saved.
  auto blank = hold(descriptorOf(""));
  auto fresh = hold(app->create(blank.get(), nullptr));
  // A drawing without a name returns false but sets no error, unlike the refusal below, where a
  // named drawing is not the current one.
  EXPECT_FALSE(fresh->save());
  EXPECT_EQ(app->lastError(), 0);
  auto other = hold(app->currentDrawing());
  auto open = hold(descriptorOf(drawingFile("e.dwg")));
  auto e = hold(app->open(open.get(), nullptr));
  // Opening e.dwg made that drawing current; this takes it away again, so that the save below is
  // refused for that reason.
  EXPECT_TRUE(app->activate(fresh.get()));
  EXPECT_FALSE(e->save());
  EXPECT_EQ(app->lastError(), kKvNvPDMNotSupported);
}

TEST_F(PdmService, SaveAsTakesTheDescriptorOrAsksTheHostDialog) {
  auto blank = hold(descriptorOf(""));
  auto drawing = hold(app->create(blank.get(), nullptr));
  // The format comes from the extension or, for "two.x", from the type. Unlike save, saveAs takes
  // dxf. "four.dwg" stands with its whole path in the file name. The last row is an empty
  // descriptor, which is refused and does not bring up the dialog.
  struct Case {
    std::string full, file, type;
    bool saved;
    int32_t error;
  } cases[] = {{dir + "one.dwg", "", "", true, 0},
               {dir + "two.x", "", "dxf", true, 0},
               {dir + "three.dwt", "", "", true, 0},
               {"", dir + "four.dwg", "", true, 0},
               {dir + "five.pdf", "", "", false, kKvNvPDMNotSupported},
               {dir + "missing/seven.dwg", "", "", false, kKvNvPDMInternalError},  // the host's save failed
               {"", "", "", false, kKvNvPDMNotSupported}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full + c.file);
    auto target = hold(new KvNvPDMDrawingDescriptor(c.full, "", c.file, 0, 0, c.type, "", ""));
    EXPECT_EQ(drawing->saveAs(target.get(), nullptr), c.saved);
    EXPECT_EQ(app->lastError(), c.error);
    if (c.saved) {
      // Asks the descriptor for the path, since the table's name need not be the final one when a
      // type is given.
      EXPECT_TRUE(fs::exists(target->fullPathToOpen().str()));
    }
    EXPECT_EQ(KvNvPDMData::current()->command(), nullptr);
  }
  EXPECT_TRUE(kvedDialogLog().empty());  // no dialog for a descriptor alone

  // A context that asks for the host's dialog shows it even with a descriptor.
  auto context = hold(new KvNvPDMDrawingContext);
  context->allFormats = 0;
  auto target = hold(descriptorOf(dir + "unused.dwg"));
  // Answers are queued before the call: the first fills in the file name, the second accepts. The
  // file written is then the dialog's six.dwg, not the descriptor's unused.dwg.
  kvedDialogAnswersQueue({{"file", dir + "six.dwg", true}, {"accept", "", false}});
  EXPECT_TRUE(drawing->saveAs(target.get(), context.get()));
  EXPECT_TRUE(fs::exists(dir + "six.dwg"));
  EXPECT_FALSE(fs::exists(dir + "unused.dwg"));
  ASSERT_EQ(kvedDialogLog().size(), 1u);
  EXPECT_EQ(kvedDialogLog()[0].kind, "FILE");
  // Nothing queued: the dialog is cancelled, nothing saved and no error.
  EXPECT_FALSE(drawing->saveAs(nullptr, nullptr));
  EXPECT_EQ(app->lastError(), 0);
}

TEST_F(PdmService, PicksGiveReferencesThatCompareAndHighlight) {
  // Filled by addLine and then used to queue picks of this line, to look it up among the
  // highlighted entities and to erase it.
  kds_name line = {0, 0};
  const KvDbObjectId id = addLine(doc->database(), {0, 0, 0}, {5, 5, 0}, line);
  auto drawing = hold(app->currentDrawing());
  kvedInputQueueCancel();
  EXPECT_FALSE(hold(drawing->objectPick("Pick: ")));
  EXPECT_EQ(app->lastError(), kKvNvPDMUserCancelled);
  // Far from the line, which runs from 0,0 to 5,5, so the point hits nothing. That is a different
  // error from a cancelled prompt.
  const double nowhere[3] = {500, 500, 0};
  kvedInputQueuePoint(nowhere);
  EXPECT_FALSE(hold(drawing->objectPick("Pick: ")));
  EXPECT_EQ(app->lastError(), kKvNvPDMNothingSelected);

  kvedInputQueuePick(line, nullptr);
  auto a = hold(drawing->objectPick("Pick: "));
  kvedInputQueuePick(line, nullptr);
  auto b = hold(drawing->objectPick("Pick: "));
  ASSERT_TRUE(a && b);
  // Two picks give two separate references; they are equal because they stand for the same object.
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->objectId(), id);
  EXPECT_EQ(a->handleText().str(), id.handle().text());
  // A replacement id that is erased: the given id stands for every operation.
  kds_name other = {0, 0};
  const KvDbObjectId otherId = addLine(doc->database(), {1, 0, 0}, {2, 0, 0}, other);
  a->setObjectId(otherId);
  // While the replacement is alive it counts for the comparison, so a and b now stand for
  // different lines.
  EXPECT_FALSE(a->isEqual(b.get()));
  ASSERT_EQ(kvdbEntDel(other), RTNORM);
  EXPECT_TRUE(a->isEqual(b.get()));
  EXPECT_EQ(a->handleText().str(), id.handle().text());
  // Highlighting covers the entity (a simple object of its own).
  EXPECT_TRUE(a->highlight(true));
  // The log is a plain reference here, but it is fetched anew for the check after the highlight is
  // taken away.
  const auto& lit = kvedGraphicsLog().highlighted;
  EXPECT_NE(std::find(lit.begin(), lit.end(), line[0]), lit.end());
  EXPECT_TRUE(a->highlight(false));
  EXPECT_EQ(std::find(kvedGraphicsLog().highlighted.begin(), kvedGraphicsLog().highlighted.end(), line[0]),
            kvedGraphicsLog().highlighted.end());
  // Both ids gone: no handle.
  ASSERT_EQ(kvdbEntDel(line), RTNORM);
  EXPECT_EQ(a->isValid(), 0);
  EXPECT_EQ(a->handleText(), "");
}
