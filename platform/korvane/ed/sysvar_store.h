// Where the system variables of a drawing live: the adapter between the variable table and the
// drawing database (its header variables, its symbol tables, its modification state).
#pragma once

#include <string>

#include "korvane/ed/kved_sysvars.h"

class KvDbDatabase;

// A variable's value of any of the host's types.
struct KvSysVarValue {
  int16_t type = RTNONE;
  int32_t i = 0;
  double r = 0;
  double pt[3] = {0, 0, 0};
  std::string s;
};

// The default of a variable; false for an unknown name.
bool kvedSysVarDefault(const char* name, KvSysVarValue* out);

// A drawing's own value of a per-drawing variable: false when the drawing holds none (the
// default applies).
bool kvedDrawingVarGet(KvDbDatabase* db, const KvSysVarInfo& info, KvSysVarValue* out);
bool kvedDrawingVarSet(KvDbDatabase* db, const KvSysVarInfo& info, const KvSysVarValue& value);
// Forgets what is kept for a drawing that goes away.
void kvedDrawingVarsForget(KvDbDatabase* db);
// Whether the current drawing's symbol table ("LAYER", "LTYPE", "STYLE") has a record.
bool kvedDrawingHasSymbol(const char* table, const std::string& name);
// DBMOD of a drawing.
int kvedDrawingModified(KvDbDatabase* db);
// The working folder with a trailing "/".
std::string kvedWorkingFolder();
// ERRNO, which the database layer keeps.
int kvedErrno();
void kvedSetErrno(int value);
// A drawing's UCS variables: "UCSNAME", "UCSORG", "UCSXDIR", "UCSYDIR" (the current space's)
// and "PUCSNAME", "PUCSORG", "PUCSXDIR", "PUCSYDIR" (paper space's), into out's text or point.
void kvedDrawingUcs(KvDbDatabase* db, const std::string& which, KvSysVarValue* out);
// The extents of the entities of the drawing's current space (world); false when it has none.
bool kvedDrawingExtents(KvDbDatabase* db, double* low, double* high);
