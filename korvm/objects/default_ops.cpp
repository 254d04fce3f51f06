/*
 * Gives plain entities their default edit, recall, copy and rescale, each a free function that
 * takes an object id and answers an error code. The edit tries the host's polyline command first
 * and its double-click editor second, and notes in the caller's flags word that the save level has
 * been closed. The recall picks a small command object by the entity's class; that object sets
 * host variables from the entity and then starts the drawing command. Entities are held open only
 * inside short scopes, so that no command, editor set-up or later reopening meets one that is
 * still open here.
 */
#include "korvm/objects/default_ops.h"

#include <cmath>
#include <memory>
#include <string>

#include "korvane/db/kvdb_entities.h"
#include "korvane/ed/kved.h"
#include "kvme/kn2d_struct_service.h"
#include "kvme/kvme_pm_service.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/blocks/copy_wrapper.h"
#include "korvm/hatch/scale_values.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/power_cache.h"
#include "korvm/objects/text_scaling.h"
#include "mavren/mvl_msg.h"
#include "siblings/dblclkedit/kvdb_double_click_edit.h"

namespace {

constexpr int kOk = 0;
constexpr int kNoOpen = 10;
constexpr int kNoEdit = 90;
constexpr int kNoRecall = 240;
constexpr int kErased = 250;

// The 2D-structure service when it is there and not in legacy mode.
KvKn2dStructApi* activeStructService() {
  // Both conditions end in one null, so the callers need a single pointer test, and they ask again
  // at each use instead of keeping the pointer.
  KvKn2dStructApi* api = mvl_getKn2dStructApi();
  return api && !api->isLegacyMode(true) ? api : nullptr;
}

bool isPolyline(const KvDbEntity* e) {
  return KvDb2dPolyline::cast(e) || KvDb3dPolyline::cast(e) || KvDbPolyline::cast(e);
}

// Holds an entity open for the length of a scope and closes it at the end, on early returns and
// exceptions too. A failed open leaves a null pointer, so get() has to be tested before use.
// Copying is barred because two holders would close the same entity twice.
class Entity {
 public:
  Entity(KvDbObjectId id, KvDb::OpenMode mode) {
    if (kvdbOpenKvDbEntity(m_e, id, mode) != Kv::eOk) m_e = nullptr;
  }
  ~Entity() { close(); }
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;
  KvDbEntity* get() const { return m_e; }
  // Clearing the pointer lets the destructor run after an explicit close without closing a second
  // time.
  void close() {
    if (m_e) m_e->close();
    m_e = nullptr;
  }

 private:
  KvDbEntity* m_e = nullptr;
};

// ---- recall -------------------------------------------------------------------------------

// Starts the command that draws another entity like the picked one. Subclasses set the host
// variables from the entity first.
class KvNvObjDefaultRecall {
 public:
  // Keeps the id and not the open entity: the entity is closed again by the time execute runs, and
  // a subclass that needs its data opens it anew.
  KvNvObjDefaultRecall(const char* command, KvDbObjectId entity) : m_command(command), m_entity(entity) {}
  virtual ~KvNvObjDefaultRecall() = default;
  virtual void execute(bool& done) {
    done = true;
    if (m_command.empty()) return;
    // The newline enters the command: "circle" goes out as "_circle" and a line end, and the user
    // answers the prompts that follow.
    const std::string text = "_" + m_command + "\n";
    // The layer module feeds the command line; without it the host's own string-to-execute
    // does, so that the recall is not silently lost.
    if (mvl_module_is_loaded("MVLLAY15")) {
      mvl_sendmessage(text.c_str());
    } else if (KvApDocManager* dm = kvDocManagerPtr()) {
      if (KvApDocument* doc = dm->curDocument()) done = dm->sendStringToExecute(doc, text.c_str());
    }
  }

 protected:
  std::string m_command;
  KvDbObjectId m_entity;
};

class KvNvObjDefaultRecallText : public KvNvObjDefaultRecall {
 public:
  using KvNvObjDefaultRecall::KvNvObjDefaultRecall;
  // Collects style and height in an inner scope and sets the database's current values after the
  // entity is closed. A height of -1 means that nothing was read; if the entity doesn't open, db
  // stays null, the drawing's settings remain as they are and the command starts all the same.
  void execute(bool& done) override {
    double height = -1;
    KvDbObjectId style;
    KvDbDatabase* db = nullptr;
    {
      Entity e(m_entity, KvDb::kForRead);
      if (KvDbText* t = KvDbText::cast(e.get())) {
        height = t->height();
        style = t->textStyle();
      } else if (KvDbMText* m = KvDbMText::cast(e.get())) {
        height = m->textHeight();
        style = m->textStyle();
      }
      if (e.get()) db = e.get()->database();
    }
    if (db && !style.isNull()) db->setTextstyle(style);
    if (db && height >= 0) db->setTextsize(height);
    KvNvObjDefaultRecall::execute(done);
  }
};

// The zeroed buffer has no successor, so the host gets exactly one value.
void setReal(const char* name, double value) {
  resbuf rb{};
  rb.restype = RTREAL;
  rb.resval.real = value;
  kvedSetVar(name, &rb);
}

class KvNvObjDefaultRecallCircle : public KvNvObjDefaultRecall {
 public:
  using KvNvObjDefaultRecall::KvNvObjDefaultRecall;
  // The radius starts at -1, which no circle has, so CIRCLERAD is changed only when the entity
  // opened as a circle.
  void execute(bool& done) override {
    double radius = -1;
    {
      Entity e(m_entity, KvDb::kForRead);
      if (KvDbCircle* c = KvDbCircle::cast(e.get())) radius = c->radius();
    }
    if (radius >= 0) setReal("CIRCLERAD", radius);
    KvNvObjDefaultRecall::execute(done);
  }
};

class KvNvObjDefaultRecallTrace : public KvNvObjDefaultRecall {
 public:
  using KvNvObjDefaultRecall::KvNvObjDefaultRecall;
  void execute(bool& done) override {
    bool trace = false;
    {
      // Only the class is checked while the entity is open; its list is read by name afterwards,
      // when it is closed.
      Entity e(m_entity, KvDb::kForRead);
      trace = KvDbTrace::cast(e.get()) != nullptr;
    }
    kds_name name = {0, 0};
    if (trace && kvdbGetKdsName(name, m_entity) == Kv::eOk) {
      double thickness = 0.0;
      KvRbChain list(kvdbEntGet(name));
      for (const resbuf* rb = list.get(); rb; rb = rb->next)
        if (rb->restype == 39) thickness = rb->resval.real;
      setReal("TRACEWID", thickness);
    }
    KvNvObjDefaultRecall::execute(done);
  }
};

class KvNvObjDefaultRecallBloRef : public KvNvObjDefaultRecall {
 public:
  using KvNvObjDefaultRecall::KvNvObjDefaultRecall;
  // A named block decides the command itself: an external reference gives "xref", any other
  // "insert", and INSNAME receives its name as the default of the prompt. For a block "DOOR" the
  // result is INSNAME = DOOR and "_insert". An anonymous block leaves the name empty, so INSNAME
  // is not touched and the command given by recallFor stays.
  void execute(bool& done) override {
    std::string name;
    {
      Entity e(m_entity, KvDb::kForRead);
      KvDbBlockReference* ref = KvDbBlockReference::cast(e.get());
      KvDbBlockTableRecord* btr = nullptr;
      if (ref && kvdbOpenObject(btr, ref->blockTableRecord(), KvDb::kForRead) == Kv::eOk && btr) {
        if (!btr->isAnonymous()) {
          m_command = btr->isFromExternalReference() ? "xref" : "insert";
          name = btr->getName();
        }
        // The table record has no holder of its own, so it is closed by hand; the name was copied
        // into the string before and outlives it.
        btr->close();
      }
    }
    if (!name.empty()) {
      resbuf rb{};
      rb.restype = RTSTR;
      rb.resval.str = name.data();
      kvedSetVar("INSNAME", &rb);
    }
    KvNvObjDefaultRecall::execute(done);
  }
};

// Adds nothing to the base: polylines are recalled without setting a host variable first.
class KvNvObjDefaultRecallPline : public KvNvObjDefaultRecall {
 public:
  using KvNvObjDefaultRecall::KvNvObjDefaultRecall;
};

// By the entity's own DXF name: kinds the host keeps without a class of their own (multilines)
// share a class but still name their kind.
bool dxfIs(const KvDbEntity* e, const char* dxf) {
  // A null entity or a missing name gives false; the comparison is exact, case included.
  const char* name = e ? e->dxfName() : nullptr;
  return name && std::string(name) == dxf;
}

// The recall of the entity's kind (first match of the table); null when nothing recalls it.
std::unique_ptr<KvNvObjDefaultRecall> recallFor(const KvDbEntity* e, KvDbObjectId id) {
  using R = std::unique_ptr<KvNvObjDefaultRecall>;
  if (KvDb2dPolyline::cast(e) || KvDbPolyline::cast(e)) return R(new KvNvObjDefaultRecallPline("pline", id));
  if (KvDb3dPolyline::cast(e)) return R(new KvNvObjDefaultRecall("3dpoly", id));
  if (KvDbArc::cast(e)) return R(new KvNvObjDefaultRecall("arc", id));
  // Has to stand before the KvDbText test further down: an attribute definition is a text as well,
  // and in the other order it would start "text" instead of "attdef". The same recall class serves
  // it, since style and height are read through the text class.
  if (KvDbAttributeDefinition::cast(e)) return R(new KvNvObjDefaultRecallText("attdef", id));
  if (KvDbCircle::cast(e)) return R(new KvNvObjDefaultRecallCircle("circle", id));
  if (KvDbDimension::cast(e)) return R(new KvNvObjDefaultRecall("dim", id));
  if (KvDbEllipse::cast(e)) return R(new KvNvObjDefaultRecall("ellipse", id));
  if (KvDbHatch::cast(e)) return R(new KvNvObjDefaultRecall("bhatch", id));
  if (KvDbBlockReference::cast(e)) return R(new KvNvObjDefaultRecallBloRef("insert", id));
  if (KvDbLeader::cast(e)) return R(new KvNvObjDefaultRecall("leader", id));
  if (KvDbLine::cast(e)) return R(new KvNvObjDefaultRecall("line", id));
  if (KvDbMText::cast(e)) return R(new KvNvObjDefaultRecallText("mtext", id));
  if (dxfIs(e, "MLINE")) return R(new KvNvObjDefaultRecall("mline", id));
  if (KvDbPoint::cast(e)) return R(new KvNvObjDefaultRecall("point", id));
  if (KvDbRay::cast(e)) return R(new KvNvObjDefaultRecall("ray", id));
  if (KvDbRegion::cast(e)) return R(new KvNvObjDefaultRecall("region", id));
  if (KvDbSpline::cast(e)) return R(new KvNvObjDefaultRecall("spline", id));
  if (KvDbText::cast(e)) return R(new KvNvObjDefaultRecallText("text", id));
  if (KvDbFcf::cast(e)) return R(new KvNvObjDefaultRecall("tolerance", id));
  if (KvDbTrace::cast(e)) return R(new KvNvObjDefaultRecallTrace("trace", id));
  if (KvDbXline::cast(e)) return R(new KvNvObjDefaultRecall("xline", id));
  return nullptr;
}

// The insertion point of a text as the scale service takes it: a multiline text's location,
// a text's position.
KvGePoint3d insertionOf(const KvDbEntity* e) {
  // The origin is merely a fallback: the rescale turns other kinds away before it asks for a
  // scale.
  if (const KvDbMText* m = KvDbMText::cast(e)) return m->location();
  if (const KvDbText* t = KvDbText::cast(e)) return t->position();
  return KvGePoint3d(0, 0, 0);
}

// Asks the scale service for the entity's scale; false when it answers none.
bool askScale(KvNvPMService* service, const KvDbEntity* e, double& out) {
  // When the service answers nothing, out keeps its old value. The rescale relies on this: a scale
  // that came in negative stays negative and is then caught by its sign tests.
  MvlPMScaleRequest request;
  request.point = insertionOf(e);
  request.ownerId = e->ownerId();
  if (!service->scaleRequest(request)) return false;
  out = request.factor2;
  return true;
}

}  // namespace

// Looked up at each use: the class goes with the host module that registered it, and a kept
// pointer would outlive an unload of that module.
KvRxClass* kvnvObjDoubleClickEditClass() { return kvrxClassByName(KV_DOUBLE_CLICK_EDIT_CLASS); }

// An entity that is no polyline answers 0 with handled false, which tells the caller to try the
// next kind of editing. The entity is closed at the end of the inner scope, before PEDIT needs it
// for its own changes.
int kvnvObjEditPolyline(int& flags, KvDbObjectId entity, bool& handled) {
  handled = false;
  {
    Entity e(entity, KvDb::kForRead);
    if (!e.get()) return kNoOpen;
    if (!isPolyline(e.get())) return kOk;
  }
  kds_name name = {0, 0};
  if (kvdbGetKdsName(name, entity) != Kv::eOk) return kNoEdit;
  // PEDIT goes on after the power command has ended: the command's level closes now.
  mvl_unsave(0);
  // The flag is the only sign to the caller that its save level is already closed; it is set
  // together with the call above and must stay paired with it.
  flags |= KVNV_OBJ_LEVEL_CLOSED;
  handled = true;
  if (KvKn2dStructApi* api = activeStructService()) api->editStart(false);
  KvNvSysVar echo("CMDECHO", 1);
  // Only the command and the entity are passed, with no option and no closing input, so PEDIT
  // stays at its prompt for the user.
  kvedCommand(RTSTR, "_.PEDIT", RTENAME, name, RTNONE);
  return kOk;
}

// Runs in a fixed order: polyline editing, the search for an editor, closing the save level,
// handing over the selection, and last the start of the editor. Whatever can end the edit without
// an editor is checked before the level is closed, so those returns leave the level and the flags
// as they were.
int kvnvObjDefaultEdit(int& flags, const KvGePoint3d& point, KvDbObjectId entity) {
  try {
    bool handled = false;
    // Three outcomes: an error code ends the edit, 0 with handled true means PEDIT has it, and 0
    // with handled false goes on to the double-click editor.
    if (int rc = kvnvObjEditPolyline(flags, entity, handled)) return rc;
    if (handled) return kOk;
    {
      Entity e(entity, KvDb::kForRead);
      if (!e.get()) return kNoOpen;
      KvRxClass* cls = kvnvObjDoubleClickEditClass();
      if (!cls) {
        // The class exists only once its module is loaded, so a first failed lookup loads the
        // module and asks again; a second failure answers 90.
        if (KvRxDynamicLinker* linker = kvrxDynamicLinker()) linker->loadModule(KV_DOUBLE_CLICK_EDIT_MODULE, false);
        cls = kvnvObjDoubleClickEditClass();
      }
      if (!cls) return kNoEdit;
      // Having no editor for this class of entity is no error: the user gets a message and the
      // answer is 0.
      if (!e.get()->queryX(cls)) {
        mvl_hl_msg("mvlobj", 54, nullptr);  // no editor: the user hears why nothing happens
        return kOk;
      }
    }
    mvl_unsave(0);
    flags |= KVNV_OBJ_LEVEL_CLOSED;
    if (kvnvPowerCacheCurrent()) {
      KvKn2dStructApi* api = activeStructService();
      // If the power cache kept a pick-first set, that whole set becomes the selection again;
      // otherwise a set is made from the one edited entity.
      kds_name kept = {0, 0};
      if (kvnvPowerCacheKeptPickFirst(kept)) {
        kds_name ent = {0, 0};
        KvDbObjectId id;
        // The walk over the set serves only the structure service, so without the service it ends
        // before the first member. Names that give no object id are passed over.
        for (int32_t i = 0; api && kvedSSName(kept, i, ent) == RTNORM; ++i)
          if (kvdbGetObjectId(id, ent) == Kv::eOk) api->activateEntity(id, true);
        // The set is given to the host as both grip and pick-first set before the cache lets go of
        // it; the other order would hand over a set already released.
        kvedSSSetFirst(kept, kept);
        kvnvPowerCacheReleasePickFirst();
      } else {
        if (api) api->activateEntity(entity, true);
        kds_name name = {0, 0}, ss = {0, 0};
        if (kvdbGetKdsName(name, entity) == Kv::eOk && mvl_ssadd(ss, name, RTENAME) == 1) {
          kvedSSSetFirst(ss, ss);
          mvl_ssfree(ss);
        }
      }
    }
    // Opened again because the earlier holder closed the entity before the selection work. Class
    // and editor are looked up afresh too; if either is gone by now the edit ends with 0.
    Entity e(entity, KvDb::kForRead);
    if (!e.get()) return kNoOpen;
    if (KvRxClass* cls = kvnvObjDoubleClickEditClass())
      if (KvRxObject* x = e.get()->queryX(cls)) {
        static_cast<KvDbDoubleClickEdit*>(x)->startEdit(e.get(), point);
        if (KvKn2dStructApi* api = activeStructService()) api->editStart(false);
      }
    return kOk;
  } catch (...) {
    return kNoEdit;
  }
}

// The entity is open only while its kind is found out. It is closed before execute, which opens it
// again by id to read its values and then starts a command.
int kvnvObjDefaultRecall(KvDbObjectId entity) {
  try {
    std::unique_ptr<KvNvObjDefaultRecall> recall;
    {
      Entity e(entity, KvDb::kForRead);
      if (!e.get()) return kNoOpen;
      recall = recallFor(e.get(), entity);
    }
    if (!recall) return kNoRecall;
    bool done = false;
    recall->execute(done);
    return kOk;
  } catch (...) {
    return kNoOpen;
  }
}

// Answers 0 in every case, also when the entity has no name, no set can be made or an exception is
// thrown.
int kvnvObjDefaultCopy(KvDbObjectId entity) {
  try {
    kds_name name = {0, 0}, ss = {0, 0};
    if (kvdbGetKdsName(name, entity) != Kv::eOk) return kOk;
    if (mvl_ssadd(ss, name, RTENAME) == 1) {
      MvlCopyRequest request;
      request.set[0] = ss[0];
      request.set[1] = ss[1];
      mvl_copy(&request);
      // Takes over the chain of the new entities so that it is freed at the end of the block.
      KvRbChain made(request.newEntities);  // the new entities are not looked at
      mvl_ssfree(ss);
    }
  } catch (...) {
  }
  return kOk;
}

// There are two ways to the new height. If the service knows a size factor of the text, the height
// is new scale times factor: scale 2.0 and factor 2.5 give 5.0, whatever the height was. Otherwise
// the text is scaled by new over old: scales 2.0 and 1.0 double it. The first way needs no old
// scale.
int kvnvObjDefaultRescale(KvDbObjectId entity, const KvNvObjRescaleData* scales) {
  try {
    // Tested before the open, since an erased entity would fail to open and be reported as 10
    // instead of 250.
    if (entity.isErased()) return kErased;
    {
      Entity e(entity, KvDb::kForRead);
      if (!e.get()) return kNoOpen;
      // Attributes count as texts by class but are left out here; they and all other kinds answer
      // 0 unchanged.
      const bool text = (KvDbText::cast(e.get()) && !KvDbAttribute::cast(e.get())) || KvDbMText::cast(e.get());
      if (!text) return kOk;
    }
    if (!scales) return kOk;
    double n = scales->newSymbolScale, o = scales->oldSymbolScale;
    // A new scale of zero means none was given, so nothing is done. An old scale of zero is let
    // through, because the first way doesn't use it.
    if (n == 0.0) return kOk;
    KvNvPMService* service = ptrKvNvPMService;
    if (!service) return kOk;
    double factor = 0.0;
    if (service->getScaleFactor(entity, factor) && factor > 0.0) {
      bool heightSet = false;
      {
        Entity e(entity, KvDb::kForWrite);
        if (e.get()) {
          // A value obtained here replaces n for the rest of the function, so if setting the
          // height fails the ratio below uses the resolved scale.
          if (n < 0.0) askScale(service, e.get(), n);
          if (n > 0.0) {
            if (KvDbMText* m = KvDbMText::cast(e.get())) heightSet = m->setTextHeight(n * factor) == Kv::eOk;
            else if (KvDbText* t = KvDbText::cast(e.get())) heightSet = t->setHeight(n * factor) == Kv::eOk;
          }
        }
      }
      if (heightSet) return kOk;
    }
    // With both scales still unknown there is no ratio to form.
    if (n < 0.0 && o < 0.0) return kOk;
    if (n < 0.0 || o < 0.0) {
      Entity e(entity, KvDb::kForRead);
      // Exactly one scale is negative here, and the answer goes into that one. If the service has
      // none it stays negative and the next test stops the scaling.
      if (e.get()) askScale(service, e.get(), n < 0.0 ? n : o);
    }
    // Both scales must be positive, which also rules out a division by zero for an old scale that
    // was not given. A ratio within 1e-10 of 1 counts as unchanged, so the text isn't touched for
    // rounding noise.
    if (n > 0.0 && o > 0.0 && std::fabs(n / o - 1.0) > 1e-10) {
      kds_name name = {0, 0};
      if (kvdbGetKdsName(name, entity) == Kv::eOk) mvl_obj_scale_text(name, n / o, nullptr);
    }
    return kOk;
  } catch (...) {
    return kNoOpen;
  }
}
