// The per-document save/restore stack. Every command brackets its work in a level of the stack
// of its document: opening a level captures a fixed set of host system variables, the current
// layer and the current user coordinate system (UCS) with the UCSs of the viewports, and on
// request the current text style; closing it writes back what changed (newest item first).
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

#include "korvane/db/kvdb_object.h"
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
  MvlSaveItemIterator* newItemIterator(bool newestFirst);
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

// The current text style: its record's values, written back to the record of that name. The
// font description is captured and compared, never written back.
class MvlSaveTextStyleImpl : public MvlSaveTextStyle {
 public:
  int restore(int flags) override;
  int save(int flags) override;
  const char* name() const override { return m_itemName.c_str(); }
  bool isChanged() override;
  bool isValid() const { return m_captured != 0; }
  const char* styleName() const { return m_style.c_str(); }
  const char* bigFontFileName() const { return m_bigFont.c_str(); }
  const char* fileName() const { return m_file.c_str(); }
  const char* typeface() const { return m_typeface.c_str(); }
  bool bold() const { return m_bold == 1; }
  bool italic() const { return m_italic == 1; }
  int32_t charset() const { return m_charset; }
  int32_t pitchAndFamily() const { return m_pitchAndFamily; }
  bool isShapeFile() const { return m_isShapeFile == 1; }
  uint8_t flagBits() const { return m_flagBits; }
  bool isVertical() const { return m_isVertical == 1; }
  double obliquingAngle() const { return m_oblique; }
  double priorSize() const { return m_prior; }
  double textSize() const { return m_size; }
  double xScale() const { return m_xScale; }
  // Every field (the captured mark aside) equal; the doubles compared exactly.
  bool sameAs(const MvlSaveTextStyleImpl& other) const;

 private:
  uint8_t m_captured = 0;
  std::string m_itemName = "TEXTSTYLE";
  std::string m_style, m_bigFont, m_file, m_typeface;
  int32_t m_bold = 0, m_italic = 0, m_charset = 0, m_pitchAndFamily = 0;
  int32_t m_isShapeFile = 0;
  uint8_t m_flagBits = 0;
  int32_t m_isVertical = 0;
  double m_oblique = 0, m_prior = 0, m_size = 0, m_xScale = 1;
};

class MvlSaveUcs : public MvlSaveItem {};

// A user coordinate system. The stack's UCS item holds the current UCS of the space in which it
// was captured (publishing "mvlucna", "mvluco", "mvlucx", "mvlucy" when asked) and one entry per
// viewport of model space: tiled viewports (space code 1) or the layout's viewports (space code
// 3), each with its number and, when the viewport keeps a UCS of its own, that UCS. The space
// code comes from the sibling utility module (knvutil_pmspace).
class MvlSaveUcsImpl : public MvlSaveUcs {
 public:
  explicit MvlSaveUcsImpl(bool publish = false) : m_publish(publish ? 1 : 0) {}
  ~MvlSaveUcsImpl() override;
  MvlSaveUcsImpl(const MvlSaveUcsImpl&) = delete;
  MvlSaveUcsImpl& operator=(const MvlSaveUcsImpl&) = delete;
  int restore(int flags) override;
  int save(int flags) override;
  const char* name() const override { return m_itemName.c_str(); }
  bool isChanged() override;
  const double* origin() const { return m_origin; }
  const double* xAxis() const { return m_x; }
  const double* yAxis() const { return m_y; }
  bool isValid() const { return m_captured != 0; }
  const char* ucsName() const { return m_ucsName.c_str(); }
  // Both mark the item captured.
  void set(const double* origin, const double* xAxis, const double* yAxis, const char* name);
  void setFromMatrix(const KvGeMatrix3d& matrix, const char* name);
  // Captured marks, origin and axes (the geometry library's tolerance) and names equal.
  bool equals(const MvlSaveUcsImpl& other) const;
  // Makes this UCS the current one when it is not (168 when not captured, 340 when the host
  // refuses it).
  int apply(int flags);
  // Captures the current space's UCS (15 without a working drawing).
  int capture(int flags);

  // Viewport entries.
  int viewportNumber() const { return m_vpNumber; }
  bool savedWithViewport() const { return m_savedWithViewport != 0; }
  KvDbObjectId ucsRecord() const { return m_ucsRecord; }
  bool inPaperSpace() const { return m_inPaperSpace != 0; }
  bool tileMode() const { return m_tileMode != 0; }
  int viewportCount() const { return static_cast<int>(m_viewports.size()); }
  const MvlSaveUcsImpl* viewportAt(int i) const { return i >= 0 && i < viewportCount() ? m_viewports[i] : nullptr; }

 private:
  void clearViewports();
  int collectTiledViewports();
  int collectLayoutViewports();
  // Appends the entry of a viewport entity or tiled record (open for read; closed here).
  template <class Viewport>
  void addViewportEntry(Viewport* vp, int number);
  // A new entry for a viewport record or entity; null when it cannot be read.
  MvlSaveUcsImpl* newViewportEntry(int number, bool saved, const KvGePoint3d& origin, const KvGeVector3d& xAxis,
                                   const KvGeVector3d& yAxis, KvDbObjectId ucsRecord);

  uint8_t m_captured = 0;
  uint8_t m_publish = 0;
  std::string m_itemName = "UCS";
  double m_origin[3] = {0, 0, 0};
  double m_x[3] = {1, 0, 0};
  double m_y[3] = {0, 1, 0};
  std::string m_ucsName;
  KvDbObjectId m_ucsRecord;
  int32_t m_vpNumber = 0;
  uint8_t m_savedWithViewport = 0;
  uint8_t m_inPaperSpace = 0;
  uint8_t m_tileMode = 1;
  std::vector<MvlSaveUcsImpl*> m_viewports;  // owned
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

// A short host variable: false when it cannot be read or holds no short.
bool mvl_getvar_short(const char* name, int16_t* out);
// Sets a short host variable (with ifChanged only when its value differs); true on success.
bool mvl_setvar_short(const char* name, int16_t value, bool ifChanged);
