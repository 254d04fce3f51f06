// The host editor's system variables: reading and setting them, and the table the host keeps.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/resbuf.h"

// System variables. Names are case-insensitive. Values come back as one result buffer of the
// variable's type (RTSHORT, RTLONG, RTREAL, RTPOINT, RT3DPOINT or RTSTR; a text value is a heap
// copy the caller releases, e.g. with kvutRelRb on a heap buffer or free on the text of a stack
// buffer). kvedSetVar takes a buffer of a matching type (a short variable takes RTSHORT or an
// RTLONG in range; a real takes RTREAL, RTANG, RTORINT, RTSHORT or RTLONG; a point RTPOINT or
// RT3DPOINT; a text RTSTR). Unknown names, read-only variables, wrong types and values out of
// range are refused with RTERROR and change nothing. Per-drawing variables live in the current
// document's database (its header, saved as $NAME in DXF files); the others live in the host.
extern "C" {
int kvedGetVar(const char* name, resbuf* result);
int kvedSetVar(const char* name, const resbuf* value);
}

// How the host keeps a variable.
enum class KvSysVarScope { Session, Registry, Drawing, DrawingHeader, Computed };

struct KvSysVarInfo {
  const char* name;
  int16_t type;        // RTSHORT, RTLONG, RTREAL, RTPOINT, RT3DPOINT or RTSTR
  KvSysVarScope scope;
  bool readOnly;
};
// The table of the host's variables, in alphabetical order.
const std::vector<KvSysVarInfo>& kvedSysVarTable();
// Host-internal write that also reaches read-only variables (the host's own bookkeeping:
// CMDACTIVE, DWGNAME...). Same checks of type; RTNORM or RTERROR.
int kvedSetVarInternal(const char* name, const resbuf* value);
