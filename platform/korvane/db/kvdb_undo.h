// The undo journal of a drawing database and its controller.
//
// The host gives the database of every document a controller (KvDbDatabase::startUndo); other
// databases keep no journal. While undo is on, the journal keeps one step per unit of work:
// - an object is taken whole (its data filed through the in-memory DWG filer, which carries
//   its own and its class's data, extended data, extension dictionary and reactors, plus its
//   owner, erased state and sub-entities) the first time in a step that it is opened for write,
//   erased or unerased, or has extended data set; a complex entity is taken with its
//   sub-entities;
// - an object added to the database is noted (objects added one after another as one run of
//   their ids, however many), and undoing the step un-appends it, the last added first: it becomes
//   an erased object that no longer opens and is no longer resident (unless its class puts it
//   back into the dictionary that owns it when undo tells it of the erase: then it comes back,
//   erased, with objectReAppended);
// - a header variable is noted with its value before the first change in a step.
// Undoing a step puts every object back as it was, together, newest change first, with the
// database's notifications (objectModified, objectErased with false for an unerase,
// objectUnAppended); isUndoing() answers true meanwhile, and nothing is recorded. Once the
// whole step is back, every object whose erased state it changed (added objects included) is
// told through its subErase. There is no redo.
//
// Steps: each command the host runs (but U and UNDO themselves) is one step; with Auto on, all
// that one line of input (an expression evaluated at the top level, a line sent to the command
// line) does is one step; a group (beginGroup ... endGroup) is one step whatever runs inside it,
// and groups do not nest; changes outside all of these form a step that ends at the next
// boundary. Marks sit between steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KvDbDatabase;
class KvDbObject;

class KvDbUndoController {
 public:
  explicit KvDbUndoController(KvDbDatabase* db);
  ~KvDbUndoController();
  KvDbUndoController(const KvDbUndoController&) = delete;
  KvDbUndoController& operator=(const KvDbUndoController&) = delete;

  // ---- Settings (the host's UNDOCTL is made of them).
  bool isOn() const;
  bool isOneCommand() const;  // only the last step is kept
  bool isAuto() const;
  bool isGroupOpen() const;
  // UNDO Control: off drops the journal and any open group and turns Auto off; on keeps every
  // step, or with oneCommand only the last one (an open group ends).
  void setControl(bool on, bool oneCommand);
  // Sets the four settings at once without recording anything (the host's own bookkeeping of
  // UNDOCTL); a group opened or ended this way is one as UNDO's would be.
  void setFlags(bool on, bool oneCommand, bool autoGroup, bool groupOpen);

  // ---- The three group operations (the UNDO command's Auto, BEgin and End do the same):
  // 0 on success.
  // Auto on (1) or off (0).
  int setAutoGrouping(int on);
  // Begins a group; an open group ends first. 1 when groups are not available (undo off or
  // one command only).
  int beginGroup();
  // Ends the open group; 0 also when none is open.
  int endGroup();

  // ---- Where the host's work divides into steps. A step is named after what it holds: the
  // command it ran, "GROUP" for a group or a line of input that ran several commands (or none).
  void commandWillStart(const char* globalName = nullptr);
  void commandEnded();
  void lineWillStart();
  void lineEnded();
  // A mark after the last step (UNDO Mark).
  void setMark();
  // Forgets every step so far, marks included (the settings and an open group stay, the group
  // empty): what was done before cannot be taken back, as what a drawing was when it opened.
  void forgetSteps();

  // The identity of the step receiving changes now (one is opened when none is).
  uint64_t openStepId();
  // Joins the closed steps from the one of that identity on into the step receiving changes,
  // which keeps its name: one U takes all of them back (the work of several commands that
  // belongs together, as an edit in place from its start to its end). Nothing happens when that
  // step is no longer kept (undone, forgotten, or the step receiving changes itself).
  void joinStepsSince(uint64_t id);

  // ---- Undoing.
  bool isUndoing() const;
  // Steps that can be taken back (marks not counted; an open step with changes counts).
  int stepCount() const;
  bool hasMark() const;
  // Takes back up to count steps (an open group ends first; marks passed are dropped);
  // answers the number taken back. undone (optional) gets their names, newest first.
  int undo(int count, std::vector<std::string>* undone = nullptr);
  // Takes back the steps after the last mark and drops the mark, or everything when there is
  // no mark (*markFound tells which); answers the number of steps taken back.
  int undoBack(bool* markFound);

  // ---- What UNDO and these operations were asked ("AUTO OFF", "BEGIN", "END", "MARK",
  // "BACK", "NUMBER 2", "CONTROL ONE"...), in order.
  const std::vector<std::string>& record() const;
  void addRecord(const std::string& what);

  // ---- Recording, called by the database and its objects.
  // Before an object changes (write open, erase, extended data).
  void objectWillChange(KvDbObject* obj);
  // After an object's erased state was changed directly; taken with its state before.
  void objectErasedChanged(KvDbObject* obj, bool erased);
  // An object was added to the database.
  void objectAppended(KvDbObject* obj);
  // Before a header variable ("$NAME") changes or goes.
  void headerWillChange(const char* name);

 private:
  struct Impl;
  std::unique_ptr<Impl> m;
};
