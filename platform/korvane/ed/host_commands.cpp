// The host's own commands. Each is a row of one table; later work adds rows.
#include "korvane/ed/host_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/db/kvdb_undo.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_command_blocks.h"
#include "korvane/ed/host_command_chprop.h"
#include "korvane/ed/host_command_curves.h"
#include "korvane/ed/host_command_hatch.h"
#include "korvane/ed/host_command_dims.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/host_command_layer.h"
#include "korvane/ed/host_command_measure.h"
#include "korvane/ed/host_command_menus.h"
#include "korvane/ed/host_command_new.h"
#include "korvane/ed/host_command_pedit.h"
#include "korvane/ed/host_command_plot.h"
#include "korvane/ed/host_command_slide.h"
#include "korvane/ed/host_command_refedit.h"
#include "korvane/ed/host_command_purge.h"
#include "korvane/ed/host_command_select_rename.h"
#include "korvane/ed/host_command_texts.h"
#include "korvane/ed/host_command_transform.h"
#include "korvane/ed/host_command_views.h"
#include "korvane/ed/host_command_writeout.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_layouts.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/ed/ucs_viewports.h"
#include "korvane/rx/host_output.h"

namespace {

void recordUndo(KvApDocument* doc, const std::string& what) { kvedRecordUndo(doc, what); }

void printNothingToUndo() { kvutPrintf("\nNothing to undo.\n"); }

// Takes back up to n steps for both U and UNDO with a number. The reactors are told and the number
// is recorded before the step count is looked at, so they hear of the request even when there is
// nothing to undo.
int undoSteps(KvApDocument* doc, int n) {
  KvDbUndoController* undo = kvedUndoController(doc);
  if (!undo || !undo->isOn()) {
    kvutPrintf("\nUNDO is disabled.\n");
    return RTNORM;
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandNumber(0, n); });
  recordUndo(doc, "NUMBER " + std::to_string(n));
  if (undo->stepCount() == 0) {
    printNothingToUndo();
    return RTNORM;
  }
  std::vector<std::string> undone;
  // The controller returns how many steps it really took back, which is less than n when the steps
  // run out; the last message depends on that.
  int done = undo->undo(n, &undone);
  // Undo restores the view record in the drawing but not the view on the screen, so that is set
  // again from the record. A group may contain a ZOOM or PAN under its own name, hence GROUP.
  for (const std::string& w : undone)
    if (w == "ZOOM" || w == "PAN" || w == "GROUP") kvedViewFromDrawing();
  // What was taken back, newest first: the commands by name, groups as GROUP.
  std::string names;
  for (const std::string& w : undone) names += (names.empty() ? "" : ", ") + w;
  if (!names.empty()) kvutPrintf("\nUndone: %s\n", names.c_str());
  if (done < n) kvutPrintf("\nEverything has been undone.\n");
  return RTNORM;
}

int undoAuto(KvApDocument* doc) {
  char kw[32] = "";
  if (kvedInitGet(0, "ON OFF") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nEnter UNDO Auto mode [ON/OFF] <On>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  // Enter takes the default shown in the prompt, so it counts as ON.
  bool on = st == RTNONE || std::strcmp(kw, "ON") == 0;
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandAuto(0, on); });
  if (KvDbUndoController* undo = kvedUndoController(doc)) undo->setAutoGrouping(on ? 1 : 0);
  return RTNORM;
}

int undoControl(KvApDocument* doc) {
  char kw[32] = "";
  if (kvedInitGet(0, "All None One") != RTNORM) return RTERROR;
  int st = kvedGetKword("\nEnter an UNDO control option [All/None/One] <All>: ", kw, sizeof kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  std::string opt = st == RTNONE ? "All" : kw;
  // The number the reactors receive: 0 for None, 1 for All, 2 for One. The controller gets the
  // same choice as two flags, on and keep one: None is (false, false), All (true, false), One
  // (true, true).
  int option = opt == "None" ? 0 : opt == "One" ? 2 : 1;
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandControl(0, option); });
  // None turns undo off and drops the journal; One keeps the last step only.
  if (KvDbUndoController* undo = kvedUndoController(doc)) undo->setControl(option != 0, option == 2);
  recordUndo(doc, "CONTROL " + kvhostNameUpper(opt));
  return RTNORM;
}

// Groups and marks span several steps, so they need undo switched on and not limited to a single
// step. BEgin, Mark and Back ask this before they use the controller.
bool groupsAndMarksAvailable(KvApDocument* doc) {
  int16_t ctl = doc->undoCtl();
  return (ctl & KV_UNDOCTL_ON) && !(ctl & KV_UNDOCTL_ONE);
}

int undoBegin(KvApDocument* doc) {
  if (!groupsAndMarksAvailable(doc)) {
    kvutPrintf("\nUNDO groups are not available in this undo mode.\n");
    return RTNORM;
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandBegin(0); });
  kvedUndoController(doc)->beginGroup();
  return RTNORM;
}

int undoEnd(KvApDocument* doc) {
  // Unlike BEgin, End is not refused in a restricted undo mode; the reactors are told in any case.
  kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandEnd(0); });
  // No group open: nothing to end.
  if (KvDbUndoController* undo = kvedUndoController(doc)) undo->endGroup();
  return RTNORM;
}

// Back without a mark takes everything back. The host asks first only when a user at the
// terminal typed it; answers from a script, from a module's command call or queued by a test
// are never taken for the question.
bool askedAtTheTerminal(KvApDocument* doc) {
  // UNDO must be the one active command and not called from LISP; a second active command means
  // that something else is running it.
  if (doc->activeCommands().size() != 1 || (doc->cmdActive() & KV_CMDACTIVE_LISP)) return false;
  // Input that is already waiting would be taken as the answer to the question, so its presence
  // means not asking.
  if (kvedInputPendingCount() > 0 || kvedInputQueuedCount() > 0) return false;
  // The setter returns the previous setting, so the setting is read by changing it and putting it
  // back at once.
  int terminal = kvedInputSetTerminal(1);
  kvedInputSetTerminal(terminal);
  return terminal && ::isatty(STDIN_FILENO);
}

// Runs after undoMarkOrBack has found that marks are available, which is why the controller is
// used without a test.
int undoBack(KvApDocument* doc) {
  KvDbUndoController* undo = kvedUndoController(doc);
  // With a mark set, the undo stops there and no question is needed.
  if (!undo->hasMark()) {
    if (undo->stepCount() == 0) {
      printNothingToUndo();
      return RTNORM;
    }
    if (askedAtTheTerminal(doc)) {
      char kw[16] = "";
      if (kvedInitGet(0, "Yes No") != RTNORM) return RTERROR;
      int st = kvedGetKword("\nThis will undo everything. OK? <Y>: ", kw, sizeof kw);
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM && st != RTNONE) return RTERROR;
      // Only an explicit No stops the undo; Enter accepts the default Yes.
      if (st == RTNORM && std::strcmp(kw, "No") == 0) return RTNORM;
    }
  }
  bool markFound = false;
  int done = undo->undoBack(&markFound);
  // The names of the undone steps are not known here, so the view is set again whenever anything
  // was taken back, not just after view commands as in undoSteps.
  if (done > 0) kvedViewFromDrawing();
  if (done > 0 && !markFound) kvutPrintf("\nEverything has been undone.\n");
  return RTNORM;
}

int undoMarkOrBack(KvApDocument* doc, bool mark) {
  if (!groupsAndMarksAvailable(doc)) {
    kvutPrintf("\nUNDO marks are not available in this undo mode.\n");
    return RTNORM;
  }
  if (mark) kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandMark(0); });
  else kvedEditor()->notify([&](KvEditorReactor* r) { r->undoSubcommandBack(0); });
  // Recorded before the undo runs or the mark is set, for both subcommands alike.
  recordUndo(doc, mark ? "MARK" : "BACK");
  if (!mark) return undoBack(doc);
  kvedUndoController(doc)->setMark();
  return RTNORM;
}

int cmdUndo() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  int16_t ctl = doc->undoCtl();
  // While a single step is kept, Control is the only keyword accepted, and it is the way back to
  // full undo. A number or Enter still works.
  if (ctl & KV_UNDOCTL_ONE) {
    if (kvedInitGet(0, "Control") != RTNORM) return RTERROR;
  } else if (kvedInitGet(4 /* no negative */, "Auto Control BEgin End Mark Back") != RTNORM) {
    return RTERROR;
  }
  int n = 1;
  int st = kvedGetInt(
      "\nEnter the number of operations to undo or [Auto/Control/BEgin/End/Mark/Back] <1>: ", &n);
  if (st == RTCAN) return RTCAN;
  if (st == RTNONE) return undoSteps(doc, 1);
  // Zero is a valid answer that undoes nothing; negative numbers are refused by the prompt itself.
  if (st == RTNORM) return n > 0 ? undoSteps(doc, n) : RTNORM;
  if (st != RTKWORD) return RTERROR;
  // The integer prompt reports only that a keyword was given; its text has to be fetched
  // separately. The comparisons below rely on the exact spelling of the keyword list, such as
  // "BEgin".
  char kw[64] = "";
  if (kvedGetInput(kw, sizeof kw) != RTNORM) return RTERROR;
  std::string k = kw;
  if (k == "Auto") return undoAuto(doc);
  if (k == "Control") return undoControl(doc);
  if (k == "BEgin") return undoBegin(doc);
  if (k == "End") return undoEnd(doc);
  if (k == "Mark") return undoMarkOrBack(doc, true);
  if (k == "Back") return undoMarkOrBack(doc, false);
  return RTERROR;
}

int cmdU() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? undoSteps(doc, 1) : RTERROR;
}

int cmdErase() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  kds_name ss = {0, 0};
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;  // nothing selected: nothing to erase
  // The ids are copied out before the selection set is freed, as the set's name is of no use
  // afterwards.
  std::vector<KvDbObjectId> ids = kvdraw::selectedIds(ss);
  kvedSSFree(ss);
  kvedEraseForOops(doc, ids);
  return RTNORM;
}

}  // namespace

// Shared by ERASE and CUTCLIP, so OOPS can bring back what either of them erased. The entities
// that could not be erased are left out of the list OOPS gets, and those refused because of a
// locked layer are counted for one message.
void kvedEraseForOops(KvApDocument* doc, const std::vector<KvDbObjectId>& ids) {
  std::vector<int64_t> erased;
  int locked = 0;
  for (const KvDbObjectId& id : ids) {
    kds_name ent = {id.asOldId(), 0};
    if (kvdbEntDel(ent) == RTNORM) erased.push_back(ent[0]);
    else locked += kvedErrno() == KVDB_ERRNO_LOCKED_LAYER_ERASE;
  }
  kvdraw::reportLocked(locked);
  // Handed over even when it is empty: the record then says that the last erase removed nothing.
  if (doc) kvedSetLastErased(doc, std::move(erased));
}

namespace {

// The objects the last ERASE erased come back, those that are still erased.
int cmdOops() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  for (int64_t name : kvedTakeLastErased(doc)) {
    KvDbObjectId id = KvDbObjectId::fromOldId(name);
    // Passes over objects that are no longer in memory, that are back already, for instance
    // through an undo, or that belong to another drawing.
    if (!id.isResident() || !id.isErased() || id.database() != doc->database()) continue;
    KvDbObject* obj = nullptr;
    // The last argument allows an erased object to be opened, which is needed to take its erasure
    // back.
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true) != Kv::eOk) continue;  // locked layer
    obj->erase(false);
    obj->close();
  }
  return RTNORM;
}

// Saving. Drawings are ASCII DXF; the format SAVEAS asks for is the save-format code of the
// release the file is meant for (kvdb_save_format.h). Enter or DXF keeps the drawing's own.
std::string formatText(int code) {
  // A code without an entry still gives text, such as "7 (unknown)", so the prompt can show
  // whatever code the drawing holds.
  const KvDbSaveFormat* f = kvdbSaveFormat(code);
  return std::to_string(code) + " (" + (f ? f->description : "unknown") + ")";
}

std::string formatChoices() {
  std::string list;
  // Codes 1 and 2 would give "1/2/DXF", the choices between the brackets of the prompt.
  for (const KvDbSaveFormat& f : kvdbSaveFormats()) list += std::to_string(f.code) + "/";
  return list + "DXF";
}

// RTNORM with the code, RTCAN, RTERROR; an unknown code asks again.
int askFormat(KvApDocument* doc, int* code) {
  const int current = doc->formatForSave();
  for (;;) {
    if (kvedInitGet(4 /* no negative */, "DXF") != RTNORM) return RTERROR;
    std::string prompt = "\nCurrent file format: " + formatText(current) + "\nEnter file format [" +
                         formatChoices() + "] <" + std::to_string(current) + ">: ";
    int n = current;
    int st = kvedGetInt(prompt.c_str(), &n);
    if (st == RTCAN) return RTCAN;
    // Enter and the keyword DXF both mean the drawing's own format, which then passes the same
    // check as a typed code.
    if (st == RTNONE || st == RTKWORD) n = current;
    else if (st != RTNORM) return RTERROR;
    // The caller's variable is written only for a known code, so it keeps its value on a cancel or
    // an error.
    if (kvdbSaveFormat(n)) {
      *code = n;
      return RTNORM;
    }
    kvutPrintf("\nUnknown file format %d.\n", n);
  }
}

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // The dot must follow the last slash with at least one character between them. "/a/b.dxf" has an
  // extension (4 > 3); "/a/.b" has none (3 > 3 fails), nor has "/a.b/c", whose dot belongs to a
  // folder.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

}  // namespace

// Asks for the file to write (Enter: current, when there is one). An existing file other than
// own is only replaced when the user says so. RTNORM with the path, RTCAN, RTERROR.
int kvedAskFileName(const std::string& question, const std::string& current, const std::string& own, std::string* path,
                    KvReplaceQuestion replace) {
  for (;;) {
    char name[4096] = "";
    // The default appears in angle brackets only when there is one; without it an empty answer
    // leads to the same question again.
    std::string prompt = current.empty() ? question + ": " : question + " <" + current + ">: ";
    int st = kvedGetString(1, prompt.c_str(), name, sizeof name);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM && st != RTNONE) return RTERROR;
    std::string wanted = name;
    // Blanks around the name are cut off and those inside it are kept. A name of blanks alone
    // becomes empty and so takes the default.
    size_t b = wanted.find_first_not_of(' ');
    wanted = b == std::string::npos ? std::string() : wanted.substr(b, wanted.find_last_not_of(' ') - b + 1);
    if (wanted.empty()) wanted = current;
    if (wanted.empty()) continue;
    // Added before the file is looked up, so that the question about replacing concerns the name
    // really written: "plan" is tested as "plan.dxf".
    if (!hasExtension(wanted)) wanted += ".dxf";
    struct stat info {};
    // The question is skipped when the caller wants none, when no such file exists, for a folder,
    // and for the drawing's own file, which a save is expected to overwrite.
    if (replace != KvReplaceQuestion::kNone && ::stat(wanted.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) &&
        !(!own.empty() && kvedSameFile(wanted, own))) {
      char kw[16] = "";
      if (kvedInitGet(0, "Yes No") != RTNORM) return RTERROR;
      int answer = kvedGetKword("\nA drawing with this name already exists.\nDo you want to replace it? [Yes/No] <No>: ",
                                kw, sizeof kw);
      if (answer == RTCAN) return RTCAN;
      // Anything but an explicit Yes, Enter included, keeps the existing file.
      if (answer != RTNORM || std::strcmp(kw, "Yes") != 0) {
        // With kNoEnds the refusal ends the whole command as a cancel; otherwise another name is
        // asked for.
        if (replace == KvReplaceQuestion::kNoEnds) return RTCAN;
        continue;
      }
    }
    *path = wanted;
    return RTNORM;
  }
}

namespace {

// The drawing's file, asked for with its own (or its title in the working folder) as default:
// in the host's save dialog, or on the command line (also where nobody can answer the dialog),
// there after the save format when format is given.
int askDrawingFile(KvApDocument* doc, std::string* path, int* format = nullptr) {
  // An untitled drawing is offered its title in the working folder as the default name.
  std::string current = doc->isTitled() ? doc->fileName() : kvedWorkingFolder() + doc->docTitle();
  if (kvedFileDialogWanted()) {
    const int st = kvedAskFileDialog("Save Drawing As", current, "dxf", kKvFileSelectSave, path);
    // RTNONE from the dialog means that it gave no answer, and the command line takes over; any
    // other status, a cancel included, is final.
    if (st != RTNONE) return st;
  }
  // Reached only on the command line. After an answered dialog *format is untouched, so the caller
  // must have set it beforehand.
  if (format) {
    const int st = askFormat(doc, format);
    if (st != RTNORM) return st;
  }
  // An untitled drawing has no file of its own, so the empty name makes an existing file with the
  // default name subject to the question.
  return kvedAskFileName("\nSave drawing as", current, doc->isTitled() ? doc->fileName() : "", path);
}

// Saves (the host's save says "Saved FILE."); a save that did not happen is noted for the end
// of the run.
int saveTo(KvApDocument* doc, const std::string& path, int formatCode = 0) {
  // Lives until the function returns and so is in place while the document manager saves.
  KvEdAnnouncedSave announced;
  // The reason of a failure went to standard error; the drawing stays as it is, unsaved.
  if (kvDocManagerPtr()->saveDocument(doc, path.c_str(), formatCode) != RTNORM) {
    kvutPrintf("\nThe drawing was not saved.\n");
    kvedNoteSaveMissed(doc);
    return RTERROR;
  }
  return RTNORM;
}

// A save asked for that ends without one (cancelled, refused) is noted for the end of the run.
int noteMissed(KvApDocument* doc, int status) {
  // The status is returned unchanged, so that a call can be wrapped in this function where its
  // result is used.
  if (status != RTNORM) kvedNoteSaveMissed(doc);
  return status;
}

// The format chosen becomes the drawing's for its later saves once the save succeeded.
int saveAs(KvApDocument* doc) {
  // The save dialog keeps the drawing's format; the command line asks for it first.
  int code = doc->formatForSave();
  std::string path;
  int st = noteMissed(doc, askDrawingFile(doc, &path, &code));
  if (st != RTNORM) return st;
  // Not wrapped in noteMissed, because saveTo notes its own failure.
  st = saveTo(doc, path, code);
  if (st == RTNORM) kvDocManagerPtr()->setFormatForSave(doc, code);
  return st;
}

int cmdSaveAs() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? saveAs(doc) : RTERROR;
}

// Like SAVEAS it asks for a file, but it neither asks for a format nor changes the one the drawing
// keeps.
int cmdSave() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  std::string path;
  int st = noteMissed(doc, askDrawingFile(doc, &path));
  return st == RTNORM ? saveTo(doc, path) : st;
}

// Set by QUIT and read through kvedQuitRequested. It stays set until kvedClearQuitRequest, so
// whoever acts on it without ending the program has to clear it.
bool s_quitRequested = false;

// QUIT: the host ends once the step that ran it is over (the program reports drawings whose
// changes would be lost, as at every end of a run).
int cmdQuit() {
  s_quitRequested = true;
  return RTNORM;
}

// A drawing that has its file is saved to it without a question; a new one is saved as.
int cmdQSave() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  if (!doc) return RTERROR;
  // A titled drawing goes straight to its file with no question about replacing it; an untitled
  // one takes the whole SAVEAS path, format included.
  return doc->isTitled() ? saveTo(doc, doc->fileName()) : saveAs(doc);
}

}  // namespace

bool kvedQuitRequested() { return s_quitRequested; }

void kvedClearQuitRequest() { s_quitRequested = false; }

// A modification flag other than zero means changes. Without a document or a database there is
// nothing to lose, so the answer is false.
bool kvedHasUnsavedChanges(const KvApDocument* doc) {
  const KvDbDatabase* db = doc ? doc->database() : nullptr;
  return db && db->dbmod() != 0;
}

// RTNORM tells the caller that it may go on: the changes were saved, the user gave them up, or
// there is no document. RTCAN means that the drawing must stay open.
int kvedAskToSaveChanges(KvApDocument* doc) {
  if (!doc) return RTNORM;
  for (;;) {
    char kw[16] = "";
    // A prompt that cannot be set up counts as a cancel, so that changes are not dropped without
    // an answer.
    if (kvedInitGet(0, "Yes No Cancel") != RTNORM) return RTCAN;
    std::string prompt = std::string("\nSave changes to ") + (doc->isTitled() ? doc->fileName() : doc->docTitle()) +
                         "? [Yes/No/Cancel] <Yes>: ";
    int st = kvedGetKword(prompt.c_str(), kw, sizeof kw);
    if (st == RTCAN || (st == RTNORM && std::strcmp(kw, "Cancel") == 0)) return RTCAN;
    if (st == RTNORM && std::strcmp(kw, "No") == 0) return RTNORM;
    if (st != RTNORM && st != RTNONE) continue;
    // Enter and Yes both arrive here. A failed save is returned as a cancel, so the caller does
    // not go on and lose the changes.
    if (doc->isTitled()) return saveTo(doc, doc->fileName()) == RTNORM ? RTNORM : RTCAN;
    std::string path;
    st = noteMissed(doc, askDrawingFile(doc, &path));
    if (st == RTCAN) return RTCAN;
    // A failure other than a cancel goes back to the first question, where the user can still
    // choose No or Cancel.
    if (st != RTNORM) continue;
    return saveTo(doc, path) == RTNORM ? RTNORM : RTCAN;
  }
}

namespace {

// What the command stack calls for every host command: the host runs the command's own
// function (kvedHostCommandFunction) instead.
void hostCommandEntry() {}

}  // namespace

// One row for each name, with its flags and the function that does the work; several names may
// share a function, as CONFIG, OPTIONS and PREFERENCES do. KV_CMD_USEPICKSET marks commands that
// can work on objects selected beforehand, and KV_CMD_TRANSPARENT is set for PAN and ZOOM, which
// may run inside another command's prompt. The table is built at the first call and is the same
// object from then on.
const std::vector<KvHostCommandDef>& kvedHostCommandTable() {
  static const std::vector<KvHostCommandDef> table = {
      {"-ARRAY", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdArray},
      {"-BLOCK", KV_CMD_MODAL, &kvedCmdBlock},
      {"-INSERT", KV_CMD_MODAL, &kvedCmdInsert},
      {"-LAYOUT", KV_CMD_MODAL, &kvedCmdLayout},
      {"-REFEDIT", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdRefEdit},
      {"-WBLOCK", KV_CMD_MODAL, &kvedCmdWblock},
      {"-XREF", KV_CMD_MODAL, &kvedCmdXref},
      {"3DPOLY", KV_CMD_MODAL, &kvedCmd3dPoly},
      {"ADVSETUPWIZ", KV_CMD_MODAL, &kvedCmdSetupWizard},
      {"ARC", KV_CMD_MODAL, &kvedCmdArc},
      {"ARRAY", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdArray},
      {"ATTDEF", KV_CMD_MODAL, &kvedCmdAttdef},
      {"BHATCH", KV_CMD_MODAL, &kvedCmdBhatch},
      {"BLOCK", KV_CMD_MODAL, &kvedCmdBlock},
      {"CHPROP", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdChprop},
      {"CIRCLE", KV_CMD_MODAL, &kvedCmdCircle},
      {"CONFIG", KV_CMD_MODAL, &kvedCmdOptions},
      {"COPYCLIP", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdCopyClip},
      {"COPY", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdCopy},
      {"DIM", KV_CMD_MODAL, &kvedCmdDim},
      {"DIMALIGNED", KV_CMD_MODAL, &kvedCmdDimAligned},
      {"DIMANGULAR", KV_CMD_MODAL, &kvedCmdDimAngular},
      {"DIMDIAMETER", KV_CMD_MODAL, &kvedCmdDimDiameter},
      {"DIMLINEAR", KV_CMD_MODAL, &kvedCmdDimLinear},
      {"DIMRADIUS", KV_CMD_MODAL, &kvedCmdDimRadius},
      {"CUTCLIP", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdCutClip},
      {"DRAWORDER", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdDraworder},
      {"DROPGEOM", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdDropGeom},
      {"ELLIPSE", KV_CMD_MODAL, &kvedCmdEllipse},
      {"DXFOUT", KV_CMD_MODAL, &kvedCmdDxfOut},
      {"ERASE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &cmdErase},
      {"EXPLODE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdExplode},
      {"GRIP_MIRROR", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdGripMirror},
      {"GRIP_ROTATE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdGripRotate},
      {"INSERT", KV_CMD_MODAL, &kvedCmdInsert},
      {"LAYER", KV_CMD_MODAL, &kvedCmdLayer},
      {"LAYOUT", KV_CMD_MODAL, &kvedCmdLayout},
      {"LEADER", KV_CMD_MODAL, &kvedCmdLeader},
      {"LINE", KV_CMD_MODAL, &kvedCmdLine},
      {"MEASURE", KV_CMD_MODAL, &kvedCmdMeasure},
      {"MENU", KV_CMD_MODAL, &kvedCmdMenu},
      {"MENULOAD", KV_CMD_MODAL, &kvedCmdMenuLoad},
      {"MENUUNLOAD", KV_CMD_MODAL, &kvedCmdMenuUnload},
      {"MINSERT", KV_CMD_MODAL, &kvedCmdMinsert},
      {"MIRROR", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdMirror},
      {"MOVE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdMove},
      {"MSLIDE", KV_CMD_MODAL, &kvedCmdMslide},
      {"MSPACE", KV_CMD_MODAL, &kvedCmdMspace},
      {"MVIEW", KV_CMD_MODAL, &kvedCmdMview},
      {"MTEXT", KV_CMD_MODAL, &kvedCmdMtext},
      {"NEW", KV_CMD_MODAL, &kvedCmdNew},
      {"OOPS", KV_CMD_MODAL, &cmdOops},
      {"OPEN", KV_CMD_MODAL, &kvedCmdOpen},
      {"OPTIONS", KV_CMD_MODAL, &kvedCmdOptions},
      {"PASTECLIP", KV_CMD_MODAL, &kvedCmdPasteClip},
      {"PAN", KV_CMD_MODAL | KV_CMD_TRANSPARENT, &kvedCmdPan},
      {"PEDIT", KV_CMD_MODAL, &kvedCmdPedit},
      {"PLINE", KV_CMD_MODAL, &kvedCmdPline},
      {"PLOT", KV_CMD_MODAL, &kvedCmdPlot},
      {"POINT", KV_CMD_MODAL, &kvedCmdPoint},
      {"PREFERENCES", KV_CMD_MODAL, &kvedCmdOptions},
      {"PURGE", KV_CMD_MODAL, &kvedCmdPurge},
      {"-PURGE", KV_CMD_MODAL, &kvedCmdPurge},
      {"QKSETUPWIZ", KV_CMD_MODAL, &kvedCmdSetupWizard},
      {"QSAVE", KV_CMD_MODAL, &cmdQSave},
      {"QUIT", KV_CMD_MODAL | KV_CMD_SESSION, &cmdQuit},
      {"RAY", KV_CMD_MODAL, &kvedCmdRay},
      {"REDRAW", KV_CMD_MODAL, &kvedCmdRedraw},
      {"REDRAWALL", KV_CMD_MODAL, &kvedCmdRedraw},
      {"REFCLOSE", KV_CMD_MODAL, &kvedCmdRefClose},
      {"REFEDIT", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdRefEdit},
      {"RENAME", KV_CMD_MODAL, &kvedCmdRename},
      {"ROTATE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdRotate},
      {"SAVE", KV_CMD_MODAL, &cmdSave},
      {"SAVEAS", KV_CMD_MODAL, &cmdSaveAs},
      {"SCALE", KV_CMD_MODAL | KV_CMD_USEPICKSET, &kvedCmdScale},
      {"SELECT", KV_CMD_MODAL, &kvedCmdSelect},
      {"SPLINE", KV_CMD_MODAL, &kvedCmdSpline},
      {"TEXT", KV_CMD_MODAL, &kvedCmdText},
      {"TRACE", KV_CMD_MODAL, &kvedCmdTrace},
      {"U", KV_CMD_MODAL, &cmdU},
      {"UCS", KV_CMD_MODAL, &kvedCmdUcs},
      {"UNDO", KV_CMD_MODAL, &cmdUndo},
      {"WBLOCK", KV_CMD_MODAL, &kvedCmdWblock},
      {"XATTACH", KV_CMD_MODAL, &kvedCmdXattach},
      {"XLINE", KV_CMD_MODAL, &kvedCmdXline},
      {"XREF", KV_CMD_MODAL, &kvedCmdXref},
      {"ZOOM", KV_CMD_MODAL | KV_CMD_TRANSPARENT, &kvedCmdZoom},
  };
  return table;
}

void kvedRegisterHostCommands() {
  // Makes repeated calls harmless: the commands are added the first time only.
  static bool registered = false;
  if (registered) return;
  registered = true;
  // The stack gets the empty entry function, and the row's own function goes along as the last
  // argument for the host to run.
  for (const KvHostCommandDef& def : kvedHostCommandTable())
    kvedAddHostCommand(def.name, def.flags, &hostCommandEntry, def.function);
  // These names are not rows of the table: they come from a list of their own and all share
  // kvedCmdRecording.
  for (const char* name : kvedRecordingCommandNames())
    kvedAddHostCommand(name, KV_CMD_MODAL, &hostCommandEntry, &kvedCmdRecording);
}
