// Per-drawing system variables kept in the drawing database: header variables ($NAME with the
// group code a DXF header gives them), the drawing's symbol tables, its user system, DBMOD.
#include "korvane/ed/sysvar_store.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_spatial_index.h"
#include "korvane/ed/editor_internal.h"

namespace {

// Group codes of the header variables whose code is not the one of their type.
struct CodeRow {
  const char* name;
  int code;
};
const CodeRow kCodes[] = {
    {"ANGBASE", 50}, {"CECOLOR", 62},   {"CELTYPE", 6},  {"CELWEIGHT", 370}, {"CLAYER", 8},
    {"DIMASSOC", 280}, {"DIMSTYLE", 2}, {"DWGCODEPAGE", 3}, {"PUCSNAME", 2}, {"TEXTSTYLE", 7},
    {"UCSNAME", 2},
};

// The table is searched before the type is considered, so a listed name wins over its type:
// CELTYPE gets 6 where an unlisted text variable gets 1. Names are compared case-sensitively.
int groupCode(const KvSysVarInfo& info) {
  for (const CodeRow& c : kCodes)
    if (std::strcmp(c.name, info.name) == 0) return c.code;
  switch (info.type) {
    case RTSHORT: return 70;
    case RTLONG: return 90;
    case RTREAL: return 40;
    case RTPOINT:
    case RT3DPOINT: return 10;
    default: return 1;
  }
}

std::string headerName(const KvSysVarInfo& info) { return std::string("$") + info.name; }

// Per-drawing variables that DXF files do not keep in their header.
std::map<const KvDbDatabase*, std::map<std::string, KvSysVarValue>>& drawingValues() {
  // Allocated once and not destroyed, so the map can still be used while other static objects are
  // torn down at exit. Its key is the address of the database, which ties each entry to a call of
  // kvedDrawingVarsForget.
  static auto* m = new std::map<const KvDbDatabase*, std::map<std::string, KvSysVarValue>>;
  return *m;
}

}  // namespace

bool kvedDrawingVarGet(KvDbDatabase* db, const KvSysVarInfo& info, KvSysVarValue* out) {
  if (!db) return false;
  if (info.scope != KvSysVarScope::DrawingHeader) {
    auto d = drawingValues().find(db);
    if (d == drawingValues().end()) return false;
    auto it = d->second.find(info.name);
    if (it == d->second.end()) return false;
    *out = it->second;
    return true;
  }
  const resbuf* rb = db->headerVar(headerName(info).c_str());
  if (!rb) return false;
  // The cases below each write just the member of their type, so the default fills the rest first.
  // From here on a false return has already overwritten out.
  kvedSysVarDefault(info.name, out);
  KvRbKind kind = kvutCodeKind(rb->restype);
  switch (info.type) {
    case RTSHORT:
    case RTLONG:
      // The kind of the stored group code, not the variable's type, decides which union member may
      // be read. A long variable kept as a short is thus widened instead of misread.
      if (kind == KvRbKind::Short) out->i = rb->resval.i16;
      else if (kind == KvRbKind::Long) out->i = rb->resval.i32;
      else return false;
      return true;
    case RTREAL:
      // A real may also have been stored under a short code; 2 then reads as 2.0.
      if (kind == KvRbKind::Real) out->r = rb->resval.real;
      else if (kind == KvRbKind::Short) out->r = rb->resval.i16;
      else return false;
      return true;
    case RTPOINT:
    case RT3DPOINT:
      if (kind != KvRbKind::Point) return false;
      for (int k = 0; k < 3; ++k) out->pt[k] = rb->resval.point[k];
      // A 2D variable gets z = 0 whatever the third stored coordinate holds.
      if (info.type == RTPOINT) out->pt[2] = 0;
      return true;
    case RTSTR:
      // This variable is text to its callers but a short in the header, so it is converted before
      // the text test below would refuse it. A stored 3 comes out as "3"; a value that is not a
      // short reads as BYLAYER.
      if (std::strcmp(info.name, "CECOLOR") == 0) {
        // Kept as a colour number: 256 by layer, 0 by block.
        int c = kind == KvRbKind::Short ? rb->resval.i16 : 256;
        out->s = c == 256 ? "BYLAYER" : c == 0 ? "BYBLOCK" : std::to_string(c);
        return true;
      }
      if (kind != KvRbKind::Text || !rb->resval.str) return false;
      out->s = rb->resval.str;
      return true;
  }
  return false;
}

bool kvedDrawingVarSet(KvDbDatabase* db, const KvSysVarInfo& info, const KvSysVarValue& v) {
  if (!db) return false;
  if (info.scope != KvSysVarScope::DrawingHeader) {
    // Creates the drawing's entry and the variable's entry on first use, and replaces an earlier
    // value.
    drawingValues()[db][info.name] = v;
    return true;
  }
  // The variable's declared type picks both the code and the member of v that is stored; v.type is
  // not looked at.
  int code = groupCode(info);
  KvRbChain rb;
  switch (info.type) {
    case RTSHORT:
      rb.reset(kvutBuildList(code, v.i, 0));
      break;
    case RTLONG:
      rb.reset(kvutBuildList(code, static_cast<int32_t>(v.i), 0));
      break;
    case RTREAL:
      rb.reset(kvutBuildList(code, v.r, 0));
      break;
    case RTPOINT:
    case RT3DPOINT:
      rb.reset(kvutBuildList(code, v.pt, 0));
      break;
    case RTSTR:
      if (code == 62) {
        // The reverse of the reading in kvedDrawingVarGet: "BYLAYER" becomes 256, "BYBLOCK" 0 and
        // "3" 3. The two words must match exactly, in capitals.
        int c = v.s == "BYLAYER" ? 256 : v.s == "BYBLOCK" ? 0 : std::atoi(v.s.c_str());
        rb.reset(kvutBuildList(62, c, 0));
      } else {
        rb.reset(kvutBuildList(code, v.s.c_str(), 0));
      }
      break;
  }
  // Empty when the list could not be built, and also when the variable's type is none of those
  // above.
  if (!rb) return false;
  return db->setHeaderVar(headerName(info).c_str(), rb.get()) == Kv::eOk;
}

// Has to run before the address can serve another database, which would otherwise start with this
// drawing's values. Header variables live in the database itself and are not touched.
void kvedDrawingVarsForget(KvDbDatabase* db) { drawingValues().erase(db); }

bool kvedDrawingHasSymbol(const char* table, const std::string& name) {
  // The search takes no database, so it answers for the current drawing. The chain owns the
  // returned record and frees it on each return.
  KvRbChain rec(kvdbTblSearch(table, name.c_str(), 0));
  if (!rec) return false;
  // From here the question is whether the record can be used, so false does not always mean that
  // it is missing. A layer with flags 5 is refused (5 & 1 is 1), one with flags 4 passes.
  bool ok = true;
  if (std::strcmp(table, "LAYER") == 0) {
    // A frozen layer cannot become the current one.
    for (const resbuf* p = rec.get(); p; p = p->next)
      if (p->restype == 70 && (p->resval.i16 & 1)) ok = false;
  }
  return ok;
}

int kvedDrawingModified(KvDbDatabase* db) { return db ? db->dbmod() : 0; }

void kvedDrawingUcs(KvDbDatabase* db, const std::string& which, KvSysVarValue* out) {
  if (!db || which.empty()) return;
  // The leading P selects paper space and is then cut off, so "PUCSORG" and "UCSORG" share one
  // branch below. A name that matches no branch leaves out as it was.
  bool paper = which[0] == 'P';
  KvDbUcsState u = db->spaceUcs(paper ? true : db->paperSpaceIsCurrent());
  std::string what = paper ? which.substr(1) : which;
  if (what == "UCSNAME") {
    auto* rec = u.name.isResident() ? KvDbUCSTableRecord::cast(u.name.stub()->obj) : nullptr;
    out->s = rec ? rec->getName() : "";
  } else if (what == "UCSORG") {
    u.origin.get(out->pt);
  } else if (what == "UCSXDIR") {
    u.xAxis.get(out->pt);
  } else if (what == "UCSYDIR") {
    u.yAxis.get(out->pt);
  }
}

std::string kvedWorkingFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return "./";
  std::string s = buf;
  // The root folder already ends in a slash and stays "/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

int kvedErrno() { return kvdbGetErrno(); }
void kvedSetErrno(int value) { kvdbSetErrno(value); }

bool kvedDrawingExtents(KvDbDatabase* db, double* low, double* high) {
  if (!db) return false;
  // Kept with the spatial index, entity by entity, until the drawing changes.
  KvDbExtents all;
  // On failure low and high keep what the caller had in them.
  if (!db->spatialIndex().drawingExtents(db->currentSpaceId(), all)) return false;
  for (int k = 0; k < 3; ++k) {
    low[k] = all.minPoint()[k];
    high[k] = all.maxPoint()[k];
  }
  return true;
}
