// Group tables of the host's kinds (internal to the database library): for each kind, its
// subclass sections with their fixed groups, and where its repeated groups go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"

enum KvDbFieldFlag : uint8_t {
  kFieldOptional = 0,  // written only when present
  kFieldDefault = 1,   // always written, the default when absent
  kFieldRequired = 2,  // a new object made from a list must have it
  kFieldComputed = 4,  // written from the data (counts), ignored on input
  kFieldTailHere = 8,  // pseudo entry: the repeated groups are written here
  kFieldPositive = 16, // the value must be above 0
};

struct KvDbFieldSpec {
  int16_t code;
  uint8_t flags;
  double d0 = 0, d1 = 0, d2 = 0;
  const char* text = nullptr;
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
};

// The description of a schema (by name); null when unknown.
const KvDbKindSpec* kvdbKindSpec(const char* name);
// The field description of a fixed code in a kind; null when the code is not a fixed group of the kind.
const KvDbFieldSpec* kvdbFieldSpec(const KvDbKindSpec* kind, int code);
bool kvdbIsRepeatedCode(const KvDbKindSpec* kind, int code);
// The default value of a field description as a field.
KvDbField kvdbDefaultField(const KvDbFieldSpec& spec);
