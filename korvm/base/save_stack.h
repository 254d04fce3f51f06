// The per-document save/restore stack. Every command brackets its work in a level of the stack
// of its document: opening a level captures a fixed set of host system variables, the current
// layer and the current user coordinate system (UCS); closing it writes back what changed.
// Other components may add their own items to the top record; the record owns every item it
// holds. Script code reads and changes the values saved in the outermost level through aliases
// ("mvlosmo" for OSMODE ...).
//
// Flag bits of push, pop, save and restore (the same word mvl_saveex and mvl_unsave take):
//   0x001 pop: close only the top level      0x004 restore: not the UCS item
//   0x008 restore: of the variables only BLIPMODE and EXPERT
//   0x010 restore: not the text style item   0x200 restore: neither text style nor UCS
//   0x100 push: the short set of 9 variables, no layer, no UCS; save: publish no alias
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

class KvApDocument;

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
  int walk(bool restoring, int flags);
  uint8_t m_mark = 0;
  std::vector<MvlSaveItem*> m_items;  // in the order they were added
  MvlSaveStackImpl* m_stack;
  int m_mode;
};

class MvlSaveDwgVar : public MvlSaveItem {};

// One saved host system variable (its name is the item's name).
class MvlSaveDwgVarImpl : public MvlSaveDwgVar {
 public:
  explicit MvlSaveDwgVarImpl(const char* name, const char* alias = nullptr);
  ~MvlSaveDwgVarImpl() override;
  MvlSaveDwgVarImpl(const MvlSaveDwgVarImpl&) = delete;
  MvlSaveDwgVarImpl& operator=(const MvlSaveDwgVarImpl&) = delete;
  int restore(int flags) override;
  int save(int flags) override;
  const char* name() const override { return m_name.c_str(); }
  bool isChanged() override;
  int getString(const char** out) override;
  int getValueList(resbuf** out) override;
  int setPoint(const double* point) override;
  int setString(const char* text) override;
  int setReal(double value) override;
  int setShort(int16_t value) override;
  int setValue(const resbuf* value) override;
  bool holdsValue() const { return m_state != 0; }
  const char* alias() const { return m_alias; }

 private:
  void release();
  int32_t m_flags = 0;
  std::string m_name;
  uint8_t m_state = 0;
  uint8_t m_publish = 0;
  const char* m_alias = nullptr;
  resbuf m_value{};
};

// The current layer: captured and published as "mvlolay", never written back.
class MvlSaveClayer : public MvlSaveDwgVarImpl {
 public:
  explicit MvlSaveClayer(bool publish);
  int restore(int flags) override { (void)flags; return kMvlSaveOk; }
};

class MvlSaveTextStyle : public MvlSaveItem {};

// The current text style: its record's values, written back to the record of that name.
class MvlSaveTextStyleImpl : public MvlSaveTextStyle {
 public:
  int restore(int flags) override;
  int save(int flags) override;
  const char* name() const override { return "TEXTSTYLE"; }
  bool isChanged() override;
  bool isValid() const { return m_captured != 0; }
  const char* styleName() const { return m_style.c_str(); }
  const char* bigFontFileName() const { return m_bigFont.c_str(); }
  const char* fileName() const { return m_file.c_str(); }
  int16_t flagBits() const { return m_flagBits; }
  bool isShapeFile() const { return m_flagBits & 1; }
  bool isVertical() const { return m_flagBits & 4; }
  double obliquingAngle() const { return m_oblique; }
  double priorSize() const { return m_prior; }
  double textSize() const { return m_size; }
  double xScale() const { return m_xScale; }
  bool sameAs(const MvlSaveTextStyleImpl& other) const;

 private:
  uint8_t m_captured = 0;
  std::string m_style, m_bigFont, m_file;
  int16_t m_flagBits = 0;
  double m_oblique = 0, m_prior = 0, m_size = 0, m_xScale = 1;
};

class MvlSaveUcs : public MvlSaveItem {};

// The current UCS of the working drawing; publishes "mvlucna", "mvluco", "mvlucx", "mvlucy".
class MvlSaveUcsImpl : public MvlSaveUcs {
 public:
  explicit MvlSaveUcsImpl(bool publish = false) : m_publish(publish ? 1 : 0) {}
  int restore(int flags) override;
  int save(int flags) override { return capture(flags); }
  const char* name() const override { return "UCS"; }
  bool isChanged() override;
  const double* origin() const { return m_origin; }
  const double* xAxis() const { return m_x; }
  const double* yAxis() const { return m_y; }
  bool isValid() const { return m_captured != 0; }
  const char* ucsName() const { return m_ucsName.c_str(); }
  void set(const double* origin, const double* xAxis, const double* yAxis, const char* name);
  bool equals(const MvlSaveUcsImpl& other) const;
  int apply(int flags);
  int capture(int flags);

 private:
  uint8_t m_captured = 0;
  uint8_t m_publish = 0;
  double m_origin[3] = {0, 0, 0};
  double m_x[3] = {1, 0, 0};
  double m_y[3] = {0, 1, 0};
  std::string m_ucsName;
  uint8_t m_tileMode = 1;
};

// The current document's stack (doc null) or a document's stack; null when it has none.
MvlSaveStack* mvl_savegetstack(KvApDocument* doc = nullptr);

extern "C" {
MvlSaveItem* mvl_createSaveDwgVar(const char* name);
MvlSaveItem* mvl_createSaveTextStyle(void);
MvlSaveItem* mvl_createSaveUCS(void);
int mvl_is_savestack(void);
int mvl_savestackvar(void);
int mvl_viewstackvar(void);
// A copy of the value saved in the outermost record under the alias (any case); the caller
// releases it. Null when there is none.
resbuf* mvl_viewstackvar1(const char* alias);
// Replaces the saved value of the alias in the outermost record (every record with allLevels):
// 1 changed, -1 nothing to change, 0 on error.
int mvl_savestackvar1(const char* alias, const resbuf* value, int allLevels);
// Saves the current text style into the top record: 1 done, 0 failed or no level.
int mvl_st(void);
// Writes back OSMODE, SNAPMODE, ORTHOMODE, LIMCHECK, PICKSTYLE and OSNAPCOORD from the
// outermost record: 1 when all saved values were set, 0 at the first refusal.
int mvl_ru(void);
// Sets a host variable only when its value differs (reals and points by a relative 1e-6); the
// host status, RTNORM when equal.
int mvl_setvar_ifchanged(const char* name, const resbuf* value);
}
