// Group tables of the host's kinds (internal to the database library): for each kind, its
// subclass sections with their fixed groups, where its repeated groups go, and how drawing
// files spell it. Each family of kinds keeps its rows beside its classes (kvdb_curves.cpp,
// kvdb_texts.cpp, ...); this file gathers them, so that adding a kind touches its family's file
// alone. The generic reader and writer (KvDbObject::tableDxfIn/Out) and the DXF file layer
// follow the rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/kvdb_object.h"

enum KvDbFieldFlag : uint8_t {
  kFieldOptional = 0,  // written only when present
  kFieldDefault = 1,   // always written, the default when absent
  kFieldRequired = 2,  // a new object made from a list must have it
  kFieldComputed = 4,  // written from the data (counts, measures), ignored on input
  kFieldTailHere = 8,  // pseudo entry: the repeated groups are written here
};

// The check a group's value must pass when an object reads it.
enum class KvDbFieldCheck : uint8_t {
  None,
  Positive,    // a real above 0
  Range,       // an integer from lo to hi
  NonZero,     // a vector of some length
  SymbolName,  // a valid symbol-table name
};

struct KvDbFieldSpec {
  int16_t code;
  uint8_t flags;
  double d0 = 0, d1 = 0, d2 = 0;
  const char* text = nullptr;
  int16_t counts = 0;  // computed: the number of repeated groups of this code
  KvDbFieldCheck check = KvDbFieldCheck::None;
  int32_t lo = 0, hi = 0;  // the range of a Range check
  int errnoOnFail = 0;     // ERRNO of a value that fails the check
  double (*derive)(const KvDbObject&) = nullptr;  // computed: a real the object measures
};

struct KvDbSectionSpec {
  const char* marker;
  std::vector<KvDbFieldSpec> fields;
};

struct KvDbKindSpec {
  const char* name;                  // schema name
  std::vector<KvDbSectionSpec> sections;
  std::vector<int16_t> repeated;     // codes that always go to the repeated groups
  int16_t tailStart = 0;             // from this code on every group is a repeated group
  bool rawTail = false;              // every group outside the entity section is kept raw
  bool isEntity = true;
  // With rawTail: what a drawing file gives is kept raw but for the subclass markers (dropped)
  // and the first group of each of the kind's fixed codes, which is its fixed group.
  bool fixedFromFile = false;
  // Sub-entities that follow the entity in files (VERTEX, ATTRIB) up to a SEQEND: always, or
  // when the group subEntitiesFlag is 1.
  const char* subEntities = nullptr;
  int16_t subEntitiesFlag = 0;
  // Internal (filled by the index): the description of each fixed code by the code (a byte
  // per code up to the largest, 1 + the description's place in fixedSpecs, 0 for none), and
  // the codes an object made from data must have.
  std::vector<uint8_t> fixedSlot;
  std::vector<const KvDbFieldSpec*> fixedSpecs;
  std::vector<int16_t> requiredCodes;
};

// How a drawing file spells a kind beyond its groups (looked up by the kind's DXF name).
struct KvDbFileSpelling {
  const char* dxfName;
  int16_t handleCode = 5;              // the group that carries the object's handle
  std::vector<int16_t> flatPoints{};   // point groups written with X and Y only ...
  int16_t fullPointsFirst = 0;         // ... after this many point groups written in full
  int16_t appNameCode = 0;             // a text group holding an application name
  int16_t dictionaryKeyCode = 0;       // a text group holding a dictionary key
  const char* fileName = nullptr;      // the type name in files, when it is not dxfName
  // Angle groups that files keep in degrees (the database keeps every angle in radians). The
  // kind's repeated groups of these codes are converted too; extended data never is.
  std::vector<int16_t> degreeAngles{};
  // Internal: bit n set when group 10 + n is among flatPoints (filled by the index).
  uint32_t flatMask = 0;
  bool isFlatPoint(int code, int pointIndex) const {
    return pointIndex >= fullPointsFirst && code >= 10 && code < 42 && ((flatMask >> (code - 10)) & 1);
  }
  bool isDegreeAngle(int code) const {
    for (int16_t c : degreeAngles)
      if (c == code) return true;
    return false;
  }
};

// How a DXF type name becomes an object of one of the host's kinds; the class may depend on
// the group 70 given with it.
struct KvDbMaker {
  const char* dxfName;
  KvDbObject* (*make)(int16_t flags);
  bool isEntity = true;
  bool fromLists = true;  // an entity kind entity lists make as modelled (else kept as groups)
};

// What one family of kinds adds: its rows, its makers and its file spellings.
struct KvDbKindRows {
  std::vector<KvDbKindSpec> kinds;
  std::vector<KvDbMaker> makers;
  std::vector<KvDbFileSpelling> spellings;
};

// The description of a schema (by name); null when unknown.
const KvDbKindSpec* kvdbKindSpec(const char* name);
// The field description of a fixed code in a kind; null when the code is not a fixed group of the kind.
// Asked for nearly every group read or written: the kinds' slots by code answer at once.
const KvDbFieldSpec* kvdbFieldSpecBySections(const KvDbKindSpec* kind, int code);
[[gnu::always_inline]] inline const KvDbFieldSpec* kvdbFieldSpec(const KvDbKindSpec* kind, int code) {
  if (!kind || kind->fixedSpecs.empty() || kind->fixedSpecs.size() >= 255) return kvdbFieldSpecBySections(kind, code);
  if (code < 0 || static_cast<size_t>(code) >= kind->fixedSlot.size()) return nullptr;
  const uint8_t slot = kind->fixedSlot[static_cast<size_t>(code)];
  return slot ? kind->fixedSpecs[slot - 1] : nullptr;
}
bool kvdbIsRepeatedCode(const KvDbKindSpec* kind, int code);
// The default value of a field description as a field.
KvDbField kvdbDefaultField(const KvDbFieldSpec& spec);
// The type of the sub-entities an entity starts a sequence of (its kind's, when its flag group
// says so), e.g. "VERTEX"; null when none.
const char* kvdbSubEntityType(const KvDbObject* entity);
// True when the type names the sub-entities of some kind.
bool kvdbIsSubEntityType(std::string_view dxfName);
// The maker of a DXF type name (case ignored); null when the host has no kind of that name.
const KvDbMaker* kvdbMaker(const char* dxfName);
// How files spell a kind of this DXF name; null when nothing beyond its groups.
const KvDbFileSpelling* kvdbFileSpelling(std::string_view dxfName);
// The kind whose type name in files is this one (when it differs from its DXF name); null
// when none.
const KvDbFileSpelling* kvdbFileSpellingOfFileName(std::string_view fileName);
// The subclass marker of one of the kinds' sections (host spelling) as a group's text kept
// for the program (its copies cost nothing); null for any other text.
const KvDbFieldText* kvdbSchemaMarker(std::string_view marker);
// The value a computed group writes for an object's repeated groups.
int32_t kvdbComputedValue(const KvDbFieldSpec& spec, const KvDbFieldList& tail);
// The ERRNO of a value that fails its field's check; 0 when it passes.
int kvdbCheckField(const KvDbFieldSpec& spec, const KvDbField& value);

// Builders of rows, for the families.
namespace kvdbrow {
inline KvDbFieldSpec opt(int code) { return {static_cast<int16_t>(code), kFieldOptional}; }
inline KvDbFieldSpec req(int code) { return {static_cast<int16_t>(code), kFieldRequired}; }
inline KvDbFieldSpec def(int code, double a, double b = 0, double c = 0) {
  return {static_cast<int16_t>(code), kFieldDefault, a, b, c};
}
inline KvDbFieldSpec deft(int code, const char* t) { return {static_cast<int16_t>(code), kFieldDefault, 0, 0, 0, t}; }
// A count of the repeated groups of another code.
inline KvDbFieldSpec countOf(int code, int counted) {
  KvDbFieldSpec f{static_cast<int16_t>(code), kFieldComputed};
  f.counts = static_cast<int16_t>(counted);
  return f;
}
// A real the object measures from its other data (a text's actual size).
inline KvDbFieldSpec derived(int code, double (*derive)(const KvDbObject&)) {
  KvDbFieldSpec f{static_cast<int16_t>(code), kFieldComputed};
  f.derive = derive;
  return f;
}
inline KvDbFieldSpec tailHere() { return {0, kFieldTailHere}; }
template <class T>
KvDbObject* make(int16_t) {
  return new T;
}
// A field with a check of its value.
KvDbFieldSpec checked(KvDbFieldSpec f, KvDbFieldCheck check, int errnoOnFail, int32_t lo = 0, int32_t hi = 0);
// A required real above 0 (radii).
KvDbFieldSpec radius();
// The extrusion direction (210, default the world z axis, never of zero length).
KvDbFieldSpec normal();
// The common section of every entity.
KvDbSectionSpec entitySection();
// An entity kind: the common section, then its own.
KvDbKindSpec entity(const char* name, std::vector<KvDbSectionSpec> own, std::vector<int16_t> repeated = {},
                    int16_t tailStart = 0);
}  // namespace kvdbrow

// The rows of each family (defined beside its classes).
void kvdbEntityRows(KvDbKindRows& rows);
void kvdbCurveRows(KvDbKindRows& rows);
void kvdbTextRows(KvDbKindRows& rows);
void kvdbBlockRows(KvDbKindRows& rows);
void kvdbDimensionRows(KvDbKindRows& rows);
void kvdbHatchRows(KvDbKindRows& rows);
void kvdbOtherEntityRows(KvDbKindRows& rows);
void kvdbTableRows(KvDbKindRows& rows);
void kvdbDictionaryRows(KvDbKindRows& rows);
