// The start-up document: every drawing the host opens or creates gets one. It knows how the
// drawing came into being (its start-up type) and keeps the drafting standard's defaults for
// drawings (chamfer and fillet sizes, grid and snap units, limits, unit precision, line-type
// scale, and the text styles STANDARD and USER1 to USER3 with their fonts), which it writes into
// the drawing when it is loaded, when the configuration changes the drawing scale, the
// measurement system or the standard, when a template or a standard's configuration is
// imported, and when an old drawing is read.
//
//   KvNvStartupDocument* doc = getStartupDocument();  // the current drawing's, or null
//   if (doc && doc->isScratch()) doc->applyTextStyle("USER1", false);
#pragma once

#include <cstdint>
#include <string>

class KvDbDatabase;
class MvlCfgObject;

// Start-up types: bit 0x1000 drawings that were opened, bit 0x2000 new ones.
enum : int32_t {
  KNV_STARTUP_OPEN = 0x1000,
  KNV_STARTUP_OPEN12 = 0x1101,
  KNV_STARTUP_OPEN13 = 0x1102,
  KNV_STARTUP_OPEN14 = 0x1103,
  KNV_STARTUP_OPEN15 = 0x1104,
  KNV_STARTUP_NEW = 0x2000,
  KNV_STARTUP_TEMPLATE = 0x2001,
  KNV_STARTUP_WIZARD = 0x2002,
  KNV_STARTUP_SCRATCH = 0x2003,
};

class KvNvStartupDocument {
 public:
  // Rebuilds both value tables (imperial and metric) and the default text styles of the
  // current standard; with apply also writes them into the drawing. 1.
  virtual int setupDefaults(bool apply) = 0;
  // Learns values and text styles from a database (null: the drafting standard's drawing); with
  // intoCurrent also copies them, its current layer and dimension style into the working
  // drawing. 1, or 0 without a database (or, with intoCurrent, without a working drawing).
  virtual int takeOverDatabase(KvDbDatabase* db, bool intoCurrent) = 0;
  // Learns the values from the working drawing; false without one.
  virtual bool readCurrentDrawing() = 0;
  // Learns values and styles from a configuration object (its "dwgvar@I", "dwgvar@M" and
  // "style"); with apply also writes them. 1.
  virtual int takeOverConfiguration(MvlCfgObject* cfg, bool apply) = 0;
  // Opened drawings older than 0x1104: styles "1", "3" and "4" become USER1 to USER3, and a
  // STANDARD with the font "MVLISO.SHX" gets "ISOCP.SHX" when the host finds that. False on a
  // database failure.
  virtual bool renameOldTextStyles() = 0;
  virtual bool isReady() = 0;
  // Opened drawings: a style font the host cannot find, given with a folder, becomes the bare
  // file name. False on a database failure.
  virtual bool repairTextStyleFonts() = 0;
  // Writes the current measurement table's values: a record is written when scaled and its
  // scaled mark, or standard and its standard mark, are both set; scaled values are multiplied
  // by the scale; names matching the exclude pattern (null: none) are skipped; limits only into
  // a drawing without entities. True.
  virtual bool applyVariables(double scale, const char* exclude, bool scaled, bool standard) = 0;
  // Writes one value of the current table; false when the name is not in it or the host refused
  // the value.
  virtual bool applyVariable(const char* name, double scale, bool scaled, bool standard) = 0;
  // Writes every own text style (replace: over a style of the same name). 1.
  virtual int applyTextStyles(bool replace) = 0;
  // Writes one own text style (one is made with the font "ISOCP.SHX" when it has none of that
  // name); false without a working drawing or its style table.
  virtual bool applyTextStyle(const char* name, bool replace) = 0;
  virtual int32_t startupType() = 0;
  virtual bool isOpened() = 0;
  virtual bool isOpen12() = 0;
  virtual bool isOpen13() = 0;
  virtual bool isOpen14() = 0;
  virtual bool isOpen15() = 0;
  virtual bool isScratch() = 0;
  // True with the template's path when the drawing was made from a template.
  virtual bool getTemplate(std::string& path) = 0;
  virtual void setOpen12() = 0;
  virtual void setOpen13() = 0;
  virtual void setOpen14() = 0;
  virtual void setOpen15() = 0;
  // How the drawing came into being, worked out once (its start-up type).
  virtual int32_t determineStartupType() = 0;

 protected:
  // Start-up documents belong to the module; nobody else deletes them.
  ~KvNvStartupDocument() = default;
};

extern "C" {
// The start-up document of the current drawing (made first when the drawing has none yet);
// null without a current drawing or before the module started.
KvNvStartupDocument* getStartupDocument(void);
}

// The new-drawing set-up's part of the save and end messages: the QSAVE mark for the command
// bracket, the platform and version in the drawing's configuration, and the save of the
// drawing's configuration. 1.
int mvl_startup_save_hook();
// The text of a start-up type ("OPEN", "SCRATCH", ...); "NEW" for codes without their own.
const char* mvl_startup_type_text(int32_t code);
