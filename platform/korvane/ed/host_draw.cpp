/*
 * Carries drawing commands from prompt to finished entity. The prompt functions set the options,
 * call the host's input function and pass its status through finish, so the command log holds
 * answers in the order given. Points come back in the user system; toWorld, toEcs and
 * ucsAngleInEcs convert them before put appends them to a list begun by entityList. NewEntities
 * then makes the collected lists as a group, erasing its own work if one fails. Editing commands
 * go from a selection through leaveOutLocked to Untransformed, which counts what refused until
 * report prints it.
 */
#include "korvane/ed/host_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"

namespace kvdraw {

namespace {

void note(resbuf* value) {
  KvRbChain rb(value);
  if (rb) kvedCmdLogNote(rb.get());
}

void noteText(const std::string& text) { note(kvutBuildList(RTSTR, text.c_str(), RTNONE)); }

// What every prompt does after its input function answered: the keyword taken, the answer
// noted.
int finish(int st, std::string* kw) {
  // Enter is logged as an empty text, so the prompt still leaves an entry; a cancel falls through
  // and logs nothing.
  if (st == RTNONE) noteText("");
  if (st != RTKWORD) return st;
  char text[512] = "";
  // The input function returned only the status RTKWORD, so the keyword itself has to be fetched
  // separately.
  kvedGetInput(text, sizeof text);
  if (kw) *kw = text;
  noteText(text);
  return st;
}

// The settings hold for the next input call only, so each prompt sets them again just before
// asking.
int init(const Ask& ask) { return kvedInitGet(ask.options, ask.keywords); }

using PointFn = int (*)(const double*, const char*, double*);

int askPoint(PointFn fn, const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  init(ask);
  int st = fn(base, prompt.c_str(), out);
  if (st == RTNORM) note(kvutBuildList(RT3DPOINT, out, RTNONE));
  return finish(st, kw);
}

// Shares the function type of askPoint, but out receives a single double here, so only *out is
// logged and callers need no array of three.
int askNumber(PointFn fn, const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  init(ask);
  int st = fn(base, prompt.c_str(), out);
  if (st == RTNORM) note(kvutBuildList(RTREAL, *out, RTNONE));
  return finish(st, kw);
}

}  // namespace

int getPoint(const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  return askPoint(&kvedGetPoint, base, prompt, out, ask, kw);
}
int getCorner(const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  return askPoint(&kvedGetCorner, base, prompt, out, ask, kw);
}
int getDist(const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  return askNumber(&kvedGetDist, base, prompt, out, ask, kw);
}
int getAngle(const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  return askNumber(&kvedGetAngle, base, prompt, out, ask, kw);
}
int getOrient(const double* base, const std::string& prompt, double* out, Ask ask, std::string* kw) {
  return askNumber(&kvedGetOrient, base, prompt, out, ask, kw);
}

int getReal(const std::string& prompt, double* out, Ask ask, std::string* kw) {
  init(ask);
  int st = kvedGetReal(prompt.c_str(), out);
  if (st == RTNORM) note(kvutBuildList(RTREAL, *out, RTNONE));
  return finish(st, kw);
}

int getInt(const std::string& prompt, int* out, Ask ask, std::string* kw) {
  init(ask);
  int st = kvedGetInt(prompt.c_str(), out);
  if (st == RTNORM) note(kvutBuildList(RTSHORT, *out, RTNONE));
  return finish(st, kw);
}

int getKword(const std::string& prompt, const char* keywords, std::string* kw, int options) {
  kvedInitGet(options, keywords);
  char text[512] = "";
  int st = kvedGetKword(prompt.c_str(), text, sizeof text);
  // The keyword arrives as a normal answer in text, not as RTKWORD, so it is stored and logged
  // here; finish gets no kw and is left mainly to log Enter.
  if (st == RTNORM) {
    if (kw) *kw = text;
    noteText(text);
  }
  return finish(st, nullptr);
}

int getString(bool spaces, const std::string& prompt, std::string* out) {
  std::vector<char> text(8192, '\0');
  int st = kvedGetString(spaces ? 1 : 0, prompt.c_str(), text.data(), text.size());
  // An answer too long for the buffer counts as a normal one, and the part that fitted is kept.
  if (st == RTINPUTTRUNCATED) st = RTNORM;
  // On Enter or cancel *out keeps what the caller had in it, so a default placed there survives.
  if (st != RTNORM) return st;
  *out = text.data();
  noteText(*out);
  return RTNORM;
}

int getEntity(const std::string& prompt, kds_name ent, double* pt, Ask ask, std::string* kw) {
  for (;;) {
    // Repeated on each pass, because the pick that missed has already used up the settings.
    if (ask.options || ask.keywords) init(ask);
    int st = kvedEntSel(prompt.c_str(), ent, pt);
    if (st == RTNORM) {
      note(kvutBuildList(RTENAME, ent, RTNONE));
      return RTNORM;
    }
    if (st == RTCAN || st == RTKWORD) return finish(st, kw);
    // Separates an Enter, which ends the loop, from a pick that hit nothing, which asks again.
    if (kvdbGetErrno() == 52) {
      noteText("");
      return RTNONE;
    }
    refuse("Nothing was found there.");
  }
}

int selection(kds_name ss) {
  int st = kvedSSGet(nullptr, nullptr, nullptr, nullptr, ss);
  if (st == RTCAN) return RTCAN;
  // Any failure other than a cancel counts as nothing selected.
  if (st != RTNORM) return RTNONE;
  note(kvutBuildList(RTPICKS, ss, RTNONE));
  return RTNORM;
}

std::vector<KvDbObjectId> selectedIds(const kds_name ss) {
  std::vector<KvDbObjectId> ids;
  int32_t len = 0;
  kvedSSLength(ss, &len);
  for (int32_t i = 0; i < len; ++i) {
    kds_name ent = {0, 0};
    KvDbObjectId id;
    // Members that no longer resolve to an id are skipped, so the result can be shorter than the
    // set; if the length call fails, len stays 0 and the result is empty.
    if (kvedSSName(ss, i, ent) == RTNORM && kvdbGetObjectId(id, ent) == Kv::eOk) ids.push_back(id);
  }
  return ids;
}

double realVar(const char* name, double def) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return def;
  switch (rb.restype) {
    case RTREAL: case RTANG: return rb.resval.real;
    case RTSHORT: return rb.resval.i16;
    case RTLONG: return rb.resval.i32;
    // A string value is allocated for the caller, so it is freed even though it cannot serve as a
    // number.
    case RTSTR: std::free(rb.resval.str); return def;
    default: return def;
  }
}

int shortVar(const char* name, int def) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return def;
  return rb.resval.i16;
}

std::string textVar(const char* name) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSTR || !rb.resval.str) return "";
  // Copied before the free, since the result buffer belongs to this function.
  std::string s = rb.resval.str;
  std::free(rb.resval.str);
  return s;
}

void setRealVar(const char* name, double value) {
  resbuf rb{};
  rb.restype = RTREAL;
  rb.resval.real = value;
  kvedSetVar(name, &rb);
}

std::string shown(double value) {
  char text[64] = "";
  kvdbRToS(value, -1, -1, text);
  return text;
}

KvGePoint3d toWorld(const double* ucs) {
  double p[3] = {ucs[0], ucs[1], ucs[2]};
  // Only a z of exactly 0 is replaced: with ELEVATION 2.5, (3, 4, 0) converts as (3, 4, 2.5),
  // while (3, 4, 1) keeps its z.
  if (p[2] == 0) p[2] = realVar("ELEVATION");
  double w[3];
  kvdbUcs2Wcs(p, w, 0);
  return KvGePoint3d(w);
}

KvGeVector3d toWorldVector(const KvGeVector3d& ucs) {
  double v[3] = {ucs.x, ucs.y, ucs.z}, w[3];
  // The final 1 converts a displacement, so neither the user origin nor the elevation is added,
  // unlike in toWorld.
  kvdbUcs2Wcs(v, w, 1);
  return KvGeVector3d(w);
}

KvGeVector3d ucsNormal() { return toWorldVector(KvGeVector3d::kZAxis).normal(); }

KvGePoint3d toEcs(const KvGePoint3d& world, const KvGeVector3d& normal) {
  return KvGeMatrix3d::worldToPlane(normal) * world;
}

double ucsAngleInEcs(double angle) {
  // Both systems share the z axis and so differ by a turn in the plane. If the user x axis lies at
  // 30 degrees in the entity system, a user angle of 45 becomes 75 (in radians here). The sum is
  // not brought back into one full turn.
  KvGeVector3d x = KvGeMatrix3d::worldToPlane(ucsNormal()) * toWorldVector(KvGeVector3d::kXAxis);
  return angle + std::atan2(x.y, x.x);
}

void toUcs(const KvGePoint3d& world, double* out) {
  double w[3] = {world.x, world.y, world.z};
  kvdbWcs2Ucs(w, out, 0);
}

// The overload follows the C++ type of value, not the group code, so pass the type the group
// takes: a double for 39, an int for 62.
void put(KvRbChain& list, int code, double value) { KvRbAppender(list).append(kvutBuildList(code, value, RTNONE)); }
void put(KvRbChain& list, int code, int value) { KvRbAppender(list).append(kvutBuildList(code, value, RTNONE)); }
void put(KvRbChain& list, int code, const char* text) { KvRbAppender(list).append(kvutBuildList(code, text, RTNONE)); }
void put(KvRbChain& list, int code, const KvGePoint3d& point) {
  double p[3] = {point.x, point.y, point.z};
  KvRbAppender(list).append(kvutBuildList(code, p, RTNONE));
}
void put(KvRbChain& list, int code, const KvGeVector3d& vector) { put(list, code, KvGePoint3d(vector.x, vector.y, vector.z)); }

KvRbChain entityList(const char* kind, bool thickness) {
  KvRbChain list(kvutBuildList(RTDXF0, kind, RTNONE));
  put(list, 8, textVar("CLAYER").c_str());
  std::string ltype = textVar("CELTYPE");
  // Properties left at their default are omitted, and an entity without the group follows its
  // layer.
  if (!ltype.empty() && ltype != "BYLAYER") put(list, 6, ltype.c_str());
  std::string color = textVar("CECOLOR");
  // BYBLOCK is written as colour 0, BYLAYER is left out, and a number such as "3" becomes group 62
  // with 3.
  if (color == "BYBLOCK") put(list, 62, 0);
  else if (!color.empty() && color != "BYLAYER") put(list, 62, std::atoi(color.c_str()));
  // -1 stands for both a missing variable and the by-layer weight; neither writes a group.
  int weight = shortVar("CELWEIGHT", -1);
  if (weight != -1) put(list, 370, weight);
  double t = realVar("THICKNESS");
  if (thickness && t != 0) put(list, 39, t);
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (db && db->paperSpaceIsCurrent()) put(list, 67, 1);
  return list;
}

// The lists stay in place afterwards, so a second call would make the entities again. With no
// lists it succeeds and yields no ids.
int NewEntities::make(std::vector<KvDbObjectId>* ids) {
  std::vector<KvDbObjectId> made;
  std::vector<std::array<int64_t, 2>> names;
  for (const KvRbChain& list : m_lists) {
    kds_name name = {0, 0};
    if (!list || kvdbEntMakeX(list.get(), name) != RTNORM) {
      // Read before the erasing below, whose own calls could overwrite the error number.
      int err = kvdbGetErrno();
      for (const auto& n : names) kvdbEntDel(n.data());
      kvutPrintf("\nThe drawing refused the new object (error %d).\n", err);
      return RTERROR;
    }
    names.push_back({name[0], name[1]});
    KvDbObjectId id;
    kvdbGetObjectId(id, name);
    made.push_back(id);
  }
  // Handed over only on success; after a refusal the caller's vector is unchanged.
  if (ids) *ids = std::move(made);
  return RTNORM;
}

void refuse(const char* message) { kvutPrintf("\n%s", message); }

bool Untransformed::transform(KvDbEntity* e, const KvGeMatrix3d& m) {
  const int dissociated = m_dissociated;
  // Must come before transformBy, while the hatch still shows its association. If the transform is
  // refused, the count is put back: 2 goes to 3 and returns to 2, and the kind is noted instead.
  noteDissociated(e);
  if (e->transformBy(m) == Kv::eOk) return true;
  m_dissociated = dissociated;
  note(e);
  return false;
}

void Untransformed::noteDissociated(const KvDbEntity* before) {
  const auto* hatch = KvDbHatch::cast(before);
  if (hatch && hatch->associative()) ++m_dissociated;
}

void Untransformed::note(const KvDbEntity* e) {
  const std::string kind = e->dxfName() ? e->dxfName() : "object";
  // A linear search over a vector keeps the kinds in the order met, which the message relies on; a
  // map would sort them.
  auto it = std::find_if(m_kinds.begin(), m_kinds.end(), [&](const auto& k) { return k.first == kind; });
  if (it == m_kinds.end()) m_kinds.emplace_back(kind, 1);
  else ++it->second;
}

void Untransformed::report(const char* outcome) const {
  if (!m_kinds.empty()) {
    std::string kinds;
    for (const auto& [kind, count] : m_kinds) kinds += (kinds.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    kvutPrintf("\nCannot transform %s: %s.\n", kinds.c_str(), outcome);
  }
  // Independent of the refused kinds, so this line can appear alone when everything was
  // transformed.
  if (m_dissociated > 0)
    kvutPrintf("\nCannot keep the association of %d HATCH with %s boundary objects: dropped.\n", m_dissociated,
               m_dissociated == 1 ? "its" : "their");
}

void reportLocked(int count) {
  if (count > 0) kvutPrintf("\n%d object(s) were on a locked layer.", count);
}

int leaveOutLocked(const kds_name ss) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  int locked = 0;
  // While the drawing overrides its locked layers, nothing is left out.
  if (!db || !db->lockedLayerOverride()) {
    // The ids are a separate copy, so deleting from ss inside the loop does not shift the members
    // still to be visited.
    for (const KvDbObjectId& id : selectedIds(ss)) {
      KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForRead);
      if (!e) continue;
      KvDbObjectPointer<KvDbLayerTableRecord> layer(e->layerId(), KvDb::kForRead);
      const kds_name name = {id.asOldId(), 0};
      // Counted only when the removal succeeded, so the message matches what left the set.
      // Entities or layers that cannot be opened stay in.
      if (layer && layer->isLocked() && kvedSSDel(name, ss) == RTNORM) ++locked;
    }
  }
  reportLocked(locked);
  int32_t left = 0;
  // Asked afresh after the removals; 0 tells the command that nothing is left to change.
  kvedSSLength(ss, &left);
  return left;
}

}  // namespace kvdraw
