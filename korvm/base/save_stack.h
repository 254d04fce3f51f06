// The per-document save/restore stack. Every command brackets its work in a level of the stack
// of its document: opening a level captures a fixed set of host system variables, the current
// layer and the current user coordinate system (UCS) with the UCSs of the viewports, and on
// request the current text style; closing it writes back what changed (newest item first).
// Other components may add their own items to the top record; the record owns every item it
// holds. Script code reads and changes the values saved in the outermost level through aliases
// ("mvlosmo" for OSMODE ...). The items are in save_items.h, the script functions and the alias
// access in save_stack_script.h, the command bracketing that opens and closes levels in
// command_bracket.h.
//
// Flag bits of push, pop, save and restore (the same word mvl_saveex and mvl_unsave take):
//   0x001 pop: close only the top level      0x004 restore: not the UCS item
//   0x008 restore: of the variables only BLIPMODE and EXPERT
//   0x010 restore: not the text style item   0x200 restore: neither text style nor UCS
//   0x100 push: the short set of 9 variables, no layer, no UCS; save: publish no alias
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"

class KvApDocument;
class MvlModuleCallback;

// Status words of the stack and its items.
enum : int {
  kMvlSaveOk = 0,
  kMvlSaveNotSupported = 1,
  kMvlSaveFailed = 2,
  kMvlSaveNoIterator = 6,
  kMvlSaveMissing = 15,
  kMvlSaveNoValue = 51,
  kMvlSaveStyleNotCaptured = 163,
  kMvlSaveUcsNotCaptured = 168,
  kMvlSaveUcsRefused = 340,
};

class MvlSaveStack;
class MvlSaveItem;

class MvlSaveItemIterator {
 public:
  virtual ~MvlSaveItemIterator() = default;
  virtual MvlSaveItem* item() = 0;
  // Advances; false at the end (the first call moves to the first item).
  virtual bool next() = 0;
};

class MvlSaveItem {
 public:
  virtual ~MvlSaveItem() = default;
  virtual int restore(int flags) = 0;
  virtual int save(int flags) = 0;
  virtual const char* name() const = 0;
  virtual bool isChanged() = 0;
  // The value accessors: 1 (not supported) unless the item holds a value of that kind.
  virtual int getString(const char** out) { (void)out; return kMvlSaveNotSupported; }
  virtual int getValueList(resbuf** out) { (void)out; return kMvlSaveNotSupported; }
  virtual int setPoint(const double* point) { (void)point; return kMvlSaveNotSupported; }
  virtual int setString(const char* text) { (void)text; return kMvlSaveNotSupported; }
  virtual int setReal(double value) { (void)value; return kMvlSaveNotSupported; }
  virtual int setShort(int16_t value) { (void)value; return kMvlSaveNotSupported; }
  virtual int setValue(const resbuf* value) { (void)value; return kMvlSaveNotSupported; }
};

class MvlSaveRecord {
 public:
  virtual ~MvlSaveRecord() = default;
  // 2 when an item of that name is held already (or the item is null).
  virtual int addItem(MvlSaveItem* item) = 0;
  // Takes the item out without deleting it; 2 when no item has that name.
  virtual int removeItem(const char* name) = 0;
  virtual MvlSaveItem* findItem(const char* name) = 0;
  virtual MvlSaveItemIterator* newItemIterator() = 0;  // the caller deletes it
  virtual MvlSaveStack* stack() = 0;
  virtual int restoreAll(int flags) = 0;
  virtual int saveAll(int flags) = 0;
  virtual void setMark() = 0;
  virtual bool isMarked() const = 0;
};

class MvlSaveStack {
 public:
  virtual ~MvlSaveStack() = default;
  virtual int push(int flags) = 0;
  virtual int pop(int flags) = 0;
  // Index 0 is the outermost level, -1 the top; null when out of range.
  virtual MvlSaveRecord* recordAt(int index) = 0;
  virtual int count() const = 0;
};

class MvlSaveRecordImpl;

// One stack per open document.
class MvlSaveStackImpl : public MvlSaveStack {
 public:
  MvlSaveStackImpl() = default;
  ~MvlSaveStackImpl() override;
  MvlSaveStackImpl(const MvlSaveStackImpl&) = delete;
  MvlSaveStackImpl& operator=(const MvlSaveStackImpl&) = delete;
  int push(int flags) override;
  int pop(int flags) override;
  MvlSaveRecord* recordAt(int index) override;
  int count() const override { return static_cast<int>(m_records.size()); }

  int16_t publishAliases = 0;    // set while the outermost level is being opened
  uint8_t noUndoGroup = 0;       // the outermost bracket opened no undo group
  int16_t savedCmdecho = 0;      // CMDECHO before the outermost level
  uint8_t saved2dStructState = 1;

 private:
  std::vector<MvlSaveRecord*> m_records;  // outermost first
};

class MvlSaveRecordImpl : public MvlSaveRecord {
 public:
  MvlSaveRecordImpl(MvlSaveStackImpl* stack, int mode) : m_stack(stack), m_mode(mode) {}
  ~MvlSaveRecordImpl() override;
  MvlSaveRecordImpl(const MvlSaveRecordImpl&) = delete;
  MvlSaveRecordImpl& operator=(const MvlSaveRecordImpl&) = delete;
  int addItem(MvlSaveItem* item) override;
  int removeItem(const char* name) override;
  MvlSaveItem* findItem(const char* name) override;
  MvlSaveItemIterator* newItemIterator() override;
  MvlSaveStack* stack() override;
  int restoreAll(int flags) override;
  int saveAll(int flags) override;
  void setMark() override { m_mark = 1; }
  bool isMarked() const override { return m_mark != 0; }
  // The flags of the push that made the record.
  int mode() const { return m_mode; }

 private:
  MvlSaveItemIterator* newItemIterator(bool newestFirst);
  int walk(bool restoring, int flags);
  uint8_t m_mark = 0;
  std::vector<MvlSaveItem*> m_items;  // in the order they were added
  MvlSaveStackImpl* m_stack;
  int m_mode;
};

// A saved host variable and the script symbol under which the outermost level publishes its
// value ("mvlosmo" for OSMODE ...).
struct MvlSaveAlias {
  const char* name;
  const char* alias;
};
// The row of the alias (any case); null when no saved value has that alias.
const MvlSaveAlias* mvl_savestack_find_alias(const char* alias);

// The current document's stack (doc null) or a document's stack; null when it has none.
MvlSaveStack* mvl_savegetstack(KvApDocument* doc = nullptr);

// The clean-up of the components above this one when a command's outermost level closes
// (the selection-set registry frees the sets the command did not keep). Each declares a static
// node on this list:
//   static MvlModuleCallback s_levelEnd(myCleanUp, mvl_savestack_level_end_hooks());
// and the command bracketing runs them (newest first, with 0) before that level is restored.
MvlModuleCallback** mvl_savestack_level_end_hooks();
