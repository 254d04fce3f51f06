// Inside the configuration service: value texts, the table format, merging of trees, and the
// service's hooks that objects call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mavren/cfg/mvl_cfg.h"

// Names of the configuration (applications, groups, keys, value types, table words) are the same
// without regard to the case of their ASCII letters; other bytes compare as they are.
inline bool mvlCfgNameEq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Sections nest at most this deep in the table format (deeper would exhaust the stack).
constexpr size_t kMvlCfgMaxDepth = 64;

// What a file or table write includes.
enum class MvlCfgFilter {
  All,      // every object
  Cfg,      // keys with the cfg flag
  Diff,     // values that differ from their defaults, and run-time objects
  User,     // the user's file: cfg keys without dwg flag that differ, run-time objects
  Dwg,      // the drawing's values: keys with the dwg flag
};

// How values of a parsed tree enter a registered one.
enum class MvlCfgMerge {
  User,     // loading the user's file: only keys the user's file keeps, quietly
  Notify,   // a change the user made: marks and notes the changes
  DwgOnly,  // loading a drawing: only drawing-specific keys, quietly
};

struct MvlCfgParseError {
  int line = 0;
  std::string what;
};

struct MvlCfgTree {
  // Key classes: "MvlCfgShort" or its short form "Short", without regard to case.
  static bool keyType(std::string_view name, MvlCfgType& type);
  static const char* typeName(MvlCfgType type);
  static bool isSectionClass(std::string_view name);
  // The value of a type from its text form (numbers as the table writes them, texts as they
  // stand, points as "x,y,z").
  static bool parseValue(MvlCfgType type, std::string_view text, MvlCfgObject::Value& out);
  static std::string formatValue(MvlCfgType type, const MvlCfgObject::Value& v);
  static bool sameValue(MvlCfgType type, const MvlCfgObject::Value& a, const MvlCfgObject::Value& b);
  // A name a key or section may carry (it must survive the table format).
  static bool validName(std::string_view name);

  // Parses table lines into a new section named name whose flag word is rootFlags. schema marks
  // every object as made by a schema table. Null with err filled on a damaged table.
  static std::unique_ptr<MvlCfgObject> parse(const std::vector<std::string_view>& lines,
                                             const std::string& name, uint16_t rootFlags,
                                             bool schema, MvlCfgParseError& err);
  // Writes the children of obj (or, for a key, the key itself) and the closing "[]".
  static void write(const MvlCfgObject* obj, std::string& out, MvlCfgFilter filter);
  // Splits a text into lines (without their line ends).
  static std::vector<std::string_view> lines(std::string_view text);

  // Adds child below parent before position pos (or at the end); answers the child.
  static MvlCfgObject* add(MvlCfgObject* parent, std::unique_ptr<MvlCfgObject> child,
                           size_t pos = static_cast<size_t>(-1));
  // Takes obj out of its parent.
  static std::unique_ptr<MvlCfgObject> detach(MvlCfgObject* obj);
  // A key a table repeats: key goes to the end of old's section and answers for the name, old
  // goes (the later line wins). In a section of many children old stays behind, out of the
  // look-up, until sweep takes such keys out in one pass: a pass over the section for every
  // repeat would make a table of repeats quadratic.
  static MvlCfgObject* supersede(MvlCfgObject* old, std::unique_ptr<MvlCfgObject> key);
  static void sweep(MvlCfgObject* section);
  // Merges a registered table over dst: the table's types, flags, defaults win, values stay.
  static void mergeSchema(MvlCfgObject* dst, MvlCfgObject* src);
  // Carries src's values into dst; missing objects are created. Answers the number of objects
  // that could not be carried (kind clashes, values a type cannot take).
  static int mergeValues(MvlCfgObject* dst, MvlCfgObject* src, MvlCfgMerge how);
  // What mergeValues could not carry, counted without changing anything.
  static int clashes(const MvlCfgObject* dst, const MvlCfgObject* src);
  // Gives obj and everything below it the empty default of their types.
  static void clearDefaults(MvlCfgObject* obj);
  // Resets the values of the drawing-specific keys below obj to their defaults, quietly.
  static void resetDwg(MvlCfgObject* obj);
  static int assign(MvlCfgObject* obj, const MvlCfgObject::Value& v) { return obj->assign(v); }
  static void setQuiet(MvlCfgObject* obj, const MvlCfgObject::Value& v) { obj->m_value = v; }
  static void setOrigin(MvlCfgObject* obj, const std::string& origin) { obj->m_origin = origin; }
  static const std::string& origin(const MvlCfgObject* obj) { return obj->m_origin; }
  static void setFlags(MvlCfgObject* obj, uint16_t flags) { obj->m_flags = flags; }
  static void setDescId(MvlCfgObject* obj, int desc) { obj->m_descId = desc; }
  static void setDefault(MvlCfgObject* obj, const MvlCfgObject::Value& v) { obj->m_default = v; }
  static void setSectionTypes(MvlCfgObject* obj, const std::string& cls, const std::string& childType) {
    obj->m_class = cls;
    obj->m_childType = childType;
  }
  static void markSchema(MvlCfgObject* obj, bool schema);
};

// Hooks of the service that objects call.
// A value changed (after the object marked itself).
void mvlCfgNoteChange(MvlCfgObject* obj);
// An object goes away: references to it are dropped.
void mvlCfgForget(MvlCfgObject* obj);
// The text with its path macros expanded for the application obj belongs to.
std::string mvlCfgExpand(const MvlCfgObject* obj, const std::string& text);
uint16_t mvlCfgProps();
// The framework's own drawing store (cfg_dwg_store.cpp), the service's store unless another is set.
MvlCfgDwgStore* mvlCfgFrameworkStore();
