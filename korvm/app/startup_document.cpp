// The start-up document of each drawing: how the drawing came into being, and the drafting
// standard's defaults (values and text styles) that it writes into the drawing.
//
// Start-up type. The host does not say how a new drawing was made; its start-up dialog leaves
// the answer in the user's registry profile ("StartUpType" and "LastTemplate" under the fixed
// profile's "General" key). After each use the values are normalised (upper case, forward
// slashes), so that a value the host writes afresh stands out; the end of NEW is watched, and a
// template read after the last NEW ended marks a drawing made from it.
//
// Text styles in a configuration object's "style" section are texts of the form
//   FONT[;height=H][;widthfac=W][;angle=DEG][;vertical=0|1][;backw=0|1][;upsdown=0|1]
// (keys without regard to case; an empty font is "ISOCP.SHX").
#include "korvm/app/startup_document.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_names.h"
#include "korvane/ui/kdsw.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/app/menus.h"
#include "korvm/app/settings_service.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvm/base/os_registry.h"
#include "mavren/cfg/mvl_cfg.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "siblings/knvutil15/knvutil15.h"
#include "win/kvwin_files.h"
#include "win/kvwin_registry.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Values and helpers

enum : int16_t { kTypeReal = 5001, kTypePoint = 5002, kTypeShort = 5003, kTypeString = 5005 };

// One default value of a host system variable.
struct KvNvStartupVar {
  // Matched without regard to case by find(), so a table holds one entry per name as long as
  // values go in through setValue.
  std::string name;
  // Selects the field that holds the value: r[0] for a real, r[0] and r[1] for a point, i for a
  // short, s for a string. write() turns it into the matching host result type.
  int16_t type = kTypeShort;
  double r[2] = {0, 0};
  int16_t i = 0;
  std::string s;
  // The value is stored for scale 1 and multiplied by the drawing scale in write(). It also makes
  // the variable one of those written when a caller asks for the scale-dependent ones.
  bool scaled = false;
  // The variable is one of those written when a caller asks for the values of the standard or the
  // measurement system. Independent of scaled: LUPREC has this flag alone, LTSCALE has scaled
  // alone.
  bool standard = false;
};

// The result may be null, so the functions here that use the service test it first and fall back
// to scale 1, an empty standard name or no standard database.
KnvUtilCfgService* cfgService() { return static_cast<KnvUtilCfgService*>(mvlCfgSvc()); }

// A drawing scale that is 0 or not finite would make every value 0 or nonsense: it counts as 1.
double saneScale(double scale) { return std::isfinite(scale) && scale != 0 ? scale : 1.0; }

// The factor of a scale text (1.0 without one, or when the utility module cannot read it).
double scaleOfText(const char* text) {
  double factor = 1.0;
  if (!text) return factor;
  // knvutil_pmscreal takes a writable buffer, so it gets a copy and the caller's text stays as it
  // is. If it leaves factor alone, the 1.0 set above stands.
  std::string copy = text;
  knvutil_pmscreal(copy.data(), &factor);
  return saneScale(factor);
}

// Read from the configuration service at each call and kept nowhere in this object, so a change of
// scale shows at the next call. Without a service or a scale text it is 1.0.
double drawingScale() {
  KnvUtilCfgService* cfg = cfgService();
  return scaleOfText(cfg ? cfg->drawingScale() : nullptr);
}

// Index of the measurement table: 1 for metric drawings.
int measurementIndex() {
  resbuf rb{};
  return kvedGetVar("MEASUREMENT", &rb) == RTNORM && rb.restype == RTSHORT && rb.resval.i16 == 1 ? 1 : 0;
}

std::string standardName() {
  KnvUtilCfgService* cfg = cfgService();
  const char* name = cfg ? cfg->standardName() : nullptr;
  return name ? name : "";
}

// Tells whether the host can locate the file on its own search; the path found is thrown away. A
// null or empty name counts as not found.
bool hostFinds(const char* fileName) {
  char path[1024];
  return fileName && *fileName && kvedFindFile(fileName, path, sizeof path) == RTNORM;
}

// Gives the x and y of a 2D or 3D point variable. On a failed read or another result type it
// returns false and leaves out untouched, so callers must test the result before using the array.
bool readPoint(const char* name, double* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || (rb.restype != RTPOINT && rb.restype != RT3DPOINT)) return false;
  out[0] = rb.resval.point[0];
  out[1] = rb.resval.point[1];
  return true;
}


// Like readPoint, it leaves *out alone on failure; callers therefore set a start value first.
bool readShort(const char* name, int16_t* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  *out = rb.resval.i16;
  return true;
}

// Copies a text style's definition (name, fonts, flags, font description, sizes, angle).
void copyStyle(KvDbTextStyleTableRecord* to, const KvDbTextStyleTableRecord* from) {
  to->setName(from->getName());
  to->setFileName(from->fileName());
  to->setBigFontFileName(from->bigFontFileName());
  to->setFlagBits(from->flagBits());
  std::string typeface;
  bool bold = false, italic = false;
  int charset = 0, pitch = 0;
  from->font(typeface, bold, italic, charset, pitch);
  to->setFont(typeface.c_str(), bold, italic, charset, pitch);
  to->setIsShapeFile(from->isShapeFile());
  to->setIsVertical(from->isVertical());
  to->setObliquingAngle(from->obliquingAngle());
  to->setPriorSize(from->priorSize());
  to->setTextSize(from->textSize());
  to->setXScale(from->xScale());
}

// The new name of an old style name ("1", "3", "4"); null for any other.
const char* newStyleName(const char* name) {
  // The names on the right are the default styles that setupDefaults builds. renameOldTextStyles
  // uses the pairs for a drawing's own styles, takeOverConfiguration for the names of
  // configuration items, so both end up with the same style.
  static const char* const kPairs[][2] = {{"1", "USER1"}, {"3", "USER2"}, {"4", "USER3"}};
  for (const auto& p : kPairs)
    if (std::strcmp(name, p[0]) == 0) return p[1];
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Module-wide state of the start-up type

struct StartupState {
  FILETIME lastNewEnd{};      // the last end of the host command NEW
  // Set at the end of NEW and withdrawn when that NEW left a template entry with backslashes.
  // While it is set, determineStartupType may fall back on the template file's access time; it
  // clears the flag once it has judged a later document.
  bool templateUnchanged = false;
  std::string lastTemplate;   // as last written back (forward slashes)
  std::string lastTypeText;   // the last start-up type the host wrote afresh, upper case
  // True until the first start-up type is determined. The first document is judged by the registry
  // values as they stand, later ones by whether the host has changed them since.
  bool firstDocument = true;
};
// A function-local static, built at first use. startupComponent assigns a fresh StartupState to it
// at each start.
StartupState& st() {
  static StartupState s;
  return s;
}

class KnvStartupDocReactor;
KnvStartupDocReactor* g_docReactor = nullptr;
// The start-up document last made current, held without ownership: the object belongs to the
// dispatcher's value slot of its host document. Null means unknown, and getStartupDocument then
// looks it up again.
KvNvStartupDocument* g_current = nullptr;

std::string upper(const std::string& text) { return kvhostNameUpper(text.c_str()); }

// False for an empty path and for one that contains either of the two names anywhere, in any case;
// "C:/T/korv.dwt" is a default template, "C:/T/a3.dwt" is not. templateTest turns the answer into
// TEMPLATE or SCRATCH.
bool notDefaultTemplate(const std::string& path) {
  std::string u = upper(path);
  return !u.empty() && u.find("DIROZUZ.URA") == std::string::npos && u.find("KORV.DWT") == std::string::npos;
}

// Whether a command line holds the host's template option: an argument "/t" or "/T" of its own.
// (Looking for the two characters anywhere would take every path with a folder starting with
// "t" for the option.)
bool templateOption(const char* commandLine) {
  if (!commandLine) return false;
  std::string arg;
  bool quoted = false, any = false;
  for (const char* p = commandLine;; ++p) {
    // A quote switches the state and is not copied, so a quoted path with blanks stays one
    // argument and a quoted "/t" still equals /t.
    if (*p == '"') {
      quoted = !quoted;
      any = true;
    } else if (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      arg += *p;
      any = true;
    } else {
      // A blank outside quotes or the end of the line completes an argument, and it must match as
      // a whole: in "app.exe /t a.dwt" the second one does, while "/temp/a.dwt" does not. The test
      // comes before the end check so that an option in last place counts too.
      if (any && (arg == "/t" || arg == "/T")) return true;
      arg.clear();
      any = false;
      if (!*p) return false;
    }
  }
}

// Accepts the two text types of the registry. A missing value or another type gives false and
// leaves *out as it was.
bool readString(const std::string& key, const char* name, std::string* out) {
  uint32_t type = 0;
  std::string data;
  if (!kvwinRegGetValue(key, name, type, data) || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  *out = data;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The start-up document

class KvNvStartupDocumentImpl final : public KvNvStartupDocument {
 public:
  // The type is settled while the host document is being set up, because the registry values it
  // depends on are normalised and may be overwritten for the next drawing. The value tables and
  // styles stay empty until setupDefaults or one of the take-over methods fills them.
  KvNvStartupDocumentImpl() { determineStartupType(); }
  ~KvNvStartupDocumentImpl() = default;

  int setupDefaults(bool apply) override;
  int takeOverDatabase(KvDbDatabase* db, bool intoCurrent) override;
  bool readCurrentDrawing() override;
  int takeOverConfiguration(MvlCfgObject* cfg, bool apply) override;
  bool renameOldTextStyles() override;
  bool isReady() override { return true; }
  bool repairTextStyleFonts() override;
  bool applyVariables(double scale, const char* exclude, bool scaled, bool standard) override;
  bool applyVariable(const char* name, double scale, bool scaled, bool standard) override;
  int applyTextStyles(bool replace) override;
  bool applyTextStyle(const char* name, bool replace) override;
  int32_t startupType() override { return m_type; }
  bool isOpened() override { return (m_type & KNV_STARTUP_OPEN) != 0; }
  bool isOpen12() override { return m_type == KNV_STARTUP_OPEN12; }
  bool isOpen13() override { return m_type == KNV_STARTUP_OPEN13; }
  bool isOpen14() override { return m_type == KNV_STARTUP_OPEN14; }
  bool isOpen15() override { return m_type == KNV_STARTUP_OPEN15; }
  bool isScratch() override { return m_type == KNV_STARTUP_SCRATCH; }
  // Succeeds for a drawing made from a template and gives the path as the host wrote it, before
  // its slashes are changed. For any other type path is left alone.
  bool getTemplate(std::string& path) override {
    if (m_type != KNV_STARTUP_TEMPLATE) return false;
    path = m_template;
    return true;
  }
  // The four setters replace the type found at construction. The new value lasts, since
  // determineStartupType returns a type that is not 0 without looking again.
  void setOpen12() override { m_type = KNV_STARTUP_OPEN12; }
  void setOpen13() override { m_type = KNV_STARTUP_OPEN13; }
  void setOpen14() override { m_type = KNV_STARTUP_OPEN14; }
  void setOpen15() override { m_type = KNV_STARTUP_OPEN15; }
  int32_t determineStartupType() override;

  // The own STANDARD font, and the drawing's, after a change of standard.
  void setStandardFont(const char* font);

 private:
  // The measurement system is asked for at each call, so after a change of MEASUREMENT the same
  // request works on the other table without rebuilding anything.
  std::vector<KvNvStartupVar>& table() { return m_tables[measurementIndex()]; }
  KvNvStartupVar* find(std::vector<KvNvStartupVar>& t, const char* name) {
    for (KvNvStartupVar& v : t)
      if (strcasecmp(v.name.c_str(), name) == 0) return &v;
    return nullptr;
  }
  // Sets a value of a table by name (appended when missing).
  void setValue(int index, const KvNvStartupVar& value) {
    // Replaces the whole record, its scaled and standard flags included, so a value taken over
    // from elsewhere also decides when it will be written later.
    if (KvNvStartupVar* v = find(m_tables[index], value.name.c_str())) *v = value;
    else m_tables[index].push_back(value);
  }
  bool write(const KvNvStartupVar& v, double scale, bool scaled, bool standard);
  // The pointer stays valid while m_styles grows, because the vector holds owning pointers and not
  // the records themselves. It ends when setupDefaults erases the style of that name.
  KvDbTextStyleTableRecord* ownStyle(const char* name) {
    for (auto& s : m_styles)
      if (strcasecmp(s->getName(), name) == 0) return s.get();
    return nullptr;
  }
  // Does not look for a style of the same name, and ownStyle would find the older one first.
  // Callers therefore search, or erase, before they add.
  KvDbTextStyleTableRecord* addOwnStyle(const char* name, const char* font) {
    auto rec = std::make_unique<KvDbTextStyleTableRecord>();
    rec->setName(name);
    rec->setFileName(font);
    m_styles.push_back(std::move(rec));
    return m_styles.back().get();
  }
  // The profile keys' "General" subkeys (HKEY_CURRENT_USER paths).
  bool profileKeys(std::string* active, std::string* fixed);
  // Normalises "StartUpType" in upper case: true when it was changed (a fresh value).
  bool normaliseStartupType(const std::string& fixed);
  // Reads "LastTemplate" and writes it back with forward slashes: true when it differs from the
  // last template written back.
  bool readTemplateEntry(const std::string& fixed);
  int32_t codeOfText(const std::string& text);
  // Judges m_template, so readTemplateEntry must have run for this document first. An empty
  // template gives SCRATCH.
  int32_t templateTest() { return notDefaultTemplate(m_template) ? KNV_STARTUP_TEMPLATE : KNV_STARTUP_SCRATCH; }

  // 0 means not determined yet, which makes determineStartupType do its work just once for each
  // object.
  int32_t m_type = 0;
  std::string m_template;
  // Indexed by measurementIndex(): [1] for metric drawings, [0] for the others. Lengths are kept
  // for scale 1.
  std::vector<KvNvStartupVar> m_tables[2];
  // Records owned by this object and not resident in a database. Their definitions reach a drawing
  // through copyStyle.
  std::vector<std::unique_ptr<KvDbTextStyleTableRecord>> m_styles;
};

// The four builders fill the field that goes with their type and leave the others at their
// defaults. For a real, r[1] stays 0, so dividing both numbers by a scale does no harm.
KvNvStartupVar realVar(const char* name, double v, bool scaled, bool standard) {
  KvNvStartupVar r;
  r.name = name;
  r.type = kTypeReal;
  r.r[0] = v;
  r.scaled = scaled;
  r.standard = standard;
  return r;
}
KvNvStartupVar pointVar(const char* name, double x, double y, bool scaled, bool standard) {
  KvNvStartupVar r = realVar(name, x, scaled, standard);
  r.type = kTypePoint;
  r.r[1] = y;
  return r;
}
KvNvStartupVar shortVar(const char* name, int16_t v, bool scaled, bool standard) {
  KvNvStartupVar r;
  r.name = name;
  r.type = kTypeShort;
  r.i = v;
  r.scaled = scaled;
  r.standard = standard;
  return r;
}
KvNvStartupVar stringVar(const char* name, const std::string& v) {
  KvNvStartupVar r;
  r.name = name;
  r.type = kTypeString;
  r.s = v;
  return r;
}

// Builds both tables anew, which drops values taken over earlier, and replaces the four default
// styles while other own styles stay. Both systems are filled because MEASUREMENT may change
// later. With apply set, the result is also written to the working drawing.
int KvNvStartupDocumentImpl::setupDefaults(bool apply) {
  for (int k = 0; k < 2; ++k) {
    const bool m = k == 1;
    m_tables[k] = {
        realVar("CHAMFERA", m ? 2.5 : 0.125, true, true),
        realVar("CHAMFERB", m ? 2.5 : 0.125, true, true),
        realVar("FILLETRAD", m ? 2.5 : 0.125, true, true),
        pointVar("GRIDUNIT", m ? 10 : 1, m ? 10 : 1, true, true),
        pointVar("LIMMIN", 0, 0, true, true),
        pointVar("LIMMAX", m ? 420 : 17, m ? 297 : 11, true, true),
        pointVar("SNAPUNIT", m ? 2.5 : 0.125, m ? 2.5 : 0.125, true, true),
        shortVar("LUPREC", m ? 2 : 4, false, true),
        realVar("LTSCALE", 1.0, true, false),
    };
  }
  const bool ansi = strcasecmp(standardName().c_str(), "ansi") == 0;
  // Built again, a default style takes the place of the one of its name: a STANDARD of an
  // earlier standard must not hide the current one's.
  const char* const kDefaults[][2] = {{"STANDARD", ansi ? "ROMANS.SHX" : "ISOCP.SHX"},
                                      {"USER1", "TXT.SHX"},
                                      {"USER2", "SIMPLEX.SHX"},
                                      {"USER3", "ITALIC.SHX"}};
  for (const auto& d : kDefaults) {
    m_styles.erase(std::remove_if(m_styles.begin(), m_styles.end(),
                                  [&](const auto& rec) { return strcasecmp(rec->getName(), d[0]) == 0; }),
                   m_styles.end());
    addOwnStyle(d[0], d[1]);
  }
  // Zeroed so that after a failed kvedGetVar the type is not RTSTR and nothing is freed below. On
  // success the string belongs to this function and is freed after the comparison.
  resbuf locale{};
  KvDbTextStyleTableRecord* standardRec = ownStyle("STANDARD");
  if (standardRec && kvedGetVar("LOCALE", &locale) == RTNORM && locale.restype == RTSTR && locale.resval.str) {
    static const char* const kBigFonts[][3] = {{"CHS", "GBCBIG.SHX", "gbcbig.shx"},
                                               {"CHT", "CHINESET.SHX", "chineset.shx"},
                                               {"KOR", "WHGTXT.SHX", "whgtxt.shx"},
                                               {"JPN", "EXTFONT.SHX", "extfont.shx"}};
    // The big font goes into STANDARD if the locale text matches exactly and the host finds the
    // file; otherwise the style keeps having none.
    for (const auto& b : kBigFonts)
      if (std::strcmp(locale.resval.str, b[0]) == 0 && hostFinds(b[2])) standardRec->setBigFontFileName(b[1]);
  }
  if (locale.restype == RTSTR) free(locale.resval.str);
  if (apply) {
    // The first call adds styles the drawing lacks and leaves existing ones alone. The last call
    // then overwrites STANDARD, which the first would have left with the drawing's old font.
    applyTextStyles(false);
    applyVariables(drawingScale(), nullptr, true, true);
    applyTextStyle("STANDARD", true);
  }
  return 1;
}

// Writes one value to the host. The flags passed in name the groups wanted, and a variable is
// written if it belongs to at least one. With scaled alone, CHAMFERA and LTSCALE qualify and
// LUPREC does not; with standard alone, LUPREC qualifies and LTSCALE does not.
bool KvNvStartupDocumentImpl::write(const KvNvStartupVar& v, double scale, bool scaled, bool standard) {
  if (v.name.empty()) return false;
  if (!((scaled && v.scaled) || (standard && v.standard))) return false;
  // Depends on the variable's own flag and not on the caller's: a length asked for because of the
  // standard must still be scaled. The metric LIMMAX of 420, 297 becomes 840, 594 at scale 2,
  // while LUPREC stays 2.
  const double factor = v.scaled ? saneScale(scale) : 1.0;
  if (strcasecmp(v.name.c_str(), "LIMMIN") == 0 || strcasecmp(v.name.c_str(), "LIMMAX") == 0) {
    double low[2], high[2];
    // Extents count as present when the minimum lies below the maximum in x or in y, so a single
    // horizontal line, with no height, is enough to protect the limits.
    if (readPoint("EXTMIN", low) && readPoint("EXTMAX", high) && (low[0] < high[0] || low[1] < high[1]))
      return false;  // the drawing has entities: it keeps its limits
  }
  resbuf rb{};
  switch (v.type) {
    case kTypeReal:
      rb.restype = RTREAL;
      rb.resval.real = v.r[0] * factor;
      break;
    case kTypePoint:
      rb.restype = RTPOINT;
      rb.resval.point[0] = v.r[0] * factor;
      rb.resval.point[1] = v.r[1] * factor;
      break;
    case kTypeShort: {
      // Fractions are cut off, not rounded, and a product outside the 16-bit range is refused
      // instead of wrapping to another number. Written as a negation, the test refuses NaN as
      // well.
      const double product = std::trunc(v.i * factor);
      if (!(product >= -32768 && product <= 32767)) return false;
      rb.restype = RTSHORT;
      rb.resval.i16 = static_cast<int16_t>(product);
      break;
    }
    case kTypeString:
      rb.restype = RTSTR;
      // Borrowed from v, which outlives the call, so rb must not be freed here. The cast is needed
      // because the host's structure has no const string.
      rb.resval.str = const_cast<char*>(v.s.c_str());
      break;
    default:
      return false;
  }
  return kvedSetVar(v.name.c_str(), &rb) == RTNORM;
}

// Writes the values of the current measurement system that belong to the groups asked for. exclude
// is a host wildcard pattern such as "LIMMIN,LIMMAX"; null or empty leaves nothing out. A variable
// that is refused does not stop the rest and does not change the result.
bool KvNvStartupDocumentImpl::applyVariables(double scale, const char* exclude, bool scaled, bool standard) {
  for (const KvNvStartupVar& v : table()) {
    if (exclude && *exclude && kvutWcMatch(v.name.c_str(), exclude) == RTNORM) continue;
    write(v, scale, scaled, standard);
  }
  return true;
}

// False when the current table has no such variable, when its flags do not match the request, or
// when the host refuses the value.
bool KvNvStartupDocumentImpl::applyVariable(const char* name, double scale, bool scaled, bool standard) {
  if (!name) return false;
  KvNvStartupVar* v = find(table(), name);
  return v && write(*v, scale, scaled, standard);
}

int KvNvStartupDocumentImpl::applyTextStyles(bool replace) {
  // The names are copied first because applyTextStyle can append to m_styles, which would
  // invalidate an iteration over it.
  std::vector<std::string> names;
  for (auto& s : m_styles) names.push_back(s->getName());
  for (const std::string& n : names) applyTextStyle(n.c_str(), replace);
  return 1;
}

// Brings one style into the working drawing. A style the drawing lacks is added; an existing one
// is overwritten when replace is set and otherwise left alone. A name without an own style gets
// one with ISOCP.SHX first, which stays in m_styles even if there is no working drawing.
bool KvNvStartupDocumentImpl::applyTextStyle(const char* name, bool replace) {
  if (!name || !*name) return false;
  KvDbTextStyleTableRecord* own = ownStyle(name);
  if (!own) own = addOwnStyle(name, "ISOCP.SHX");
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return false;
  KvDbTextStyleTable* table = nullptr;
  if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  KvDbTextStyleTableRecord* rec = nullptr;
  bool ok = true;
  if (table->getAt(name, rec, KvDb::kForWrite) != Kv::eOk) {
    auto made = std::make_unique<KvDbTextStyleTableRecord>();
    copyStyle(made.get(), own);
    // The table was opened for reading, which is enough when the style exists; adding a record
    // needs write access, so the table is upgraded here.
    ok = table->upgradeOpen() == Kv::eOk && table->add(made.get()) == Kv::eOk;
    // After a successful add the database owns the record, so ownership is given up and the record
    // is closed. After a failure made still owns it and deletes it.
    if (ok) made.release()->close();
  } else {
    if (replace) copyStyle(rec, own);
    rec->close();
  }
  table->close();
  return ok;
}

// Gives the old styles "1", "3" and "4" of an opened drawing their USER names and moves STANDARD
// from MVLISO.SHX to ISOCP.SHX. New drawings, and types from KNV_STARTUP_OPEN15 upwards, are left
// alone and count as success.
bool KvNvStartupDocumentImpl::renameOldTextStyles() {
  if ((m_type & KNV_STARTUP_NEW) || m_type >= KNV_STARTUP_OPEN15) return true;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbTextStyleTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  for (const char* old : {"1", "3", "4"}) {
    KvDbTextStyleTableRecord* rec = nullptr;
    if (table->getAt(old, rec, KvDb::kForWrite) != Kv::eOk) continue;
    // A drawing that has both names keeps both styles as they are.
    if (!table->has(newStyleName(old))) rec->setName(newStyleName(old));
    rec->close();
  }
  KvDbTextStyleTableRecord* standardRec = nullptr;
  // The font is looked for first: if the host has no ISOCP.SHX, STANDARD is not opened and keeps
  // its present font.
  if (hostFinds("ISOCP.SHX") && table->getAt("STANDARD", standardRec, KvDb::kForWrite) == Kv::eOk) {
    if (standardRec->fileName() && strcasecmp(standardRec->fileName(), "MVLISO.SHX") == 0)
      standardRec->setFileName("ISOCP.SHX");
    standardRec->close();
  }
  table->close();
  return true;
}

// For styles whose font file the host cannot find, cuts the folder off the font name:
// "C:/old/fonts/a.shx" becomes "a.shx", which leaves the place to the host's search. Fonts that
// are found and names without a folder stay as they are, and new drawings are skipped.
bool KvNvStartupDocumentImpl::repairTextStyleFonts() {
  if (m_type & KNV_STARTUP_NEW) return true;
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbTextStyleTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return false;
  KvDbSymbolTableIterator* it = nullptr;
  if (table->newIterator(it) != Kv::eOk) {
    table->close();
    return false;
  }
  for (; !it->done(); it->step()) {
    KvDbTextStyleTableRecord* rec = nullptr;
    if (it->getRecord(rec, KvDb::kForWrite) != Kv::eOk) continue;
    std::string font = rec->fileName() ? rec->fileName() : "";
    if (!font.empty() && !hostFinds(font.c_str())) {
      size_t sep = font.rfind('/');
      if (sep == std::string::npos) sep = font.rfind('\\');
      if (sep != std::string::npos) rec->setFileName(font.substr(sep + 1).c_str());
    }
    rec->close();
  }
  // The iterator handed out by newIterator belongs to the caller. It goes before the table it
  // walks over is closed.
  delete it;
  table->close();
  return true;
}

// A header value of a database as a table record; false when the database has none of its kind.
bool headerValue(KvDbDatabase* db, const char* name, int16_t type, KvNvStartupVar* out) {
  // Header variables are looked up with a leading "$", as in "$LTSCALE"; the record keeps the
  // plain name, so that setValue and applyVariable find it. The result type may be either of the
  // forms tested below. On false, *out may be partly filled and must be dropped.
  const resbuf* rb = db->headerVar((std::string("$") + name).c_str());
  if (!rb) return false;
  out->name = name;
  out->type = type;
  if (type == kTypePoint) {
    out->r[0] = rb->resval.point[0];
    out->r[1] = rb->resval.point[1];
    return rb->restype == 10 || rb->restype == RTPOINT || rb->restype == RT3DPOINT;
  }
  if (type == kTypeShort) {
    if (rb->restype != 70 && rb->restype != RTSHORT) return false;
    out->i = rb->resval.i16;
    return true;
  }
  if (rb->restype != 40 && rb->restype != RTREAL) return false;
  out->r[0] = rb->resval.real;
  return true;
}

// Learns values and text styles from a source database, by default the configured standard's, and
// with intoCurrent also brings them into the working drawing. Returns 0 when there is no source,
// or no working drawing where one is needed, before anything has been changed.
int KvNvStartupDocumentImpl::takeOverDatabase(KvDbDatabase* db, bool intoCurrent) {
  KvDbDatabase* working = kvdbWorkingDatabase();
  if (intoCurrent && !working) return 0;
  KnvUtilCfgService* cfg = cfgService();
  KvDbDatabase* source = db ? db : (cfg ? cfg->standardDatabase() : nullptr);
  if (!source) return 0;
  const char* scaleText = nullptr;
  if (KvNvSettingsUtility* svc = mvlCfgUSvc())
    if (KvNvSettings* s = svc->settingsOf(source, "DWGSETTINGS", false)) s->getString("SCALE", scaleText);
  // This is the scale of the source, not of the working drawing; without settings or a SCALE entry
  // it is 1.
  const double scale = scaleOfText(scaleText);
  const int index = measurementIndex();
  struct Learnt {
    const char* name;
    int16_t type;
    bool divide, scaled, standard;
  };
  static const Learnt kLearnt[] = {
      {"CHAMFERA", kTypeReal, true, true, true},  {"CHAMFERB", kTypeReal, true, true, true},
      {"FILLETRAD", kTypeReal, true, true, true}, {"LIMMIN", kTypePoint, true, true, true},
      {"LIMMAX", kTypePoint, true, true, true},   {"LUPREC", kTypeShort, false, false, true},
      {"LTSCALE", kTypeReal, true, true, false},
  };
  for (const Learnt& l : kLearnt) {
    KvNvStartupVar v;
    if (!headerValue(source, l.name, l.type, &v)) continue;
    if (l.divide) {
      // Brings the length back to scale 1. A FILLETRAD of 12.5 in a source at scale 5 is kept as
      // 2.5, and applyVariables at the end writes 5 into a drawing at scale 2. LUPREC is a number
      // of decimals and is not divided.
      v.r[0] /= scale;
      v.r[1] /= scale;
    }
    v.scaled = l.scaled;
    v.standard = l.standard;
    // Goes into the table of the working drawing's measurement system, whichever system the source
    // itself uses.
    setValue(index, v);
  }
  KvDbTextStyleTable* sourceTable = nullptr;
  if (source->getSymbolTable(sourceTable, KvDb::kForRead) == Kv::eOk) {
    // The ids are copied so that the source's table can be closed before its records are opened
    // and cloned one by one.
    std::vector<KvDbObjectId> ids = sourceTable->recordIds();
    sourceTable->close();
    for (const KvDbObjectId& id : ids) {
      KvDbTextStyleTableRecord* rec = nullptr;
      if (id.isErased() || kvdbOpenObject(rec, id, KvDb::kForRead) != Kv::eOk) continue;
      const std::string name = rec->getName() ? rec->getName() : "";
      const bool isStandard = strcasecmp(name.c_str(), "STANDARD") == 0;
      if (!name.empty()) {
        // An own style that exists already wins over the source's, except for STANDARD, which
        // follows the source. A new name gets an empty record that copyStyle then fills.
        if (KvDbTextStyleTableRecord* own = ownStyle(name.c_str())) {
          if (isStandard) copyStyle(own, rec);
        } else {
          copyStyle(addOwnStyle(name.c_str(), ""), rec);
        }
      }
      if (!name.empty() && intoCurrent) {
        KvDbTextStyleTable* table = nullptr;
        if (working->getSymbolTable(table, KvDb::kForRead) == Kv::eOk) {
          KvDbTextStyleTableRecord* target = nullptr;
          if (table->getAt(name.c_str(), target, KvDb::kForWrite) == Kv::eOk) {
            // The same rule for the drawing: STANDARD takes the source's definition, other
            // existing styles are kept.
            if (isStandard) copyStyle(target, rec);
            target->close();
            table->close();
          } else {
            // Closed before the clone, because wblockCloneObjects adds the style to this very
            // table.
            table->close();
            KvDbObjectIdArray one;
            one.append(id);
            KvDbIdMapping map;
            source->wblockCloneObjects(one, working->textStyleTableId(), map, KvDb::kDrcIgnore, false);
          }
        }
      }
      rec->close();
    }
  }
  if (!intoCurrent) return 1;
  // The standard's current layer and dimension style become the drawing's when they are new.
  KvDbObjectIdArray ids;
  const KvDbObjectId layer = source->clayer(), dimstyle = source->dimstyle();
  if (!layer.isNull()) ids.append(layer);
  if (!dimstyle.isNull()) ids.append(dimstyle);
  if (!ids.empty()) {
    KvDbIdMapping map;
    if (source->wblockCloneObjects(ids, working->layerTableId(), map, KvDb::kDrcIgnore, false) == Kv::eOk) {
      KvDbIdPair p(layer, KvDbObjectId(), false);
      if (!layer.isNull() && map.compute(p) && p.isCloned() && !p.value().isNull()) working->setClayer(p.value());
      KvDbIdPair d(dimstyle, KvDbObjectId(), false);
      if (!dimstyle.isNull() && map.compute(d) && d.isCloned() && !d.value().isNull()) {
        working->setDimstyle(d.value());
        working->setDimstyleData(d.value());
      }
    }
  }
  // Comes last, so that the values learnt above are what is written, multiplied by the working
  // drawing's scale.
  applyVariables(drawingScale(), nullptr, true, true);
  return 1;
}

// The reverse of write(): takes the drawing's present values as the new defaults, with lengths
// divided by the scale. A FILLETRAD of 25 at scale 10 is kept as 2.5, and writing it at scale 10
// gives 25 again. Variables that cannot be read keep their former defaults.
bool KvNvStartupDocumentImpl::readCurrentDrawing() {
  if (!kvdbWorkingDatabase()) return false;
  double scale = drawingScale();
  double dimscale = 1.0;
  // An opened drawing with the neutral scale 1 may still carry its scale in DIMSCALE. If the
  // utility module can turn that into a scale, the factor is used here and its text is stored as
  // the configured SCALE, so that later calls of drawingScale() agree.
  if ((m_type & KNV_STARTUP_OPEN) && scale == 1.0 && mvl_getvar_real("DIMSCALE", &dimscale) && dimscale != 1.0) {
    double factor = 1.0;
    char* text = nullptr;
    if (knvutil_pmscunru(dimscale, &factor, &text) == 1) {
      scale = saneScale(factor);
      if (KnvUtilCfgService* cfg = cfgService(); cfg && text) cfg->setValue("SCALE", text);
    }
    // Freed whatever the conversion returned; text starts as null.
    mvl_free(text);
  }
  const int index = measurementIndex();
  for (const char* name : {"CHAMFERA", "CHAMFERB", "FILLETRAD"}) {
    double v = 0;
    if (mvl_getvar_real(name, &v)) setValue(index, realVar(name, v / scale, true, true));
  }
  for (const char* name : {"LIMMIN", "LIMMAX"}) {
    double p[2];
    if (readPoint(name, p)) setValue(index, pointVar(name, p[0] / scale, p[1] / scale, true, true));
  }
  int16_t luprec = 0;
  if (readShort("LUPREC", &luprec)) setValue(index, shortVar("LUPREC", luprec, false, true));
  return true;
}

// A style item's text (see the top of this file) into font and attributes.
struct StyleText {
  std::string font;
  bool hasHeight = false, hasWidth = false, hasAngle = false, hasVertical = false;
  double height = 0, width = 1, angle = 0;
  bool vertical = false, backwards = false, upsideDown = false;
};
// Splits at semicolons; the first part is the font, even if empty, the others are key=value.
// "TXT.SHX;height=2.5;backw=1" gives the font TXT.SHX, height 2.5 and backwards set. Unknown keys
// and parts without "=" are ignored.
StyleText parseStyleText(const std::string& text) {
  StyleText s;
  size_t start = 0;
  bool first = true;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first) {
      s.font = part;
      first = false;
    } else if (size_t eq = part.find('='); eq != std::string::npos) {
      std::string key = part.substr(0, eq);
      const char* value = part.c_str() + eq + 1;
      char* stop = nullptr;
      double d = std::strtod(value, &stop);
      // strtod leaves stop at the start when it finds no number, so "height=" counts as not given
      // and does not set the height to 0.
      if (stop != value && std::isfinite(d)) {
        if (strcasecmp(key.c_str(), "height") == 0) s.hasHeight = true, s.height = d;
        else if (strcasecmp(key.c_str(), "widthfac") == 0) s.hasWidth = true, s.width = d;
        else if (strcasecmp(key.c_str(), "angle") == 0) s.hasAngle = true, s.angle = d;
        else if (strcasecmp(key.c_str(), "vertical") == 0) s.hasVertical = true, s.vertical = d != 0;
        else if (strcasecmp(key.c_str(), "backw") == 0) s.backwards = d != 0;
        else if (strcasecmp(key.c_str(), "upsdown") == 0) s.upsideDown = d != 0;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return s;
}

// Takes variables and text styles from a configuration tree into the own tables, and with apply
// into the drawing. A null cfg counts as done. Items of another type or without a readable value
// are passed over, which leaves the former default in place.
int KvNvStartupDocumentImpl::takeOverConfiguration(MvlCfgObject* cfg, bool apply) {
  if (!cfg) return 1;
  std::vector<std::string> valueNames, styleNames;
  const int current = measurementIndex();
  // The order matters: position 0 must be the list for the non-metric table and 1 the one for the
  // metric table, as in measurementIndex().
  static const char* const kChildren[] = {"dwgvar@I", "dwgvar@M"};
  for (int index = 0; index < 2; ++index) {
    MvlCfgObject* list = mvl_cfggetat(cfg, kChildren[index]);
    if (!list) continue;
    for (size_t k = 0; k < list->childCount(); ++k) {
      MvlCfgObject* item = list->child(k);
      KvNvStartupVar v;
      v.name = item->name();
      double d = 0;
      int32_t n = 0;
      std::string text;
      switch (item->type()) {
        case MvlCfgType::Real:
          if (item->getOther(&d) != 1) continue;
          v = realVar(item->name().c_str(), d, true, true);
          break;
        case MvlCfgType::Point: {
          const double* p = static_cast<const double*>(item->valuePointer());
          if (!p) continue;
          v = pointVar(item->name().c_str(), p[0], p[1], true, true);
          break;
        }
        case MvlCfgType::Short:
          if (item->getInt(&n) != 1) continue;
          v = shortVar(item->name().c_str(), static_cast<int16_t>(n), false, true);
          break;
        case MvlCfgType::String:
          if (item->getString(text) != 1) continue;
          v = stringVar(item->name().c_str(), text);
          break;
        default:
          continue;
      }
      setValue(index, v);
      // Both tables are updated, but just the names of the system in use are noted for writing to
      // the drawing.
      if (index == current) valueNames.push_back(v.name);
    }
  }
  if (MvlCfgObject* styles = mvl_cfggetat(cfg, "style")) {
    for (size_t k = 0; k < styles->childCount(); ++k) {
      MvlCfgObject* item = styles->child(k);
      std::string text;
      if (item->type() != MvlCfgType::Style || item->getString(text) != 1) continue;
      StyleText s = parseStyleText(text);
      if (s.font.empty()) s.font = "ISOCP.SHX";
      // A style whose font the host cannot find is passed over whole, so an own style of that name
      // keeps its working definition.
      if (!hostFinds(s.font.c_str())) continue;
      const char* renamed = newStyleName(item->name().c_str());
      const std::string name = renamed ? renamed : item->name();
      KvDbTextStyleTableRecord* own = ownStyle(name.c_str());
      if (!own) own = addOwnStyle(name.c_str(), s.font.c_str());
      own->setName(name.c_str());
      own->setFileName(s.font.c_str());
      if (s.hasHeight) own->setTextSize(s.height);
      if (s.hasWidth) own->setXScale(s.width);
      // The text gives degrees, the record takes radians: angle=15 becomes about 0.262.
      if (s.hasAngle) own->setObliquingAngle(s.angle * M_PI / 180.0);
      if (s.hasVertical) own->setIsVertical(s.vertical);
      // The bits are set anew from this text, 2 for backwards and 4 for upside down, so a style
      // text without these keys turns both off.
      own->setFlagBits(static_cast<uint8_t>((s.backwards ? 2 : 0) | (s.upsideDown ? 4 : 0)));
      styleNames.push_back(name);
    }
  }
  if (apply) {
    const double scale = drawingScale();
    for (const std::string& n : valueNames) applyVariable(n.c_str(), scale, true, true);
    // Configured styles replace those of the drawing, unlike the defaults that setupDefaults
    // merely adds.
    for (const std::string& n : styleNames) applyTextStyle(n.c_str(), true);
  }
  return 1;
}

// Changes the font file alone, so sizes and the other attributes of STANDARD stay. The own record
// is kept in step with the drawing, otherwise a later applyTextStyle would bring the old font
// back. A drawing without STANDARD is not given one.
void KvNvStartupDocumentImpl::setStandardFont(const char* font) {
  KvDbTextStyleTableRecord* own = ownStyle("STANDARD");
  if (!own) own = addOwnStyle("STANDARD", font);
  own->setFileName(font);
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbTextStyleTable* table = nullptr;
  if (!db || db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return;
  KvDbTextStyleTableRecord* rec = nullptr;
  if (table->getAt("STANDARD", rec, KvDb::kForWrite) == Kv::eOk) {
    rec->setFileName(font);
    rec->close();
  }
  table->close();
}

// ---------------------------------------------------------------------------------------------
// Start-up type

bool KvNvStartupDocumentImpl::profileKeys(std::string* active, std::string* fixed) {
  char* key = nullptr;
  char* name = nullptr;
  if (!mvl_regactprofile(&key, &name) || !key) {
    mvl_os_regfree(&key);
    mvl_os_regfree(&name);
    return false;
  }
  std::string k = key;
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  size_t software = k.find("Software");
  if (software != std::string::npos) k = k.substr(software);
  size_t profiles = k.find("Profiles");
  std::string f = profiles == std::string::npos ? std::string() : k.substr(0, profiles) + "FixedProfile";
  *active = "HKEY_CURRENT_USER\\" + k + "\\General";
  *fixed = f.empty() ? std::string() : "HKEY_CURRENT_USER\\" + f + "\\General";
  return true;
}

// The upper-case text serves as a mark of having been seen: when the host writes "Template" the
// text differs from its upper case and is fresh, while the "TEMPLATE" left by the last call is
// not.
bool KvNvStartupDocumentImpl::normaliseStartupType(const std::string& fixed) {
  std::string text;
  if (fixed.empty() || !readString(fixed, "StartUpType", &text)) return false;
  std::string u = upper(text);
  if (u == text) return false;
  kvwinRegSetValue(fixed, "StartUpType", REG_SZ, u);
  st().lastTypeText = u;
  return true;
}

bool KvNvStartupDocumentImpl::readTemplateEntry(const std::string& fixed) {
  // Cleared before anything can fail, so that templateTest does not judge a path from an earlier
  // read.
  m_template.clear();
  std::string text;
  if (fixed.empty() || !readString(fixed, "LastTemplate", &text)) return false;
  m_template = text;
  // Compared before the slashes are changed. The host's "C:\T\a.dwt" differs from the stored
  // "C:/T/a.dwt" even when the same template is chosen again, so a repeated choice is noticed; an
  // entry the host has not touched is equal.
  const bool changed = text != st().lastTemplate;
  for (char& c : text)
    if (c == '\\') c = '/';
  st().lastTemplate = text;
  kvwinRegSetValue(fixed, "LastTemplate", REG_SZ, text);
  return changed;
}

// Compares without regard to case, since the text may already be normalised. "Template" alone does
// not settle the matter: templateTest still turns a default or empty template into SCRATCH.
// Unknown text counts as WIZARD.
int32_t KvNvStartupDocumentImpl::codeOfText(const std::string& text) {
  if (strcasecmp(text.c_str(), "Wizard") == 0) return KNV_STARTUP_WIZARD;
  if (strcasecmp(text.c_str(), "Scratch") == 0) return KNV_STARTUP_SCRATCH;
  if (strcasecmp(text.c_str(), "Template") == 0) return templateTest();
  if (strcasecmp(text.c_str(), "OpenDwg") == 0) return KNV_STARTUP_OPEN;
  return KNV_STARTUP_WIZARD;
}

int32_t KvNvStartupDocumentImpl::determineStartupType() {
  const bool first = st().firstDocument;
  // Cleared before the early returns below, so a session that begins with an opened drawing has
  // used up its first document too.
  st().firstDocument = false;
  if (m_type != 0) return m_type;
  m_type = KNV_STARTUP_NEW;
  int16_t titled = 0;
  // An opened drawing is recognised by the host variable alone, and the registry entries are left
  // unread for the next new drawing.
  if (readShort("DWGTITLED", &titled) && titled == 1) return m_type = KNV_STARTUP_OPEN;
  std::string active, fixed;
  if (!g_docReactor) return m_type;
  profileKeys(&active, &fixed);  // without them, nothing can be read and scratch stands
  // The answer for a new drawing unless one of the tests below finds something more definite.
  m_type = KNV_STARTUP_SCRATCH;
  if (first) {
    if (kdsw_korvMainWnd()->IsIconic()) return m_type;
    normaliseStartupType(fixed);
    readTemplateEntry(fixed);
    // The template option on the command line comes before the dialog's entry. readTemplateEntry
    // must have run already, because templateTest judges the path it read.
    if (templateOption(GetCommandLineA())) return m_type = templateTest();
    uint32_t type = 0;
    std::string data;
    // The first byte is compared with the number 1, so the character '1' would not count. With the
    // dialog switched off, StartUpType may be a leftover and is not consulted.
    if (kvwinRegGetValue(active, "NoStartUpDialog", type, data) && !data.empty() && data[0] == 1) return m_type;
    std::string text;
    // For the first document the entry is taken as it stands, even if already in upper case: there
    // is no earlier drawing in this session that it could belong to.
    if (fixed.empty() || !readString(fixed, "StartUpType", &text)) return m_type;
    return m_type = codeOfText(text);
  }
  const bool changed = normaliseStartupType(fixed);
  // Must run whatever the line before it returned: it writes the normalised path back for the next
  // comparison and fills m_template, which codeOfText needs when the type is "Template".
  const bool templateChanged = readTemplateEntry(fixed);
  if (changed) {
    m_type = codeOfText(st().lastTypeText);
  } else if (templateChanged) {
    m_type = templateTest();
  } else if (st().templateUnchanged) {
    // Neither entry was rewritten, yet the same template may have been used again. If the file was
    // read after the last NEW ended, the drawing is taken as made from it. A file that cannot be
    // opened leaves the type at SCRATCH.
    HANDLE file = CreateFileA(st().lastTemplate.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      FILETIME access{};
      if (GetFileTime(file, nullptr, &access, nullptr) && CompareFileTime(&access, &st().lastNewEnd) > 0)
        m_type = templateTest();
      CloseHandle(file);
    }
  }
  // One NEW vouches for one document; the flag is set again when the next NEW ends.
  st().templateUnchanged = false;
  return m_type;
}

// ---------------------------------------------------------------------------------------------
// Reactors

// The end of the host's NEW and set-up wizards.
class KnvStartupEdReactor final : public MvDispReactor {
 public:
  int version() const override { return 3; }
  const char* className() const override { return "KnvStartupEdReactor"; }
  const char* const* commandNames() const override {
    static const char* const kNames[] = {"NEW", "-NEW", "ADVSETUPWIZ", "-ADVSETUPWIZ", "QKSETUPWIZ", "-QKSETUPWIZ",
                                         nullptr};
    return kNames;
  }
  void commandEnded(const char* cmdName) override;
};

// One start-up document per host document.
class KnvStartupDocReactor final : public KvApDocManagerReactor {
 public:
  explicit KnvStartupDocReactor(int slot) : m_slot(slot) {
    // m_editor is a member and is registered by address, so this object must stay where it is. The
    // destructor takes the registration back before the member goes.
    if (MvDisp* disp = mvl_disp_get()) disp->addReactorCurrent(&m_editor, MvDisp::kQEditor, 0.5);
  }
  ~KnvStartupDocReactor() override {
    if (MvDisp* disp = mvl_disp_get()) disp->removeReactor(&m_editor, MvDisp::kQAll);
  }
  void documentCreated(KvApDocument* doc) override {
    try {
      created(doc);
    } catch (...) {
      mvl_report_exception();
    }
  }
  void documentToBeDestroyed(KvApDocument* doc) override {
    try {
      MvDisp* disp = mvl_disp_get();
      if (!disp) return;
      // The slot holds a void pointer that was stored as a KvNvStartupDocumentImpl, so it must be
      // cast back to that same type. The slot is emptied afterwards so that dropAll cannot delete
      // the object again.
      delete static_cast<KvNvStartupDocumentImpl*>(disp->getDocValue(m_slot, doc));
      disp->setDocValue(m_slot, nullptr, doc);
      // Cleared even if another document was current. That costs little: getStartupDocument finds
      // the current document's object again in its slot.
      g_current = nullptr;
    } catch (...) {
      mvl_report_exception();
    }
  }
  // Makes the document's object current and creates it if the slot is empty, so repeated calls for
  // one document are harmless. getStartupDocument relies on this for documents that were open
  // before the reactor was added.
  void created(KvApDocument* doc) {
    MvDisp* disp = mvl_disp_get();
    if (!disp || !doc) return;
    auto* held = static_cast<KvNvStartupDocumentImpl*>(disp->getDocValue(m_slot, doc));
    if (!held) {
      held = new KvNvStartupDocumentImpl;
      disp->setDocValue(m_slot, held, doc);
    }
    g_current = held;
  }
  // The documents' start-up documents go with the component.
  void dropAll() {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return;
    for (KvApDocument* doc : kvDocManagerPtr()->documents()) {
      delete static_cast<KvNvStartupDocumentImpl*>(disp->getDocValue(m_slot, doc));
      disp->setDocValue(m_slot, nullptr, doc);
    }
  }
  int slot() const { return m_slot; }

 private:
  int m_slot;
  KnvStartupEdReactor m_editor;
};

// Derives the fixed key in the same way as profileKeys, for the editor reactor, which has no
// start-up document at hand. Empty when the profile key cannot be read or has no "Profiles" part.
std::string fixedGeneralKey() {
  char* key = nullptr;
  char* name = nullptr;
  std::string k;
  if (mvl_regactprofile(&key, &name) && key) k = key;
  mvl_os_regfree(&key);
  mvl_os_regfree(&name);
  size_t software = k.find("Software");
  if (software != std::string::npos) k = k.substr(software);
  size_t profiles = k.find("Profiles");
  if (profiles == std::string::npos) return std::string();
  return "HKEY_CURRENT_USER\\" + k.substr(0, profiles) + "FixedProfile\\General";
}

void KnvStartupEdReactor::commandEnded(const char* cmdName) {
  try {
    if (!cmdName) return;
    // Every command of the session ends here: its name is compared in place, and only when it
    // starts as one of those asked for.
    const char* name = cmdName[0] == '-' ? cmdName + 1 : cmdName;
    // strchr also finds the terminating zero, so an empty name would pass the first test; the
    // second one stops it.
    if (!std::strchr("NnAaQq", name[0]) || !name[0]) return;
    if (kvhostNameEq(name, "NEW")) {
      // Time and flag are set before the registry is touched, so the access-time test of
      // determineStartupType works even if the profile key is missing.
      GetSystemTimeAsFileTime(&st().lastNewEnd);
      st().templateUnchanged = true;
      if (!g_docReactor) return;
      const std::string fixed = fixedGeneralKey();
      if (fixed.empty() || !kvwinRegKeyExists(fixed)) return;
      std::string text;
      if (readString(fixed, "StartUpType", &text)) kvwinRegSetValue(fixed, "StartUpType", REG_SZ, upper(text));
      if (readString(fixed, "LastTemplate", &text)) {
        for (char& c : text)
          if (c == '\\') {
            c = '/';
            // A backslash means that the host wrote the template during this NEW, so the access
            // time is not needed to recognise its use.
            st().templateUnchanged = false;
          }
        kvwinRegSetValue(fixed, "LastTemplate", REG_SZ, text);
        st().lastTemplate = text;
      }
    } else if (kvhostNameEq(name, "ADVSETUPWIZ") || kvhostNameEq(name, "QKSETUPWIZ")) {
      // The wizards change the drawing's own settings after the start-up document was made, so its
      // defaults are read again from the drawing.
      if (KvNvStartupDocument* doc = getStartupDocument()) doc->readCurrentDrawing();
    }
  } catch (...) {
    mvl_report_exception();
  }
}

// An event without an application name counts as meant for this one.
bool forMvl(const char* app) { return !app || strcasecmp(app, "MVL") == 0; }

// The system's program events: configuration changes and imports.
class KnvStartupReactor : public MvDispReactor {
 public:
  int version() const override { return 3; }
  const char* className() const override { return "KnvStartupReactor"; }
  // Remembers measurement system, scale and standard before a configuration change. sendCfgEnded
  // compares against these three, so it depends on this event having come first.
  void sendCfgStarted(const char* app) override {
    try {
      if (!forMvl(app)) return;
      m_metric = measurementIndex() == 1;
      m_scale = drawingScale();
      m_standard = standardName();
    } catch (...) {
      mvl_report_exception();
    }
  }
  void sendCfgEnded(const char* app, int value) override {
    (void)value;
    try {
      if (!forMvl(app)) return;
      auto* doc = static_cast<KvNvStartupDocumentImpl*>(getStartupDocument());
      const double scale = drawingScale();
      const bool metric = measurementIndex() == 1;
      const bool scaleChanged = scale != m_scale, measureChanged = metric != m_metric;
      // Only the groups affected are written: a new scale touches the scaled variables, a new
      // measurement system those of the standard. If the scale goes from 1 to 2, CHAMFERA and
      // LTSCALE are rewritten and LUPREC keeps the user's value.
      if (doc && (scaleChanged || measureChanged))
        doc->applyVariables(scale, knvutil_pmspace(0) == 2 ? "LIMMIN,LIMMAX" : "", scaleChanged, measureChanged);
      const std::string standard = standardName();
      if (doc && standard != m_standard)
        doc->setStandardFont(strcasecmp(standard.c_str(), "ANSI") == 0 ? "ROMANS.SHX" : "ISOCP.SHX");
    } catch (...) {
      mvl_report_exception();
    }
  }
  void sendReadDwg14(const char* app, MvlCfgObject* cfgTree) override {
    (void)cfgTree;
    try {
      if (!forMvl(app)) return;
      if (KvNvStartupDocument* doc = getStartupDocument()) doc->repairTextStyleFonts();
    } catch (...) {
      mvl_report_exception();
    }
  }
  void sendImport(const char* app, int flags, void* value, KvDbDatabase* db) override {
    (void)value;
    try {
      // Both forms of the import event act only when the lowest bit of flags is set.
      if (!forMvl(app) || !(flags & 1)) return;
      if (KvNvStartupDocument* doc = getStartupDocument()) doc->takeOverDatabase(db, true);
    } catch (...) {
      mvl_report_exception();
    }
  }
  void sendImport(const char* app, int flags, void* value, const char* name, void* value2) override {
    (void)value;
    try {
      if (!forMvl(app) || !(flags & 1) || !name || strcasecmp(name, "MVL") != 0) return;
      if (KvNvStartupDocument* doc = getStartupDocument())
        doc->takeOverConfiguration(static_cast<MvlCfgObject*>(value2), true);
    } catch (...) {
      mvl_report_exception();
    }
  }

 private:
  double m_scale = 1.0;
  bool m_metric = false;
  std::string m_standard;
};

KnvStartupReactor* g_startupReactor = nullptr;
int g_slot = -1;

// Sets the component up at module start and takes it down at unload. A second start while it is
// running, or one without a dispatcher, does nothing.
int32_t startupComponent(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (event == kMvlModuleStart) {
    if (!disp || g_docReactor) return 0;
    // Each start has a slot of its own: the dispatcher may be a new one after an unload.
    g_slot = disp->addValueSlot(nullptr);
    // A start is a fresh session: nothing of an earlier load's first document or written values.
    st() = StartupState{};
    // Counted as the end of a NEW, so that a template file read before this start is not taken for
    // one used in the session.
    GetSystemTimeAsFileTime(&st().lastNewEnd);
    g_docReactor = new KnvStartupDocReactor(g_slot);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_current));
    disp->addHostReactor(g_docReactor, "KnvStartupDocReactor", 3, 0.99);
    g_startupReactor = new KnvStartupReactor;
    disp->addReactorCurrent(g_startupReactor, MvDisp::kQSystem, 0.5);
    return 0;
  }
  if (event == kMvlModuleUnload) {
    if (g_docReactor && disp) {
      // The order counts: the host reactor is removed first so that no document event comes in
      // while dropAll deletes the objects, and the slot is unbound after that. The reactor itself
      // goes last, since dropAll needs its slot number.
      disp->removeHostReactor(g_docReactor);
      g_docReactor->dropAll();
      disp->unbindCurrentValue(g_slot);
    }
    delete g_docReactor;
    g_docReactor = nullptr;
    g_current = nullptr;
    if (g_startupReactor && disp) disp->removeReactor(g_startupReactor, MvDisp::kQAll);
    delete g_startupReactor;
    g_startupReactor = nullptr;
    return 0;
  }
  return event - 2;
}
MvlModuleCallback s_startupComponent(startupComponent);

}  // namespace

// The way in for the reactors and for other code. If nothing is current, it finds or creates the
// object of the host's current document; null when the component is not running, no document is
// open or an exception occurred, so callers must test the result.
extern "C" KvNvStartupDocument* getStartupDocument(void) {
  try {
    if (!g_current && g_docReactor)
      if (KvApDocument* doc = kvDocManagerPtr()->curDocument()) g_docReactor->created(doc);
    return g_current;
  } catch (...) {
    return nullptr;
  }
}

// Returns string literals that the caller must not free. Codes not listed, 0 among them, read as
// "NEW".
const char* mvl_startup_type_text(int32_t code) {
  switch (code) {
    case KNV_STARTUP_OPEN: return "OPEN";
    case KNV_STARTUP_OPEN12: return "OPEN12";
    case KNV_STARTUP_OPEN13: return "OPEN13";
    case KNV_STARTUP_OPEN14: return "OPEN14";
    case KNV_STARTUP_OPEN15: return "OPEN15";
    case KNV_STARTUP_TEMPLATE: return "TEMPLATE";
    case KNV_STARTUP_WIZARD: return "WIZARD";
    case KNV_STARTUP_SCRATCH: return "SCRATCH";
    default: return "NEW";
  }
}

// Prepares the drawing's configuration for saving and returns 1 in every case. The symbol
// MVLZVIQSVD is set to T if QSAVE is the only command running, as the whole of CMDNAMES is
// compared.
int mvl_startup_save_hook() {
  resbuf names{};
  if (kvedGetVar("CMDNAMES", &names) == RTNORM && names.restype == RTSTR && names.resval.str &&
      std::strcmp(names.resval.str, "QSAVE") == 0) {
    resbuf t{};
    t.restype = RTT;
    kvedPutSym("MVLZVIQSVD", &t);
  }
  // Outside the test above, so the string is freed for other commands too.
  if (names.restype == RTSTR) free(names.resval.str);
  if (MvlCfgObject* drawing = mvl_cfggetat(nullptr, "mvl@drawing")) {
    if (KnvUtilCfgService* cfg = cfgService()) cfg->setValue("VERSION", "15.00");
    static const char* const kPlatforms[] = {"WINNT", "WIN", "DOS", "UNIX"};
    const int platform = mvl_os_platform();
    // The number is used as an index after subtracting 1, so platform 1 is "WINNT" and 4 is
    // "UNIX". Any other number leaves the Platform entry as it is.
    if (platform >= 1 && platform <= 4) {
      MvlCfgNewReq request{"Platform", nullptr, "MvlCfgString", 0x2010, 0x1020};
      // The entry is created when it is missing, and its value is set only if it exists by then.
      if (mvl_cfggetat(drawing, "Platform") || mvl_cfgnew(drawing, &request))
        mvl_cfgset(drawing, "Platform", kPlatforms[platform - 1]);
    }
  }
  // Comes after the entries are set, so that they are part of what is saved. It also runs when
  // there is no "mvl@drawing" object.
  mvl_cfgdwg_save("mvl");
  return 1;
}
