// The items of the save stack: a saved host system variable (the current layer among them),
// the current text style and the current user coordinate system with the UCSs of the
// viewports. Each captures its value when saved and writes it back when restored; the stack's
// records own them (save_stack.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvm/base/save_stack.h"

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

extern "C" {
MvlSaveItem* mvl_createSaveDwgVar(const char* name);
MvlSaveItem* mvl_createSaveTextStyle(void);
MvlSaveItem* mvl_createSaveUCS(void);
// Sets a host variable only when its value differs (reals and points by a relative 1e-6); the
// host status, RTNORM when equal.
int mvl_setvar_ifchanged(const char* name, const resbuf* value);
}

// A short host variable: false when it cannot be read or holds no short.
bool mvl_getvar_short(const char* name, int16_t* out);
// A real host variable: false when it cannot be read or holds no real.
bool mvl_getvar_real(const char* name, double* out);
// Sets a short host variable (with ifChanged only when its value differs); true on success.
bool mvl_setvar_short(const char* name, int16_t value, bool ifChanged = false);
// Publishes one value (its link ignored) as the script symbol alias; true when the host took it.
bool mvl_save_publish(const char* alias, const resbuf* value);
