// What the host's drawing and editing commands share: prompts whose answers go to the command log, the
// user system and the current elevation, and the entities a command makes, put into the
// current space together when the command has all it needs. A command that is cancelled or
// refused before that makes nothing, so the drawing stays as it was (LINE, PLINE and 3DPOLY put
// each segment in as it is drawn, and keep them); the command as a whole is one step of the undo
// journal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

class KvDbEntity;

namespace kvdraw {

// The options and keywords of one prompt (as kvedInitGet takes them).
struct Ask {
  int options = 0;
  const char* keywords = nullptr;
};

// Each asks as the input function of its kind and notes the answer in the running command's
// entry of the command log: a point (user system), a number, a keyword or text as typed, ""
// for Enter. RTNORM, RTNONE (Enter), RTKWORD (the global keyword, or the arbitrary text, in
// *kw), RTCAN.
int getPoint(const double* base, const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
int getCorner(const double* base, const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
int getDist(const double* base, const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
// Radians: getAngle from ANGBASE in the ANGDIR sense, getOrient from the user x axis.
int getAngle(const double* base, const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
int getOrient(const double* base, const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
int getReal(const std::string& prompt, double* out, Ask ask = {}, std::string* kw = nullptr);
int getInt(const std::string& prompt, int* out, Ask ask = {}, std::string* kw = nullptr);
int getKword(const std::string& prompt, const char* keywords, std::string* kw, int options = 0);
// A text; spaces: blanks belong to it (else a blank ends it).
int getString(bool spaces, const std::string& prompt, std::string* out);

// An entity picked: RTNORM with it and the pick point (user system), RTNONE on Enter, RTKWORD,
// RTCAN; a pick that hits nothing asks again.
int getEntity(const std::string& prompt, kds_name ent, double* pt, Ask ask = {}, std::string* kw = nullptr);
// Objects selected into ss (RTNORM); RTNONE when nothing was selected, RTCAN.
int selection(kds_name ss);
// The entities of a selection set, in its order.
std::vector<KvDbObjectId> selectedIds(const kds_name ss);

// Variables of the host.
double realVar(const char* name, double def = 0.0);
int shortVar(const char* name, int def = 0);
std::string textVar(const char* name);
void setRealVar(const char* name, double value);
// The number as the host shows it (LUNITS, LUPREC).
std::string shown(double value);

// The user system. A user point in its XY plane lies at the current ELEVATION.
KvGePoint3d toWorld(const double* ucs);
KvGeVector3d toWorldVector(const KvGeVector3d& ucs);
// The user z axis in the world: the normal of planar entities drawn now.
KvGeVector3d ucsNormal();
// A world point in the entity system of a normal.
KvGePoint3d toEcs(const KvGePoint3d& world, const KvGeVector3d& normal);
// An angle about the user z axis from the user x axis, as measured in the entity system of
// the user z axis (where planar entities keep their angles).
double ucsAngleInEcs(double angle);
// The user-system point of a world one.
void toUcs(const KvGePoint3d& world, double* out);

// A list for a new entity of a kind: (0 . kind) with the current layer, line type, colour and
// line weight, the current thickness when the kind has one, and paper space when that is the
// current space. The command appends its groups with put.
KvRbChain entityList(const char* kind, bool thickness);
void put(KvRbChain& list, int code, double value);
void put(KvRbChain& list, int code, int value);
void put(KvRbChain& list, int code, const char* text);
void put(KvRbChain& list, int code, const KvGePoint3d& point);
void put(KvRbChain& list, int code, const KvGeVector3d& vector);

// The entities of one command, made together.
class NewEntities {
 public:
  void add(KvRbChain list) { m_lists.push_back(std::move(list)); }
  size_t size() const { return m_lists.size(); }
  // Makes them in order: RTNORM, or RTERROR when the drawing refused one (a message says so,
  // and those already made are erased again).
  int make(std::vector<KvDbObjectId>* ids = nullptr);

 private:
  std::vector<KvRbChain> m_lists;
};

// Reports a refused answer in the host's words; the prompt is asked again.
void refuse(const char* message);

// The entities a transforming command (MOVE, COPY, MIRROR, EXPLODE, ...) could not transform:
// kinds the host keeps as groups without knowing their geometry, another program's solids, a
// viewport turned. They stay as they were (a copy of one is not kept), and one message names
// their kinds, so that nothing selected is left behind without a word.
// An associative hatch (another program's) transformed loses its association, which the host
// does not keep: one line says how many did.
class Untransformed {
 public:
  // Transforms the entity (open for write); false, noting its kind, when it refuses.
  bool transform(KvDbEntity* e, const KvGeMatrix3d& m);
  // Notes the kind of one that refused elsewhere.
  void note(const KvDbEntity* e);
  // Counts an associative hatch (as it was before) transformed elsewhere: its association is
  // dropped.
  void noteDissociated(const KvDbEntity* before);
  bool empty() const { return m_kinds.empty(); }
  // "Cannot transform 1 BODY, 2 WIPEOUT: " and what became of them, when there are any; then
  // the hatches whose association was dropped, when there are any.
  void report(const char* outcome) const;

 private:
  std::vector<std::pair<std::string, int>> m_kinds;  // in the order met
  int m_dissociated = 0;
};

// Says how many of the objects a command was given it left because their layer is locked,
// when there are any.
void reportLocked(int count);
// Takes the entities on locked layers out of a selection a command is to change, and says how
// many there were; answers how many are left.
int leaveOutLocked(const kds_name ss);

}  // namespace kvdraw
