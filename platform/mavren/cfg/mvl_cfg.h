// The framework's configuration service: a typed tree of applications, sections and keys that
// modules register as schema tables and address by "@" paths.
//
// Paths. "mvl@OSWiz@OSWiz3@Osmode" names the application "mvl", its sections and a key. Names
// are compared without regard to case and may hold blanks. A lookup takes, at every level, the
// longest run of "@"-joined names that names a child, so keys whose names contain "@" are found
// too. A name that is missing is answered by its metric or inch variant ("Name%M" / "Name%I"),
// then by the same name inside the one-letter section "M" or "I", chosen by the drawing's
// measurement system (host variable MEASUREMENT: 0 inch, 1 metric). A name "?name" asks for the
// user's own variant of a setting ("mvl@paths@?dclpath"): without a key of that name, "name"
// answers.
//
// Schema tables: an array of text lines ended by a null pointer. The application level is open
// when the table starts and is closed by the table's last line "[]".
//   ;(mvlmsg mvlcfg 550)             the description number of the next line
//   ; free text                       a comment
//   [Name][Class]= dwg=0 del=0        a section (optional class, or "[->MvlCfgReal]": the type
//                                     of keys created in it without a type)
//     Key [MvlCfgShort]= -15 edit=1   a key: type, default and flag words
//   [];(mvlmsg mvlcfg 977)           end of the innermost section (a trailing comment describes
//                                     the next line)
// Texts stand in double quotes with a quote written twice; files this service writes put a text
// that holds control characters as x"<hex bytes>". Flag words: dwg, cfg, del, edit, admin, hard
// (0 or 1) and flags=<16-bit word>. A flag word a line does not name is taken from its section.
//
// Values: booleans and shorts are 16-bit integers (a boolean holds 0 or 1), reals 64-bit,
// strings, paths, file names and styles characters, points three reals. Path and file-name
// values expand the macros "$mavren'", "$mod'", "$lib'" and "$dwg'" on reading (the values of
// the application's keys Paths@MavrenPath, ModPath, LibPath and DwgPath, themselves expanded;
// "$mavren'" falls back to mvl@Paths@MavrenPath). A macro without its key stays as written, and
// so does one nested deeper than 8 levels (a path that names itself). Separators are not
// changed: the table's backslashes stay.
//
// Measurement: the source set with mvl_cfg_set_measurement, else the host's MEASUREMENT
// (kvedGetVar), else metric.
//
// Persistence: at mvl_cfgapp_init the user's values are read from <dir>/<application>.cfg and
// at mvl_cfgupd(0) and mvl_cfgapp_term they are written there, where <dir> is the directory set
// with mvl_cfg_set_dir, else $KORV_CONFIG_DIR, else $XDG_CONFIG_HOME/korv, else ~/.config/korv.
// Written are the values with the cfg flag and without the dwg flag that differ from their
// defaults, and the keys and sections created at run time. Values with the dwg flag belong to
// the drawing: they travel through the drawing store (MvlCfgDwgStore). A damaged file is reported
// on the command line, kept as <file>.damaged, and the defaults apply.
//
// Everything runs on the host's thread. Pointers to objects stay valid until the object is
// removed (mvl_cfgdel, mvl_cfgapp_term); value pointers of mvl_cfgget until the key's next
// read or change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/resbuf.h"

// Flag word bits of an object.
enum : uint16_t {
  MVLCFG_DEL = 0x0001,        // may be deleted
  MVLCFG_EDIT = 0x0002,       // the user may edit it
  MVLCFG_ADMIN = 0x0004,      // administrator's setting
  MVLCFG_HARD = 0x0008,       // fixed by the product
  MVLCFG_CFG = 0x0010,        // kept in the user's configuration file
  MVLCFG_DWG = 0x0020,        // its value belongs to the drawing
  MVLCFG_VALCHG = 0x0100,     // a value below was changed
  MVLCFG_KEYCHG = 0x0200,     // an object below was created or removed
  MVLCFG_CHANGED = 0x0400,    // the value was changed (1024)
  MVLCFG_SESSION = 0x0700,    // the change marks, never written to files
};

// The drawing-specific values of an application travel with the drawing. The framework's own
// store keeps each application's text in the current drawing, in the extension record
// "CFG_<application>" of the framework's base dictionary "MAVREN", so that undo, saving and
// reopening the drawing keep it; mvl_cfg_set_dwgstore puts another store in its place. Texts are
// in the service's file format; the store keeps them unchanged. An empty text: the drawing keeps
// nothing for the application.
class MvlCfgDwgStore {
 public:
  virtual ~MvlCfgDwgStore() = default;
  // The current drawing's text for the application; false when the drawing holds none.
  virtual bool load(const char* application, std::string& text) = 0;
  // Stores the text in the current drawing; false when it cannot.
  virtual bool save(const char* application, const std::string& text) = 0;
  // The text an older drawing kept in its own place; false when there is none.
  virtual bool loadOld(const char* /*application*/, std::string& /*text*/) { return false; }
};

enum class MvlCfgType : int16_t { Section, Bool, Short, Real, String, Path, FName, Point, Style };

// A section or a key. Sections own their children in order.
class MvlCfgObject {
 public:
  struct Value {
    int16_t i = 0;
    double r[3] = {0, 0, 0};
    std::string s;
  };

  MvlCfgObject(std::string name, MvlCfgType type, std::string className = std::string());
  virtual ~MvlCfgObject();
  MvlCfgObject(const MvlCfgObject&) = delete;
  MvlCfgObject& operator=(const MvlCfgObject&) = delete;

  const std::string& name() const { return m_name; }
  MvlCfgType type() const { return m_type; }
  bool isSection() const { return m_type == MvlCfgType::Section; }
  // "MvlCfgShort", ... for keys; a section's class ("MvlCfgObject" unless the table names one).
  const char* className() const;
  // The key type a section gives keys created in it without a type (its "[->Type]"), or empty.
  const std::string& childType() const { return m_childType; }
  int descId() const { return m_descId; }
  // Made by a schema table (its default is the table's) rather than at run time.
  bool fromSchema() const { return m_schema; }
  MvlCfgObject* parent() const { return m_parent; }
  size_t childCount() const { return m_children.size(); }
  MvlCfgObject* child(size_t i) const { return i < m_children.size() ? m_children[i].get() : nullptr; }
  // The child of that name (compared without regard to case), or null. A section of many children
  // keeps them indexed by name: a look-up among 100,000 keys costs what it costs among ten.
  MvlCfgObject* findChild(std::string_view name) const;
  // The full path from the root of all applications ("mvl@Paths@TempPath").
  std::string path() const;

  // Sets and clears bits (in the whole subtree when deep) and answers the flag word after it.
  uint16_t Flags(uint16_t set, uint16_t clear, int deep);
  uint16_t flags() const { return m_flags; }

  // The typed operations, in the order the configuration interfaces use them. Each answers 1
  // when done, 0 when the key cannot take or give the value (a section answers 0).
  int setInt(int32_t value);          // booleans, shorts (range checked), reals
  int setOther(double value);         // reals; booleans and shorts from integral values
  int setString(const char* text);    // the value's text form, as the table writes it
  int getString(std::string& text) const;  // the text form; paths with macros expanded
  int getInt(int32_t* value) const;   // booleans and shorts; reals when integral
  int getOther(double* value) const;  // reals, shorts and booleans

  // A detached copy (with the whole subtree when deep); the caller deletes it. A copy keeps the
  // path of its original, so macros in its paths expand as in the original.
  MvlCfgObject* copy(int deep) const;

  // For the service.
  const Value& value() const { return m_value; }
  const Value& defaultValue() const { return m_default; }
  // The stored text without macro expansion.
  std::string rawText() const;
  // Sets the value from a typed pointer as mvl_cfgset receives it.
  int setFromPointer(const void* value);
  // The value as mvl_cfgget hands it out (paths expanded); null for a section.
  void* valuePointer();

 private:
  friend struct MvlCfgTree;
  struct NameIndex;
  int assign(const Value& v);  // stores and marks the change
  // The name index kept in step with the children: one added, one taken out, all taken away.
  void indexChild(MvlCfgObject* child);
  void unindexChild(const MvlCfgObject* child);
  std::vector<std::unique_ptr<MvlCfgObject>> takeChildren();
  std::string m_name;
  MvlCfgType m_type;
  std::string m_class;      // section class as written, or empty
  std::string m_childType;  // "->" type of a section
  std::string m_origin;     // path of the original, for detached copies
  uint16_t m_flags = 0;
  int m_descId = 0;
  bool m_schema = false;
  MvlCfgObject* m_parent = nullptr;
  std::vector<std::unique_ptr<MvlCfgObject>> m_children;
  std::unique_ptr<NameIndex> m_index;  // the children by name, once they are many
  Value m_value;
  Value m_default;
  std::string m_expanded;   // what valuePointer handed out for a path
};

// A reference the service keeps for each drawing-specific key changed in the current drawing:
// bit 0 of flags = the value still has to be saved into the drawing.
struct MvlCfgRef {
  MvlCfgRef* next;
  int32_t flags;
  MvlCfgObject* object;
};

// Creation request of mvl_cfgnew.
struct MvlCfgNewReq {
  const char* name;   // key or section name (no "[", "]", ";", quote, control characters or
                      // blanks at either end)
  const char* move;   // null, or the name of a sibling before which the object is placed
  const char* type;   // null, a key class ("MvlCfgShort" or "Short") or a section class
                      // ("MvlCfgObject"); null makes a section unless the parent names a
                      // "[->Type]"
  uint16_t clear;     // flag bits cleared from those inherited from the parent
  uint16_t set;       // flag bits set
};

// Request of mvl_cfgwf and mvl_cfgwf_file.
struct MvlCfgWriteReq {
  const char* fname;
  int32_t reserved;
  const char* section;  // null, or a path below the object: only that part is written
  int16_t select;       // 0 all keys, 1 keys with the cfg flag, 2 values that differ from
                        // their defaults (and run-time keys)
};

// Request of mvl_cfgrf and mvl_cfgrf_file.
struct MvlCfgReadReq {
  const char* fname;
  int32_t reserved1;
  int32_t reserved2;
  int16_t reserved3;
  int32_t flags;        // MVLCFG_RF_UPDATE, MVLCFG_RF_NOMSG
  int32_t reserved4;
};
enum : int32_t {
  MVLCFG_RF_UPDATE = 1,  // save the user's configuration at once after reading
  MVLCFG_RF_NOMSG = 2,   // no message when the file cannot be read
};

// Properties of the service (mvl_cfgproperties).
enum : uint16_t {
  MVLCFG_PROP_MACROS = 0x1,    // path values are read with their macros expanded
  MVLCFG_PROP_VARIANTS = 0x2,  // missing names are answered by their %M/%I or M/I variant
  MVLCFG_PROP_DEEP = 0x4,      // script data of a section includes its sub-sections
  MVLCFG_PROP_DEFAULT = 0x7,
};

// Measurement source: answers the drawing's MEASUREMENT (0 inch, 1 metric).
typedef int (*MvlCfgMeasureFn)(void);

extern "C" {

// --- Applications -------------------------------------------------------------------------
// Registers the schema table of an application: 1 when registered, 0 when the table is
// damaged (a message names the line; nothing changes). Registering again merges: objects the
// table adds appear, the table's types, flags, defaults and descriptions win, values stay.
int mvl_cfgapp_reg(const char* application, const char* const* table);
// Reads the user's stored values over the registered defaults: 1 done, 2 the values were stored
// under another schema (register the table once more so that its types and flags win, then go
// on), 0 the application is not registered. A damaged file is reported and the defaults stay.
int mvl_cfgapp_init(const char* application);
// Saves the user's values and removes the application: 1 done, 0 not registered or the file
// could not be written (the application is removed all the same).
int mvl_cfgapp_term(const char* application);
// Starts the drawing-specific values of a drawing: resets them to their defaults (unless first,
// when they are fresh) and reads the drawing's values through the drawing store. 1 done, 0 the
// application is not registered. A damaged text is reported and the defaults stay.
int mvl_cfgdwg_startup(const char* application, int first);
// Saves the drawing-specific values into the drawing: 1 done, 0 no application, or the store
// refused (the framework's store without a drawing).
int mvl_cfgdwg_save(const char* application);
// The tree an older drawing kept (its text through MvlCfgDwgStore::loadOld), detached: the
// caller deletes it. Null when there is none.
MvlCfgObject* mvl_cfgDwgRead14Tree(const char* application);

// --- Objects --------------------------------------------------------------------------------
// The object at a path relative to parent (null: the root of all applications; an empty path
// answers the parent itself), or null.
MvlCfgObject* mvl_cfggetat(MvlCfgObject* parent, const char* path);
// The same, for one component of a longer lookup; extra (optional) receives 1 when a metric or
// inch variant answered, else it is left unchanged.
MvlCfgObject* mvl_cfggetat_intern(MvlCfgObject* parent, const char* name, int32_t* extra);
// The value of the key at a path: int16_t* for booleans and shorts, double* for reals, double[3]
// for points, char* for texts (paths expanded); null for a section or a missing key.
void* mvl_cfgget(MvlCfgObject* parent, const char* path);
// Stores a value through a pointer of the same kinds (a boolean stores 1 for any non-zero
// value; a real must be finite). 1 when stored, 0 for a missing key, a section or a bad value.
int mvl_cfgset(MvlCfgObject* parent, const char* path, const void* value);
// Creates a key or section below parent (never an application); its flags are the parent's
// flag words without those to clear, with those to set. An existing object of that name and kind
// is answered as it stands. Null on a bad name, an unknown class (see mvl_cfgcreate), a clash of
// kinds, or sections nested deeper than a file holds.
MvlCfgObject* mvl_cfgnew(MvlCfgObject* parent, const MvlCfgNewReq* request);
// A detached object of a run-time class (a key class or "MvlCfgObject", "MvlCfgList",
// "MvlCfgBase", "MvlCfgLaySection"; the short form without "MvlCfg" too) with the flags
// del, edit and cfg; the caller deletes it unless it is added. Null for an unknown class or a bad
// name.
MvlCfgObject* mvl_cfgcreate(const char* className, const char* name);
// Adds a detached object (with what is below it) under a section and takes it over: 1 done, 0
// when the section has a child of that name, the object is attached already, parent is no
// section or the root of all applications, or the tree would nest deeper than a file holds.
int mvl_cfgadd(MvlCfgObject* parent, MvlCfgObject* object);
// Removes an object with everything below it: 1 done, 0 for null, the root or an application.
int mvl_cfgdel(MvlCfgObject* object);
// The names of the children as a new chain of RTSTR (caller releases with kvutRelRb): selector
// 0 all, 1 keys only, 2 sections only. Null when there are none or object is not a section.
resbuf* mvl_cfgget_keys(MvlCfgObject* object, int selector);
// Sets the properties under mask to value and answers the previous properties (0, 0 reads).
uint16_t mvl_cfgproperties(uint16_t value, uint16_t mask);
// Sets the update mode and answers the previous one. Setting mode 0 writes the user's changed
// values now (later changes are written at the next mvl_cfgupd(0) or when the application ends);
// any other mode (a dialog editing a working copy) writes nothing. A negative mode counts as 0.
int16_t mvl_cfgupd(int16_t mode);
// The service's state bits under mask (MVLCFG_DWG: a drawing configuration has started,
// MVLCFG_CFG: a user configuration has been read), or -1 when none of them is set. When set is
// not 0 the bits under mask are set (set > 0) or cleared (set < 0) first.
int mvl_cfgflags(int mask, int set);
// Change marks: on 1 clears the marks of the subtree (a new round of editing starts) and answers
// 1; on 0 answers 1 when anything below was changed since, else 0. -1 for null.
int mvl_cfgonchg(MvlCfgObject* object, int on);
// Carries a working copy's values into target: keys that differ are set (and marked changed),
// keys the copy has and target lacks are created. onlyChanged: only keys marked changed in the
// copy; removeMissing: target's children the copy lacks are removed. 1 done, 0 bad arguments or
// a kind clash somewhere (the rest is still carried).
int mvl_cfgadjust(MvlCfgObject* target, const MvlCfgObject* copy, int onlyChanged, int removeMissing);

// --- Script data ------------------------------------------------------------------------------
// The value as a new chain (caller releases): a key gives one element (RTSHORT, RTREAL, RTSTR or
// RT3DPOINT), a section a list body of ("name" . value) pairs. 1 done (an empty section gives
// null), 0 for null or out of memory.
int mvl_getlispdata(MvlCfgObject* object, resbuf** out);
// Stores the value at the cursor: a key takes one element (a point also as two or three
// numbers ended by RTLE); a section takes ("name" . value) pairs for its existing keys. 1 when
// everything was stored, 0 otherwise.
int mvl_setlispdata(MvlCfgObject* object, const resbuf* cursor);

// --- Files ------------------------------------------------------------------------------------
// Writes the object's subtree in the table format. mvl_cfgwf takes a plain file name inside the
// configuration directory; mvl_cfgwf_file takes a path. 1 done, 0 otherwise.
int mvl_cfgwf(MvlCfgObject* object, const MvlCfgWriteReq* request);
int mvl_cfgwf_file(MvlCfgObject* object, const MvlCfgWriteReq* request);
// Reads such a file into the object (a section): values of existing keys are set and marked
// changed, missing objects are created. All or nothing: a damaged file, or one whose objects are
// of another kind than the tree's (a key for a section, a value its key cannot take), changes
// nothing and answers 0 (with a message unless NOMSG). The file's outermost level stands for the
// object, whatever its name.
int mvl_cfgrf(MvlCfgObject* object, const MvlCfgReadReq* request);
int mvl_cfgrf_file(MvlCfgObject* object, const MvlCfgReadReq* request);
// Writes a readable listing of the subtree, indented by depth. 1 done, 0 for null arguments.
int mvl_cfglist_rek(MvlCfgObject* object, FILE* file, int depth);
// The first reference of the current drawing's changed drawing-specific keys, or null.
MvlCfgRef* mvl_getcfgref_list(void);

// --- Set-up -----------------------------------------------------------------------------------
// The configuration directory (null: back to the environment's choice).
void mvl_cfg_set_dir(const char* directory);
// The measurement source (null: the host's MEASUREMENT when the host provides it, else metric).
void mvl_cfg_set_measurement(MvlCfgMeasureFn source);
// The drawing store (null: the framework's own; the service does not own another).
void mvl_cfg_set_dwgstore(MvlCfgDwgStore* store);
// How often the table of a registered application was registered (merges included); 0 when the
// application is not registered. For tests of the start-up sequences.
int mvl_cfgapp_regcount(const char* application);

}  // extern "C"
