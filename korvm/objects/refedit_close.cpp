// KNREFCLOSE: closes an in-place reference edit with a dialog in which the edited block may get
// a new name (the other references keep the old contents under the old name, through an
// anonymous copy made before the check-in) and the edited reference a new base point.

#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_transactions.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/long_transactions.h"
#include "korvane/rx/host_names.h"
#include "korvane/ui/kvui_dialog.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/help.h"
#include "korvm/app/resource_scope.h"
#include "korvm/base/checked_format.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/message_map.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/refedit_strings.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/block_entities.h"
#include "korvm/input/message_boxes.h"
#include "korvm/objects/refedit.h"
#include "mavren/mvl_output.h"

namespace {

MvMsgMap s_closeMessages("MvlRefedit", "mvlblk");
MvMsgMapDefEntry s_moveXrefBase(158, "Move the base point of the external drawing as well?");

MvMsgMap s_dialogMessages("MvlRefeditDlg", "mvlblk");
MvMsgMapDefEntry s_badCoordinate(155, "The coordinate is not valid.");
MvMsgMapDefEntry s_badName(156, "The block name is not valid.");
MvMsgMapDefEntry s_nameExists(157, "A block named %s exists. Replace it?");

enum : int { kName = 890, kPick = 893, kX = 891, kY = 892, kZ = 865 };
enum : int { kMayRename = 0x1, kHasBase = 0x2, kAccepted = 0x4 };

std::string refEditName() {
  resbuf name{};
  if (kvedGetVar("REFEDITNAME", &name) != RTNORM || name.restype != RTSTR) return "";
  std::string out = name.resval.str ? name.resval.str : "";
  std::free(name.resval.str);
  return out;
}

void showError(const MvMsgMapEntry& e) { mvl_dclerror(nullptr, "%s", e.text() ? e.text() : ""); }

KvDbObjectId blockNamed(const char* name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectId id;
  if (!db || !name || !*name) return id;
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  if (!table || table->getAt(name, id) != Kv::eOk) return KvDbObjectId();
  return id;
}

// The entities of a block that are not erased.
std::vector<KvDbObjectId> liveEntities(const KvDbBlockTableRecord& block) {
  std::vector<KvDbObjectId> out;
  for (const KvDbObjectId& id : block.entityIds())
    if (!id.isErased()) out.push_back(id);
  return out;
}

// Whether a reference among the entities reaches the block, at any depth.
bool reaches(const std::vector<KvDbObjectId>& entities, KvDbObjectId wanted, std::set<KvDbObjectId>& seen) {
  for (const KvDbObjectId& id : entities) {
    KvDbObjectId inner;
    {
      KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
      if (!ref) continue;
      inner = ref->blockTableRecord();
    }
    if (inner == wanted) return true;
    if (!seen.insert(inner).second) continue;
    std::vector<KvDbObjectId> innerEntities;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> block(inner, KvDb::kForRead);
      if (block) innerEntities = liveEntities(*block.get());
    }
    if (reaches(innerEntities, wanted, seen)) return true;
  }
  return false;
}

// The entities the edited block holds before and after the check-in: its own and the work set.
std::vector<KvDbObjectId> editedContents(KvDbObjectId blockId) {
  std::vector<KvDbObjectId> out;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
    if (block) out = liveEntities(*block.get());
  }
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  if (KvDbLongTransaction* lt = doc ? kvapLongTransactionManager()->currentLongTransactionFor(doc) : nullptr)
    for (const KvDbObjectId& id : lt->workSet())
      if (!id.isErased()) out.push_back(id);
  return out;
}

// A coordinate edit: what it shows and the value behind it; the text is read back only when
// the user changed it, so that a rounded display does not move the point. A picked value
// counts as changed.
struct KnvNumEdit {
  CKvUiControl* control = nullptr;
  std::string shown;
  double value = 0;
  bool picked = false;

  void show(double v, bool fromPick) {
    value = v;
    picked = picked || fromPick;
    char text[64] = "";
    shown = kvdbRToS(v, -1, -1, text) == RTNORM ? text : "0.0";
    if (control) control->SetWindowText(shown.c_str());
  }
  // False when a changed text is no distance.
  bool read(double& out, bool& changed) const {
    std::string text;
    if (control) control->GetWindowText(text);
    const bool typed = text != shown;
    changed = typed || picked;
    out = value;
    return !typed || kvdbDisToF(text.c_str(), -1, &out) == RTNORM;
  }
};

class MvlRefeditDlg : public CKvUiDialog {
 public:
  MvlRefeditDlg(const std::string& oldName, const double base[3], int mode, KvDbObjectId editedBlock)
      : CKvUiDialog(182), m_name(oldName), m_oldName(oldName), m_mode(mode), m_editedBlock(editedBlock) {
    for (int i = 0; i < 3; ++i) m_point[i] = (mode & kHasBase) ? base[i] : 0.0;
    SetDialogName("Knv:RefClose");
    char file[kMvlHelpNameSize] = "";
    SetHelpFile(mvl_helpfile(file, sizeof file, "kn.hlp", 0, 0));
  }
  const std::string& name() const { return m_name; }
  const double* point() const { return m_point; }
  bool pointChanged() const { return m_changed; }

 protected:
  bool OnInitDialog() override {
    if (!hasControls({kName, kPick, kX, kY, kZ})) return false;
    setContextHelpIds({{kName, 0x10100}, {kPick, 0x10101}, {kX, 0x10102}, {kY, 0x10103}, {kZ, 0x10104}});
    GetDlgItem(kName)->SetWindowText(m_name.c_str());
    GetDlgItem(kName)->EnableWindow((m_mode & kMayRename) != 0);
    const int ids[3] = {kX, kY, kZ};
    for (int i = 0; i < 3; ++i) {
      m_edits[i].control = GetDlgItem(ids[i]);
      m_edits[i].show(m_point[i], false);
      m_edits[i].control->EnableWindow((m_mode & kHasBase) != 0);
    }
    GetDlgItem(kPick)->EnableWindow((m_mode & kHasBase) != 0);
    bind(kPick, kClicked, [this] { pick(); });
    bind(IDHELP, kClicked, [] { mvl_help("MvlRefeditDlg", nullptr); });
    return true;
  }

  void OnOK() override {
    double values[3];
    bool changed = false;
    if ((m_mode & kHasBase) && !readPoint(values, changed)) return;
    std::string name;
    GetDlgItem(kName)->GetWindowText(name);
    if (!kvhostNameEq(name.c_str(), "*U")) {
      if ((m_mode & kMayRename) && kvdbSNValid(name.c_str(), 0) != RTNORM) return refuseName(&s_badName);
      if (!kvhostNameEq(name.c_str(), m_oldName.c_str())) {
        const KvDbObjectId existing = blockNamed(name.c_str());
        if (!existing.isNull()) {
          // Its references would be switched to the edited block, which would then hold
          // itself.
          std::set<KvDbObjectId> seen{m_editedBlock};
          if (existing == m_editedBlock || reaches(editedContents(m_editedBlock), existing, seen))
            return refuseName(&s_badName);
          const std::string question = mvl_format_checked(s_nameExists.text(), {name.c_str()});
          if (mvl_dclyesno(nullptr, 0, "%s", question.c_str()) != 1) return refuseName(nullptr);
        }
      }
    }
    m_name = name;
    if (m_mode & kHasBase) {
      for (int i = 0; i < 3; ++i) m_point[i] = values[i];
      m_changed = changed;
    }
    m_mode |= kAccepted;
    EndDialog(IDOK);
  }

 private:
  // The three coordinates; an invalid one is shown, focused and refused.
  bool readPoint(double values[3], bool& anyChanged) {
    anyChanged = false;
    for (KnvNumEdit& e : m_edits) {
      bool changed = false;
      if (!e.read(values[&e - m_edits], changed)) {
        showError(s_badCoordinate);
        GotoDlgCtrl(e.control);
        return false;
      }
      anyChanged = anyChanged || changed;
    }
    return true;
  }
  void refuseName(const MvMsgMapEntry* message) {
    if (message) showError(*message);
    GotoDlgCtrl(GetDlgItem(kName));
  }
  // The pick button has asked its point while the dialog stood aside.
  void pick() {
    double values[3];
    bool changed = false;
    if (!readPoint(values, changed)) return;
    auto* button = control<CKvUiPickButton>(kPick);
    if (!button || !button->hasPoint()) return;
    for (int i = 0; i < 3; ++i) m_edits[i].show(button->point()[i], true);
  }

  std::string m_name, m_oldName;
  int m_mode;
  KvDbObjectId m_editedBlock;
  double m_point[3] = {0, 0, 0};
  bool m_changed = false;
  KnvNumEdit m_edits[3];
};

// What the close works on, from the document's long transaction and the kept reference path.
struct KnvBlkClose {
  virtual ~KnvBlkClose() = default;
  int type = -1;
  double tolerance = 1.0e-6;
  KvRbChain path;  // the references around the edited one, innermost first
  KvDbObjectId reference;
  KvDbObjectId block;
};

void makeCloseContext(KnvBlkClose& c) {
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  KvDbLongTransaction* lt = doc ? kvapLongTransactionManager()->currentLongTransactionFor(doc) : nullptr;
  if (!lt) return;
  c.type = lt->type();
  c.block = lt->originBlock();
  KvRbChain stack(knv_refedit_read_stack(kvdbWorkingDatabase()));
  std::vector<KvDbObjectId> outermostFirst;
  for (resbuf* rb = stack.get(); rb; rb = rb->next) {
    KvDbObjectId id;
    if (kvdbGetObjectId(id, rb->resval.name) != Kv::eOk) return;
    outermostFirst.insert(outermostFirst.begin(), id);
  }
  for (size_t i = 0; i < outermostFirst.size(); ++i) {
    KvDbObjectPointer<KvDbBlockReference> ref(outermostFirst[i], KvDb::kForRead);
    if (!ref) return;
    KvDbObjectPointer<KvDbBlockTableRecord> block(ref->blockTableRecord(), KvDb::kForRead);
    if (!block) return;
    if (block->isFromExternalReference()) {
      if (i != 0 || !kvhostNameEq(refEditName().c_str(), block->getName())) return;
      KvDbObjectPointer<KvDbBlockTableRecord> origin(c.block, KvDb::kForRead);
      if (!origin || !kvhostNameEq(origin->getName(), "*MODEL_SPACE")) return;
      c.block = block->objectId();
    }
    if (c.block != block->objectId()) continue;
    c.reference = outermostFirst[i];
    KvRbAppender out(c.path);
    for (size_t j = i; j-- > 0;) {
      kds_name name = {0, 0};
      resbuf* rb = kvdbGetKdsName(name, outermostFirst[j]) == Kv::eOk ? kvutBuildList(RTENAME, name, 0) : nullptr;
      if (!rb || !out.append(rb)) {
        c.reference = KvDbObjectId();
        c.path.reset();
        return;
      }
    }
    return;
  }
}

// An anonymous block holding copies of the block's entities; null on failure.
KvDbObjectId anonymousCopy(KvDbObjectId blockId) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  KvDbObjectPointer<KvDbBlockTableRecord> block(blockId, KvDb::kForRead);
  if (!db || !block) return KvDbObjectId();
  KvDbBlockTableRecord* copy = new (std::nothrow) KvDbBlockTableRecord;
  if (!copy) return KvDbObjectId();
  copy->setName("*U");
  KvDbObjectId copyId;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    if (!table || table->add(copyId, copy) != Kv::eOk) {
      delete copy;
      return KvDbObjectId();
    }
  }
  if (copy->origin().distanceTo(block->origin()) > KvGeContext::gTol.equalPoint()) copy->setOrigin(block->origin());
  copy->close();
  KvDbObjectIdArray ids;
  for (const KvDbObjectId& id : liveEntities(*block.get())) ids.append(id);
  KvDbIdMapping map;
  if (!ids.empty() && db->deepCloneObjects(ids, copyId, map) != Kv::eOk) return KvDbObjectId();
  return copyId;
}

bool switchReference(KvDbObjectId refId, KvDbObjectId blockId) {
  KvDbObjectPointer<KvDbBlockReference> ref(refId, KvDb::kForWrite);
  return ref && ref->setBlockTableRecord(blockId) == Kv::eOk;
}

// The edited reference shows the edited contents under the new name, the other references the
// old contents under the old name; an earlier block of the new name gives way. References are
// switched after the renames, since a reference takes the name its block has then.
bool rename(const KnvBlkClose& c, const std::vector<KvDbObjectId>& refs, KvDbObjectId copyId, const char* newName,
            const char* oldName) {
  std::vector<KvDbObjectId> replaced;
  const KvDbObjectId existing = blockNamed(newName);
  if (!existing.isNull() && existing != c.block) {
    KvDbObjectPointer<KvDbBlockTableRecord> other(existing, KvDb::kForWrite);
    if (!other) return false;
    replaced = other->blockReferenceIds();
    if (other->erase() != Kv::eOk) return false;
  }
  for (const auto& [id, name] : {std::pair{c.block, newName}, std::pair{copyId, oldName}}) {
    KvDbObjectPointer<KvDbBlockTableRecord> block(id, KvDb::kForWrite);
    if (!block || block->setName(name) != Kv::eOk) return false;
    block->setFlags(static_cast<int16_t>(block->flags() & ~1));
  }
  for (const KvDbObjectId& r : refs)
    if (!switchReference(r, r == c.reference ? c.block : copyId)) return false;
  for (const KvDbObjectId& r : replaced)
    if (!switchReference(r, c.block)) return false;
  return true;
}

// The block's contents move so that the edited reference, placed at the new point, shows them
// where they were; the attributes of the other references go along with their contents.
bool moveBasePoint(const KnvBlkClose& c, const KvGePoint3d& to) {
  KvDbObjectPointer<KvDbBlockReference> ref(c.reference, KvDb::kForWrite);
  if (!ref) return false;
  KvDbObjectPointer<KvDbLayerTableRecord> layer(ref->layerId(), KvDb::kForWrite);
  const bool unlocked = layer && layer->isLocked();
  if (unlocked) layer->setIsLocked(false);
  const KvGeMatrix3d t = ref->blockTransform();
  const KvGeMatrix3d adjust = t.inverse() * KvGeMatrix3d::translation(ref->position() - to) * t;
  KvDbObjectPointer<KvDbBlockTableRecord> block(c.block, KvDb::kForRead);
  bool ok = !!block;
  if (ok) {
    for (const KvDbObjectId& id : liveEntities(*block.get())) {
      KvDbObjectPointer<KvDbEntity> ent(id, KvDb::kForWrite);
      if (!ent || ent->transformBy(adjust) != Kv::eOk) ok = false;
    }
    ok = ok && ref->setPosition(to) == Kv::eOk;
    for (const KvDbObjectId& otherId : block->blockReferenceIds()) {
      if (otherId == c.reference) continue;
      KvDbObjectPointer<KvDbBlockReference> other(otherId, KvDb::kForRead);
      if (!other) continue;
      const KvGeMatrix3d ti = other->blockTransform();
      const KvGeMatrix3d carry = ti * adjust * ti.inverse();
      KvDbObjectIterator* it = other->attributeIterator();
      for (; it && !it->done(); it->step()) {
        KvDbObjectPointer<KvDbEntity> attribute(it->objectId(), KvDb::kForWrite);
        if (attribute) attribute->transformBy(carry);
      }
      delete it;
    }
  }
  if (unlocked) layer->setIsLocked(true);
  return ok;
}

// The drawing's insertion base ($INSBASE; the origin when it has none).
KvGePoint3d insertionBase(const KvDbDatabase* db) {
  const resbuf* rb = db->headerVar("$INSBASE");
  return rb && (rb->restype == 10 || rb->restype == RT3DPOINT)
             ? KvGePoint3d(rb->resval.point[0], rb->resval.point[1], rb->resval.point[2])
             : KvGePoint3d::kOrigin;
}

bool setInsertionBase(KvDbDatabase* db, const KvGePoint3d& p) {
  resbuf rb{};
  rb.restype = 10;
  rb.resval.point[0] = p.x, rb.resval.point[1] = p.y, rb.resval.point[2] = p.z;
  return db->setHeaderVar("$INSBASE", &rb) == Kv::eOk;
}

// The external drawing's base point moves with the reference, so that the reference, placed at
// the new point, shows its drawing where it was: the file is written with the new base and the
// reference's block read from it again. Nothing changes unless the file can be locked and is
// the drawing in memory.
bool moveXrefBasePoint(const KnvBlkClose& c, const KvGePoint3d& to) {
  KvDbXrefFileLock lock;
  if (lock.lockFile(c.block) != Kv::eOk || lock.consistencyCheck() != Kv::eOk) return false;
  KvDbDatabase* side = lock.database();
  if (!side) return false;
  {
    KvDbObjectPointer<KvDbBlockReference> ref(c.reference, KvDb::kForWrite);
    if (!ref) return false;
    const KvGePoint3d from = ref->position(), base = insertionBase(side);
    KvGeVector3d shift = to - from;
    shift.transformBy(ref->blockTransform().inverse());
    if (ref->setPosition(to) != Kv::eOk) return false;
    if (!setInsertionBase(side, base + shift) || lock.releaseFile(true) != Kv::eOk) {
      setInsertionBase(side, base);
      ref->setPosition(from);
      return false;
    }
  }
  return lock.lockFile(c.block) == Kv::eOk && lock.consistencyCheck() == Kv::eOk && lock.reloadFile() == Kv::eOk &&
         lock.releaseFile(false) == Kv::eOk;
}

void updateOtherReferences(const KnvBlkClose& c) {
  std::vector<KvDbObjectId> refs;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> block(c.block, KvDb::kForRead);
    if (!block) return;
    refs = block->blockReferenceIds();
  }
  for (const KvDbObjectId& r : refs) {
    kds_name name = {0, 0};
    if (r != c.reference && kvdbGetKdsName(name, r) == Kv::eOk) kvdbEntUpd(name);
  }
}

bool throughPath(const KnvBlkClose& c, double point[3], int16_t inverse) {
  if (!c.path) return true;
  mvl_blocktrans_req req{};
  for (int i = 0; i < 3; ++i) req.point[i] = point[i];
  req.path = c.path.get();
  req.inverse = inverse;
  if (mvl_blocktrans(&req) != 1) return false;
  for (int i = 0; i < 3; ++i) point[i] = req.point[i];
  return true;
}

bool convert(double point[3], int from, int to) {
  resbuf f{}, t{};
  f.restype = t.restype = RTSHORT;
  f.resval.i16 = static_cast<int16_t>(from);
  t.resval.i16 = static_cast<int16_t>(to);
  double out[3];
  if (kvedTrans(point, &f, &t, 0, out) != RTNORM) return false;
  for (int i = 0; i < 3; ++i) point[i] = out[i];
  return true;
}

void closeEdit(const KnvBlkClose& c) {
  const std::string oldName = refEditName();
  if (oldName.empty()) {
    MvString text;
    mvl_refedit_loadstr(text, 7);
    mvl_prompt(text.c_str());
    return;
  }
  double base[3] = {0, 0, 0};
  int mode = 0;
  if (!c.reference.isNull()) {
    {
      KvDbObjectPointer<KvDbBlockReference> ref(c.reference, KvDb::kForRead);
      if (!ref) return;
      const KvGePoint3d p = ref->position();
      base[0] = p.x, base[1] = p.y, base[2] = p.z;
    }
    if (!throughPath(c, base, 0) || !convert(base, 0, 1)) return;
    mode |= kHasBase;
    if (c.type == 0) mode |= kMayRename;
  }
  std::string newName;
  double point[3];
  bool moved = false;
  {
    KvNvResourceScope scope;
    MvlRefeditDlg dlg(oldName, base, mode, c.block);
    if (dlg.DoModal() != IDOK) return;
    newName = dlg.name();
    for (int i = 0; i < 3; ++i) point[i] = dlg.point()[i];
    moved = dlg.pointChanged();
  }
  const bool renamed = !kvhostNameEq(newName.c_str(), oldName.c_str());
  KvDbObjectId copyId;
  std::vector<KvDbObjectId> refs;
  if (renamed) {
    copyId = anonymousCopy(c.block);
    KvDbObjectPointer<KvDbBlockTableRecord> block(c.block, KvDb::kForRead);
    if (copyId.isNull() || !block) return;
    refs = block->blockReferenceIds();
  }
  const int closed = kvedCommand(RTSTR, "_.refclose", RTSTR, "_Save", RTNONE);
  if (closed != RTNORM || !refEditName().empty()) {
    // The check-in was refused (the edit stays open): the copy of the old contents goes.
    if (!copyId.isNull()) {
      KvDbObjectPointer<KvDbBlockTableRecord> copy(copyId, KvDb::kForWrite);
      if (copy) copy->erase();
    }
    return;
  }
  if (renamed) {
    MvString text;
    mvl_refedit_loadstr(text, 59);
    mvl_prompt(mvl_format_checked(text.c_str(), {newName.c_str()}).c_str());
    if (!rename(c, refs, copyId, newName.c_str(), oldName.c_str())) return;
  }
  const double dist = KvGePoint3d(point).distanceTo(KvGePoint3d(base));
  if (!moved || dist <= c.tolerance) return;
  if (!convert(point, 1, 0) || !throughPath(c, point, 1)) return;
  if (c.type == 1) {
    if (mvl_dcleasydialog(nullptr, "question", "%s", 2, 2, "#3", "#4", s_moveXrefBase.text()) != 1) return;
    if (!moveXrefBasePoint(c, KvGePoint3d(point))) return;
  } else if (c.type == 0) {
    if (!moveBasePoint(c, KvGePoint3d(point))) return;
  }
  updateOtherReferences(c);
}

// (c:knrefclose): the closing procedure.
int c_knrefclose() {
  KnvBlkClose context;
  try {
    makeCloseContext(context);
  } catch (...) {
    context.path.reset();
    context.reference = context.block = KvDbObjectId();
  }
  if (mvl_saveex(0, nullptr) != 1) return mvl_returnrserr();
  try {
    closeEdit(context);
  } catch (...) {
    // Ends quietly like any other failure of the close; the level is still popped.
  }
  mvl_unsave(0);
  return mvl_answer(mvl_retvoid());
}

const mvl_cmd_descriptor s_closeDescriptors[] = {
    {"c:knrefclose", MVL_CMD_LISPFUNC, c_knrefclose},
};

[[maybe_unused]] const bool s_closeAdded = mvl_cmd_add_statics(s_closeDescriptors);

}  // namespace
