/*
 * Connects the neutral CAD interface to the host drawing program: document notices, user input,
 * layers, system variables, text extents and the choice of a contour layer. Globals are kept in
 * one record per document, with a template record in front whose objects are copied for each new
 * document. Document events go out through the system dispatcher, and onReactor keeps the records
 * and the current document in step with them. Operations that take read or write access leave
 * through doneReading or doneWriting once it is granted. Points cross between world and user
 * coordinates at the input calls.
 */
#include "korvm/mv/mv_korv/mv_korvane.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/mv/mv_korv/mv_cast.h"
#include "korvm/mv/mv_korv/mv_korv_units.h"
#include "mavren/mv_db_curves.h"
#include "mavren/mv_db_entities.h"
#include "mavren/mv_db_polyline.h"
#include "mavren/mv_layer_service.h"
#include "mavren/mv_load.h"
#include "mavren/mv_system.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"

namespace {

constexpr uint32_t kFlag = MvVariant::kSystemFlag;

// The module's messages (catalogue "mv_res"), with the texts used when the catalogue lacks them.
enum : int16_t { kMsgLength = 4110, kMsgInvalidSelection = 4111, kMsgDirection = 4112 };

// The catalogue text counts only if the lookup succeeds and the text is not empty. A number
// without a built-in text gives an empty string.
MvString message(int16_t number) {
  const char* text = nullptr;
  if (mvl_msg("mv_res", number, &text) == 1 && text && *text) return MvString(text);
  switch (number) {
    case kMsgLength:
      return "Specify length: ";
    case kMsgInvalidSelection:
      return "\nInvalid selection!";
    case kMsgDirection:
      return "Specify direction: ";
    default:
      return MvString();
  }
}

// The running object snaps for the duration of an input: the override set unless it keeps them.
MvVariant osmodeValue(uint32_t osmode) {
  // An empty variant stands for "no override", so the caller can build its MvKorvSysVar in either
  // case.
  return osmode == kMvKeepOsmode ? MvVariant() : MvVariant(static_cast<int32_t>(osmode), kFlag);
}

bool finite(const MvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
bool finite(const MvVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Between world and user coordinates (points, or displacements with disp).
void trans(const double* in, int from, int to, bool disp, double* out) {
  // The two coordinate systems are passed as short codes, 0 for world and 1 for user. If the host
  // refuses the conversion, the input is copied unchanged, so out is filled either way.
  resbuf f{}, t{};
  f.restype = t.restype = RTSHORT;
  f.resval.i16 = static_cast<int16_t>(from);
  t.resval.i16 = static_cast<int16_t>(to);
  if (kvedTrans(in, &f, &t, disp ? 1 : 0, out) != RTNORM)
    for (int i = 0; i < 3; ++i) out[i] = in[i];
}
void toUser(const MvPoint& p, double* out) {
  const double in[3] = {p.x, p.y, p.z};
  trans(in, 0, 1, false, out);
}
MvPoint toWorld(const double* user) {
  double w[3];
  trans(user, 1, 0, false, w);
  return {w[0], w[1], w[2]};
}

// The status of a host input answer: 0 normal, 10 cancelled, 1 anything else.
int inputStatus(int rc) { return rc == RTNORM ? 0 : rc == RTCAN ? 10 : 1; }

// The layer table of the working database (open as asked), or null.
KvDbLayerTable* layerTable(KvDb::OpenMode mode) {
  // The caller must close the table it gets. A null result covers both a missing database and a
  // table that could not be opened in the mode asked for.
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLayerTable* table = nullptr;
  if (!db || db->getSymbolTable(table, mode) != Kv::eOk) return nullptr;
  return table;
}

// The linetype of that name in the working database, else CONTINUOUS.
KvDbObjectId linetypeOrContinuous(const char* name) {
  // A failed lookup resets the id, so that the null test at the end picks the continuous linetype.
  // Without a working database the result is a null id.
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbLinetypeTable* table = nullptr;
  KvDbObjectId id;
  if (db && db->getSymbolTable(table, KvDb::kForRead) == Kv::eOk) {
    if (table->getAt(name, id) != Kv::eOk) id = KvDbObjectId();
    table->close();
  }
  return id.isNull() && db ? db->continuousLinetype() : id;
}

// The checks createLayer and setLayerProperties make of their arguments.
bool layerArgsOk(const char* name, const MvColor& color, const char* linetype, int lineWeight) {
  // A layer is what "by layer" refers to, so it cannot itself take a by-layer colour or linetype.
  // A weight of -1 is refused in the same way, as are null or empty names.
  return name && *name && color.type() != MvColor::kByLayer && linetype && *linetype &&
         !MvString(linetype).equalsNoCase("BYLAYER") && lineWeight != -1;
}

// Expects arguments that have passed layerArgsOk and a record that may be written. The flags are
// bits: 1 off, 2 locked, 4 frozen, so 5 gives a layer that is off and frozen. getLayerProperties
// packs them the same way, and the two must stay in step.
void applyLayerProperties(KvDbLayerTableRecord* rec, const MvColor& color, const char* linetype, int lineWeight,
                          int flags) {
  // A layer has an index colour here: a true colour or by block takes the default colour.
  rec->setColorIndex(static_cast<int16_t>(color.type() >= 1 && color.type() <= 255 ? color.type() : 7));
  rec->setLinetypeObjectId(linetypeOrContinuous(linetype));
  rec->setLineWeight(static_cast<int16_t>(lineWeight));
  rec->setIsFrozen(flags & 0x4);
  rec->setIsLocked(flags & 0x2);
  rec->setIsOff(flags & 0x1);
}

// Whether a neutral entity may be handed out for the type flags.
bool accepted(const MvDbEntity* e, int flags) {
  // Block references are refused whatever the flags say. The types tested below need their own
  // flag, and a type that none of the tests names is accepted regardless of the flags.
  if (dynamic_cast<const MvDbBlockRef*>(e)) return false;
  if (dynamic_cast<const MvDbLine*>(e) || dynamic_cast<const MvDbXLine*>(e) || dynamic_cast<const MvDbRay*>(e))
    return flags & kMvPickLines;
  if (dynamic_cast<const MvDbCircle*>(e) || dynamic_cast<const MvDbArc*>(e)) return flags & kMvPickArcs;
  if (dynamic_cast<const MvDbEllipse*>(e) || dynamic_cast<const MvDbEllArc*>(e)) return flags & kMvPickEllipses;
  if (dynamic_cast<const MvDbText*>(e)) return flags & kMvPickTexts;
  if (dynamic_cast<const MvDbPolyline*>(e)) return flags & kMvPickPolylines;
  return true;
}

// A host entity by its name as a new neutral entity, or null.
MvDbEntity* neutralOf(const kds_name name) {
  // The host entity is open only while it is converted. The caller owns the new neutral entity,
  // which is null if the id, the opening or the conversion fails.
  KvDbObjectId id;
  if (kvdbGetObjectId(id, name) != Kv::eOk) return nullptr;
  KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
  return ent ? MvCast::from(ent.get()) : nullptr;
}

// A selection set freed when it goes.
struct ScopedSet {
  // Set held only when the host has really filled the name, because the destructor frees the set
  // on the strength of it alone.
  kds_name name = {0, 0};
  bool held = false;
  ~ScopedSet() {
    if (held) kvedSSFree(name);
  }
};

}  // namespace

// ------------------------------------------------------------------ documents

class MvKorvDocMgrReactor : public KvApDocManagerReactor {
 public:
  // Listens to the host's document manager for one adapter, which creates it, registers it and
  // deletes it. Notices do not go to that adapter directly: they are sent through the system
  // dispatcher as numbers 60 to 63.
  explicit MvKorvDocMgrReactor(MvKorvane* adapter) : m_adapter(adapter) {}
  bool hearsLockModes() const override { return false; }
  void documentCreated(KvApDocument* doc) override { tell(60, doc); }
  void documentToBeActivated(KvApDocument* doc) override { tell(61, doc); }
  void documentToBeDeactivated(KvApDocument* doc) override { tell(62, doc); }
  void documentToBeDestroyed(KvApDocument* doc) override { tell(63, doc); }

 private:
  // The document travels as a pointer under the key "KorvDoc", the key onReactor looks up. The map
  // lives only for this call, so a receiver must not keep its address.
  static void tell(int notice, KvApDocument* doc) {
    MvVariant map(MvVariant::kList, kFlag);
    map.appendEntry("KorvDoc", MvVariant::pointer(doc, kFlag));
    MvSystem::sysDisp(notice, &map);
  }
  [[maybe_unused]] MvKorvane* m_adapter;
};

// The first record is the template and has no document. It has to exist before the reactor is
// added, since documentCreated copies from the front record.
MvKorvane::MvKorvane() : m_reactor(new MvKorvDocMgrReactor(this)) {
  m_records.emplace_back();
  kvDocManagerPtr()->addReactor(m_reactor);
}

// The copy registers a reactor of its own, because each adapter removes and deletes its reactor
// when it goes. Sharing the globals would likewise have two destructors delete the same objects.
MvKorvane::MvKorvane(const MvKorvane& other) : MvCad(other), m_current(other.m_current), m_reactor(new MvKorvDocMgrReactor(this)) {
  // The copy owns copies of the globals.
  for (const DocGlobs& r : other.m_records) {
    DocGlobs& mine = m_records.emplace_back();
    mine.doc = r.doc;
    for (const auto& [name, g] : r.globals) mine.globals.setAt(name, g->copy());
  }
  kvDocManagerPtr()->addReactor(m_reactor);
}

// The reactor is taken off the host's list before it is deleted, so the host cannot call a dead
// object. The system's CAD pointer is cleared only if it names this adapter, which leaves another
// installed one alone.
MvKorvane::~MvKorvane() {
  kvDocManagerPtr()->removeReactor(m_reactor);
  delete m_reactor;
  for (DocGlobs& r : m_records)
    for (auto& [name, g] : r.globals) delete g;
  if (MvSystem::cad() == this) MvSystem::setCad(nullptr);
}

// The object deletes itself here, so it must have been made with new, and the caller must not use
// it after a result of 0. A null or different module name gives 1 and leaves it alive.
int MvKorvane::release(const char* module) {
  if (!module || !MvString(module).equalsNoCase("mv_korv")) return 1;
  delete this;
  return 0;
}

// Notice 62, the deactivation, changes nothing here: the current document stays until another is
// activated or it is destroyed. A missing entry gives a null document, which the three handlers
// ignore.
void MvKorvane::onReactor(int notice, MvVariant* data) {
  const MvVariant* entry = data ? data->at("KorvDoc") : nullptr;
  auto* doc = entry ? static_cast<KvApDocument*>(entry->asPointer()) : nullptr;
  switch (notice) {
    case 60:
      documentCreated(doc);
      break;
    case 61:
      documentToBeActivated(doc);
      break;
    case 63:
      documentToBeDestroyed(doc);
      break;
    default:
      break;
  }
}

// A null document would match the template record, so callers test for null first.
MvKorvane::DocGlobs* MvKorvane::recordOf(KvApDocument* doc) {
  for (DocGlobs& r : m_records)
    if (r.doc == doc) return &r;
  return nullptr;
}

// An entry whose copy comes back null is left out of the new record, so a later lookup under that
// name finds nothing.
void MvKorvane::copyTemplateInto(DocGlobs& record) const {
  for (const auto& [name, g] : m_records.front().globals)
    if (MvDwgGlobals* copy = g->copy()) record.globals.setAt(name, copy);
}

void MvKorvane::documentCreated(KvApDocument* doc) {
  // A document is known once: a second notice for it changes nothing.
  if (!doc || recordOf(doc)) return;
  DocGlobs& record = m_records.emplace_back();
  record.doc = doc;
  copyTemplateInto(record);
}

// A document that was open before the adapter existed has had no creation notice. Its record is
// made here on first activation, so that dwgGlobals can find one.
void MvKorvane::documentToBeActivated(KvApDocument* doc) {
  if (!doc) return;
  if (!recordOf(doc)) documentCreated(doc);
  m_current = doc;
}

// The search starts after the template, which must outlive all documents. The current document is
// cleared first, so dwgGlobals cannot look up a destroyed one.
void MvKorvane::documentToBeDestroyed(KvApDocument* doc) {
  if (!doc) return;
  if (m_current == doc) m_current = nullptr;
  for (auto it = std::next(m_records.begin()); it != m_records.end(); ++it)
    if (it->doc == doc) {
      for (auto& [name, g] : it->globals) delete g;
      m_records.erase(it);
      return;
    }
}

// The template record takes the object itself and thereby ownership of it; each document record
// gets its own copy. With two documents open there are three objects afterwards, each deleted with
// its record. Registering the same object again keeps the template's entry and renews the copies.
int MvKorvane::registerGlobals(MvDwgGlobals* globals) {
  if (!globals) return 3;
  if (!waitToWrite()) return 5;
  const MvString name = globals->name();
  for (DocGlobs& r : m_records) {
    MvDwgGlobals* entry = r.doc ? globals->copy() : globals;
    MvDwgGlobals* old = nullptr;
    // The object registered under the name before goes (unless it is this very object).
    if (r.globals.lookup(name, old) && old != entry) delete old;
    r.globals.setAt(name, entry);
  }
  return doneWriting(0);
}

// Deletes the template's object and the copy in each document, so pointers obtained earlier from
// dwgGlobals for this name become invalid. A name that is not registered still gives 0.
int MvKorvane::unregisterGlobals(const char* name) {
  if (!name) return 3;
  if (!waitToWrite()) return 5;
  for (DocGlobs& r : m_records) {
    MvDwgGlobals* g = nullptr;
    if (r.globals.lookup(MvString(name), g)) {
      r.globals.removeKey(MvString(name));
      delete g;
    }
  }
  return doneWriting(0);
}

// Looks only in the current document's record and never falls back to the template. The result is
// null without a current document or for an unknown name, and the record keeps ownership.
MvDwgGlobals* MvKorvane::dwgGlobals(const char* name) {
  if (!name || !waitToRead()) return nullptr;
  MvDwgGlobals* found = nullptr;
  if (m_current)
    if (DocGlobs* r = recordOf(m_current)) r->globals.lookup(MvString(name), found);
  doneReading();
  return found;
}

// ------------------------------------------------------------------ input

int MvKorvane::getDirection(MvVector& dir, const char* prompt, const MvPoint* base, const MvVector& defaultDir,
                            uint32_t osmode, int, MvString*, const char*) {
  // Arguments are checked before write access is asked for, so this return needs no doneWriting.
  // The inner block below ends the snap override before access is given back.
  if ((base && !finite(*base)) || !finite(defaultDir)) return 3;
  if (!waitToWrite()) return 5;
  int status = 1;
  {
    MvKorvSysVar snaps("osmode", osmodeValue(osmode));
    const MvString text = prompt && *prompt ? MvString(prompt) : message(kMsgDirection);
    double ubase[3];
    if (base) toUser(*base, ubase);
    kvedInitGet(1, nullptr);
    double angle = 0;
    // Measured from the user system's X axis whatever ANGBASE says: the answer is a direction.
    const int rc = kvedGetOrient(base ? ubase : nullptr, text.c_str(), &angle);
    if (rc == RTNONE) {
      dir = defaultDir;
      status = 0;
    } else if (rc == RTNORM) {
      // The angle lies in the user XY plane, so it is turned into a vector and converted as a
      // displacement, which the user origin must not shift. An angle of 90 degrees gives (0, 1, 0)
      // in user coordinates; in a user system turned 90 degrees about Z that is (-1, 0, 0) in the
      // world.
      const double u[3] = {std::cos(angle), std::sin(angle), 0};
      double w[3];
      trans(u, 1, 0, true, w);
      const double len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      // The vector is brought to length 1; a zero length would divide by zero, so the user vector
      // stands in for it.
      dir = len > 0 ? MvVector(w[0] / len, w[1] / len, w[2] / len) : MvVector(u[0], u[1], u[2]);
      status = 0;
    } else {
      status = inputStatus(rc);
    }
  }
  return doneWriting(status);
}

int MvKorvane::getLength(double& length, MvVector*, const char* prompt, const MvPoint* base,
                         const double* defaultLength, const MvVector*, uint32_t osmode, int, MvString*, const char*) {
  if ((base && !finite(*base)) || (defaultLength && !std::isfinite(*defaultLength))) return 3;
  if (!waitToWrite()) return 5;
  int status = 1;
  {
    MvKorvSysVar snaps("osmode", osmodeValue(osmode));
    MvString text = prompt && *prompt ? MvString(prompt) : message(kMsgLength);
    if (defaultLength) {
      MvString shown;
      // The default goes in before the last colon: "Specify length: " with 5 becomes "Specify
      // length <5>: ". A prompt without a colon, such as "Length", becomes "Length <5>: ". The %g
      // shows six significant digits, but an empty answer returns the default in full precision.
      const size_t colon = text.reverseFind(':');
      if (colon == MvString::npos) {
        text += shown.format(" <%g>: ", *defaultLength);
      } else {
        text = text.left(colon) + shown.format(" <%g>", *defaultLength) + text.mid(colon);
      }
      kvedInitGet(0, nullptr);
    } else {
      kvedInitGet(1, nullptr);
    }
    double ubase[3];
    if (base) toUser(*base, ubase);
    double d = 0;
    const int rc = kvedGetDist(base ? ubase : nullptr, text.c_str(), &d);
    if (rc == RTNONE && defaultLength) {
      length = *defaultLength;
      status = 0;
    } else if (rc == RTNORM) {
      length = d;
      status = 0;
    } else {
      // An empty answer without a default has no value to return and counts as an error, status 1.
      // The length is left as it was.
      status = inputStatus(rc == RTNONE ? RTERROR : rc);
    }
  }
  return doneWriting(status);
}

int MvKorvane::getPoint(MvPoint& point, const char* prompt, const MvPoint* base, uint32_t osmode, int, MvString*,
                        const char*) {
  if (base && !finite(*base)) return 3;
  if (!waitToWrite()) return 5;
  int status = 1;
  {
    MvKorvSysVar snaps("osmode", osmodeValue(osmode));
    double ubase[3];
    if (base) toUser(*base, ubase);
    // With a base point an empty answer is allowed and returns that base, already in world
    // coordinates. Without one it is an error.
    kvedInitGet(base ? 32 : 1, nullptr);
    double p[3];
    const int rc = kvedGetPoint(base ? ubase : nullptr, prompt ? prompt : "", p);
    if (rc == RTNONE && base) {
      point = *base;
      status = 0;
    } else if (rc == RTNORM) {
      point = toWorld(p);
      status = 0;
    } else {
      status = inputStatus(rc == RTNONE ? RTERROR : rc);
    }
  }
  return doneWriting(status);
}

// Asks until an acceptable entity is picked, the user cancels or a step fails. On 0 the caller
// owns the entity, a neutral copy in world coordinates. The pick point is written at each
// successful pick, so it may have changed even when the call fails.
int MvKorvane::pickEntity(const char* prompt, int typeFlags, MvDbEntity*& entity, MvPoint& pickPoint,
                          uint32_t pickMode) {
  if (!waitToWrite()) return 5;
  int status = 1;
  {
    MvKorvSysVar snaps("osmode", pickMode != 0 ? osmodeValue(pickMode) : MvVariant());
    const char* text = prompt ? prompt : "";
    for (bool done = false; !done;) {
      double upt[3] = {0, 0, 0};
      kds_name ent = {0, 0};
      double xform[4][4];
      resbuf* refs = nullptr;
      int rc = RTNORM;
      // With a pick mode the point is asked for first, under the snaps, and the selection is then
      // made at that point without a prompt. Otherwise the selection call itself prompts, and the
      // snaps stay as they are.
      if (pickMode != 0) {
        rc = kvedGetPoint(nullptr, text, upt);
        if (rc != RTNORM) {
          status = inputStatus(rc);
          break;
        }
        rc = kvedNEntSelP(nullptr, ent, upt, 1, xform, &refs);
      } else {
        rc = kvedNEntSelP(text, ent, upt, 0, xform, &refs);
      }
      KvRbChain heldRefs(refs);
      if (rc == RTCAN) {
        status = 10;
        break;
      }
      if (rc != RTNORM) continue;  // nothing there: asked again
      pickPoint = toWorld(upt);
      double rows[16];
      // The first three rows come from the host, and the last is set to 0, 0, 0, 1 to complete the
      // 4 by 4 matrix. It is needed for an entity inside a block, whose own coordinates are those
      // of the block.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) rows[4 * r + c] = r < 3 ? xform[r][c] : (c == 3 ? 1 : 0);
      MvMatrix toWorldMatrix(rows);

      std::unique_ptr<MvDbEntity> candidate(neutralOf(ent));
      // An entity that opens but has no neutral form goes on to the search below. One that cannot
      // be opened at all ends the call with status 1.
      if (!candidate) {
        KvDbObjectId id;
        if (kvdbGetObjectId(id, ent) != Kv::eOk || !KvDbObjectPointer<KvDbEntity>(id, KvDb::kForRead)) break;
      }
      // The entities under the point, taken in order once the picked one is refused.
      ScopedSet under;
      int32_t next = 0, count = 0;
      // Each turn drops the refused candidate and tries the next member of the set under the
      // point. A member that cannot be read or converted leaves the candidate null, so the loop
      // moves on. When the set is used up, the candidate is null and the user is asked again.
      while (!candidate || !accepted(candidate.get(), typeFlags)) {
        candidate.reset();
        // The block matrix belongs to the entity first picked. Members of the set are taken as
        // they lie in the drawing, so applying it to them would move them.
        toWorldMatrix = MvMatrix::kIdentity;
        if (!under.held) {
          // The set is made only once a candidate has been refused, and only once per pick. It is
          // freed at the end of each turn of the outer loop.
          under.held = kvedSSAtPoint(upt, nullptr, under.name) == RTNORM;
          if (under.held) kvedSSLength(under.name, &count);
        }
        if (!under.held || next >= count) break;
        kds_name member = {0, 0};
        if (kvedSSName(under.name, next++, member) == RTNORM) candidate.reset(neutralOf(member));
      }
      if (!candidate) {
        mvl_prompt(message(kMsgInvalidSelection).c_str());
        continue;
      }
      if (candidate->transformBy(toWorldMatrix) != 0) break;
      entity = candidate.release();
      status = 0;
      done = true;
    }
  }
  return doneWriting(status);
}

// ------------------------------------------------------------------ layers

int MvKorvane::createLayer(const char* name, const MvColor& color, const char* linetype, int lineWeight, int flags) {
  // A layer that already exists counts as success and keeps its properties; setLayerProperties is
  // the one that changes them. Write access is asked for before the arguments are checked, so 5
  // comes ahead of 3.
  if (!waitToWrite()) return 5;
  if (!layerArgsOk(name, color, linetype, lineWeight)) return doneWriting(3);
  KvDbLayerTable* table = layerTable(KvDb::kForWrite);
  if (!table) return doneWriting(1);
  int status = 0;
  if (!table->has(name)) {
    auto* rec = new KvDbLayerTableRecord();
    rec->setName(name);
    applyLayerProperties(rec, color, linetype, lineWeight, flags);
    // Once added, the record belongs to the table and is only closed. If the table refuses it, it
    // is still ours and must be deleted.
    if (table->add(rec) != Kv::eOk) {
      delete rec;
      status = 1;
    } else {
      rec->close();
    }
  }
  table->close();
  return doneWriting(status);
}

int MvKorvane::setLayerProperties(const char* name, const MvColor& color, const char* linetype, int lineWeight,
                                  int flags) {
  if (!waitToWrite()) return 5;
  if (!layerArgsOk(name, color, linetype, lineWeight)) return doneWriting(3);
  KvDbLayerTable* table = layerTable(KvDb::kForRead);
  KvDbLayerTableRecord* rec = nullptr;
  const bool found = table && table->getAt(name, rec, KvDb::kForWrite) == Kv::eOk;
  // The table is needed only to find the record, which stays open for writing after the table is
  // closed. A layer that is not found gives 1; none is created.
  if (table) table->close();
  if (!found) return doneWriting(1);
  applyLayerProperties(rec, color, linetype, lineWeight, flags);
  rec->close();
  return doneWriting(0);
}

int MvKorvane::currentLayer(MvString& name) {
  if (!waitToRead()) return 5;
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return doneReading(1);
  KvDbObjectPointer<KvDbLayerTableRecord> rec(db->clayer(), KvDb::kForRead);
  if (!rec) return doneReading(1);
  name = rec->getName();
  return doneReading(0);
}

int MvKorvane::getLayerProperties(const char* name, MvColor& color, MvString& linetype, int& lineWeight, int& flags) {
  if (!name || !*name) return 3;
  if (!waitToRead()) return 5;
  KvDbLayerTable* table = layerTable(KvDb::kForRead);
  KvDbLayerTableRecord* rec = nullptr;
  const bool found = table && table->getAt(name, rec, KvDb::kForRead) == Kv::eOk;
  if (table) table->close();
  if (!found) return doneReading(1);
  int status = 1;
  {
    // The linetype is opened before any result is written, so if it fails all four outputs keep
    // their values. The block closes it before the layer record is closed.
    KvDbObjectPointer<KvDbLinetypeTableRecord> lt(rec->linetypeObjectId(), KvDb::kForRead);
    if (lt) {
      color = mvCast(rec->color());
      linetype = lt->getName();
      lineWeight = rec->lineWeight();
      flags = (rec->isFrozen() ? 0x4 : 0) | (rec->isLocked() ? 0x2 : 0) | (rec->isOff() ? 0x1 : 0);
      status = 0;
    }
  }
  rec->close();
  return doneReading(status);
}

// False also stands for a missing name, no read access or a table that cannot be opened, so it
// does not prove that the layer is absent.
bool MvKorvane::isLayerDefined(const char* name) {
  if (!waitToRead()) return false;
  bool defined = false;
  if (name && *name)
    if (KvDbLayerTable* table = layerTable(KvDb::kForRead)) {
      defined = table->has(name);
      table->close();
    }
  doneReading();
  return defined;
}

int MvKorvane::setCurrentLayer(const char* name) {
  if (!name || !*name) return 3;
  if (!waitToWrite()) return 5;
  KvDbLayerTable* table = layerTable(KvDb::kForRead);
  KvDbObjectId id;
  const bool found = table && table->getAt(name, id) == Kv::eOk;
  if (table) table->close();
  if (!found) return doneWriting(1);
  // The database cannot be null here: a layer was found, and layerTable returns a table only from
  // a working database.
  return doneWriting(kvdbWorkingDatabase()->setClayer(id) == Kv::eOk ? 0 : 1);
}

int MvKorvane::findContourLayer(const MvPoint& point, MvString& layer, MvString passOver, double distance) {
  return mvKorvFindContourLayer(point, layer, passOver, distance);
}

// ------------------------------------------------------------------ other operations

double MvKorvane::basicScale() {
  MvString text;
  if (MvSystem::cfg("MVL@DRAWING@MVLPLOTSCALE", text) != 0) return 1.0;
  const std::string s = text.str();
  const size_t colon = s.find(':');
  if (colon == std::string::npos || s.find(':', colon + 1) != std::string::npos) return 1.0;
  char* end = nullptr;
  const std::string as = s.substr(0, colon), bs = s.substr(colon + 1);
  const double a = std::strtod(as.c_str(), &end);
  if (as.empty() || *end) return 1.0;
  const double b = std::strtod(bs.c_str(), &end);
  if (bs.empty() || *end || b == 0 || !std::isfinite(a / b)) return 1.0;
  return a / b;
}

// Uses the scale function only if its module is already loaded and never loads it. A missing
// loader, module or function gives 1, which is also the starting value passed to the function.
// ScaleGet must match the function's real signature, since the cast checks nothing.
double MvKorvane::drawingScaleAt(const MvPoint& point) {
  using ScaleGet = int32_t (*)(const double*, double*, int32_t*);
  Mv_Load_abstractMavrenModuleLoader* loader = mv_load_GetMWLObject();
  if (!loader || !loader->isModuleLoaded("KNVUTIL15")) return 1.0;
  void* address = nullptr;
  if (!loader->resolveFunction("KNVUTIL15", "knvutil_pmscget", &address) || !address) return 1.0;
  auto get = reinterpret_cast<ScaleGet>(address);
  const double p[3] = {point.x, point.y, point.z};
  double scale = 1.0;
  int32_t word = 0;
  get(p, &scale, &word);
  return scale;
}

int MvKorvane::makeSlide(const char* fileName, const char* message) {
  if (!fileName || !*fileName) return 3;
  if (!waitToWrite()) return 5;
  int status = 1;
  {
    // With FILEDIA at 0 the command takes the file name from its arguments instead of opening a
    // file dialog. The block ends this override before write access is given back.
    MvKorvSysVar filedia("filedia", MvVariant(static_cast<int32_t>(0), kFlag));
    if (message) MvSystem::error(message);
    status = kvedCommand(RTSTR, "_.MSLIDE", RTSTR, fileName, RTNONE) == RTNORM ? 0 : 1;
  }
  return doneWriting(status);
}

int MvKorvane::getCurrentUcs(MvCoSystem& ucs) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return 1;
  resbuf rb{};
  // TILEMODE is 1 in model space. If it cannot be read, or comes back as another type, the paper
  // space system is taken.
  const bool model = kvedGetVar("TILEMODE", &rb) == RTNORM && rb.restype == RTSHORT && rb.resval.i16 == 1;
  const KvDbUcsState s = db->spaceUcs(!model);
  const MvVector x(s.xAxis.x, s.xAxis.y, s.xAxis.z), y(s.yAxis.x, s.yAxis.y, s.yAxis.z);
  ucs = MvCoSystem(MvPoint(s.origin.x, s.origin.y, s.origin.z), x, y, x.cross(y));
  return 0;
}

int MvKorvane::getTextExtents(const MvDbText& text, MvArray<MvPoint>& points, KvDbDatabase* db) {
  if (!waitToWrite()) return 5;
  // The host entity is a temporary one, deleted on return. Multiline text gives its bounding
  // points directly, while single-line text is first converted to multiline text. Corners are
  // appended to points without clearing it, and nothing is added on failure.
  std::unique_ptr<KvDbEntity> host(MvCast::from(&text, db, 0));
  std::vector<KvGePoint3d> corners;
  int status = 1;
  if (auto* mtext = KvDbMText::cast(host.get())) {
    mtext->getBoundingPoints(corners);
    status = 0;
  } else if (auto* single = KvDbText::cast(host.get())) {
    KvDbMText converted;
    if (MvCast::textToMTextWorkaround(*single, converted, db) == 0) {
      converted.getBoundingPoints(corners);
      status = 0;
    }
  }
  for (const KvGePoint3d& p : corners) points.push_back(MvPoint(p.x, p.y, p.z));
  return doneWriting(status);
}

int MvKorvane::sysVar(const char* name, MvVariant& value) {
  if (!name) return 3;
  if (!waitToRead()) return 5;
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return doneReading(1);
  // Only real and short variables are passed on. Any other type gives 3 and leaves value
  // unchanged, and a string is still freed, because the host hands over its memory.
  int status = 0;
  if (rb.restype == RTREAL) {
    value = MvVariant(rb.resval.real, kFlag);
  } else if (rb.restype == RTSHORT) {
    value = MvVariant(rb.resval.i16, kFlag);
  } else {
    status = 3;
  }
  if (rb.restype == RTSTR) std::free(rb.resval.str);
  return doneReading(status);
}

// The format picks the host's unit code: fractional, stacked and diagonal all give 5, and a format
// not listed passes -1. The text is written only if the host succeeds.
int MvKorvane::realToString(MvString& text, double value, int format, int precision) {
  int unit = -1;
  switch (format) {
    case kMvRFormatScientific:
      unit = 1;
      break;
    case kMvRFormatDecimal:
    case kMvRFormatEngineering:
      unit = 2;
      break;
    case kMvRFormatArchitectural:
      unit = 4;
      break;
    case kMvRFormatFractional:
    case kMvRFormatFractionalStacked:
    case kMvRFormatFractionalDiagonal:
      unit = 5;
      break;
    default:
      break;
  }
  char buffer[256] = {};
  if (kvdbRToS(value, unit, precision, buffer) != RTNORM) return 1;
  text = buffer;
  return 0;
}

// No exception leaves this function: a constructor that throws gives null, which the caller must
// test for. The caller owns the adapter, and release deletes it.
MvKorvane* mvNewKorvane() {
  try {
    return new MvKorvane();
  } catch (...) {
    return nullptr;
  }
}

// ------------------------------------------------------------------ contour layer

namespace {

// The layer service's definition of a layer (through a point on it), or false.
bool definitionOfLayer(MvLayerService* svc, const char* layer, MvString& definition) {
  // The point serves only to carry the layer name to the service and is never added to the
  // drawing.
  MvDbPoint probe;
  return layer && probe.setLayer(layer) == 0 && svc->definitionOf(probe, definition) == 0;
}

// The layer of a class with the suffix of a definition.
bool layerOfClass(MvLayerService* svc, const char* layerClass, const char* definition, MvString& layer) {
  // The layer is written only when both steps succeed, so a caller can set a fallback beforehand
  // and ignore the result.
  MvString cls, name;
  if (svc->className(layerClass, cls) != 0 || svc->formName(definition, cls, name) != 0) return false;
  layer = name;
  return true;
}

}  // namespace

// Looks for a contour layer among the entities near the point, then falls back on the current
// layer, and last on a name formed for class "0". It takes no access of its own, but currentLayer
// does. A point or distance that is not finite, or a negative distance, gives 3.
int mvKorvFindContourLayer(const MvPoint& point, MvString& layer, MvString passOver, double distance) {
  if (!finite(point) || !std::isfinite(distance) || distance < 0) return 3;
  MvLayerService* svc = MvSystem::layer();
  MvString candidate, candidateDef;
  {
    // The box around the point, in the user system the host selects in.
    double u[3];
    toUser(point, u);
    // For a user point (10, 20, 0) and distance 2 the corners are (8, 18, -2) and (12, 22, 2). The
    // crossing mode also takes entities that only touch the box.
    const double lo[3] = {u[0] - distance, u[1] - distance, u[2] - distance};
    const double hi[3] = {u[0] + distance, u[1] + distance, u[2] + distance};
    ScopedSet set;
    set.held = kvedSSGet("_C", lo, hi, nullptr, set.name) == RTNORM;
    int32_t count = 0;
    if (set.held) kvedSSLength(set.name, &count);
    for (int32_t i = 0; i < count; ++i) {
      kds_name member = {0, 0};
      KvDbObjectId id;
      if (kvedSSName(set.name, i, member) != RTNORM || kvdbGetObjectId(id, member) != Kv::eOk) continue;
      MvString name;
      {
        // The entity is open only while its layer name is read, and is closed before the layer
        // service is asked.
        KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForRead);
        if (!ent) continue;
        name = ent->layer();
      }
      MvString def;
      if (!definitionOfLayer(svc, name, def)) continue;
      // Only the part of the definition before the first comma or bar is interpreted: "A,B|C" is
      // read as "A". Entities whose kind is neither 1 nor 4 are skipped.
      const size_t cut = def.str().find_first_of(",|");
      int kind = 0;
      if (svc->interpret(def.left(cut).c_str(), kind) != 0 || (kind != 1 && kind != 4)) continue;
      candidate = name;
      candidateDef = def;
      // The layer to pass over is only avoided, not excluded. The search stops at the first other
      // layer, but if none turns up the passed-over one is still the candidate and is returned.
      if (!candidate.equalsNoCase(passOver)) break;
    }
  }
  MvCad* cad = MvSystem::cad();
  MvString current;
  const bool haveCurrent = cad && cad->currentLayer(current) == 0;
  if (!candidate.isEmpty()) {
    MvString currentDef;
    // Set first as the fallback: if no class "3" layer can be formed from the candidate's
    // definition, the candidate itself is the answer.
    layer = candidate;
    // Drawing hidden edges: the contour's hidden layer.
    if (haveCurrent && definitionOfLayer(svc, current, currentDef) && currentDef.find("HID") != MvString::npos)
      layerOfClass(svc, "3", candidateDef, layer);
    return 0;
  }
  MvString currentClass;
  if (haveCurrent && svc->recognise(current, currentClass) == 0) {
    // A current layer of one of these five classes is returned as it is. Class names are compared
    // without regard to case, and a class the service cannot name is skipped.
    for (const char* edges : {"0", "1", "2", "3", "3A"}) {
      MvString cls;
      if (svc->className(edges, cls) == 0 && cls.equalsNoCase(currentClass)) {
        layer = current;
        return 0;
      }
    }
    // The current layer is of another class, so its definition is carried over to a layer of class
    // "0". If that fails, the last fallback below is tried.
    MvString currentDef;
    if (definitionOfLayer(svc, current, currentDef) && layerOfClass(svc, "0", currentDef, layer)) return 0;
  }
  MvString cls, name;
  // From here the result is the service's own status, and the layer is written only if both calls
  // return 0.
  int status = svc->className("0", cls);
  if (status == 0) status = svc->formName("", cls, name);
  if (status == 0) layer = name;
  return status;
}
