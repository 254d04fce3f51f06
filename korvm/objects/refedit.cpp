// Reference editing in place: the reference path the user picked when REFEDIT started is kept in
// the drawing (the record "REFEDSTACK" of the dictionary "KNV_REFED") until the end of the
// check-in, out of every file a save or DXFOUT writes, and KNREFCOPY copies entities into the edit.
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_transactions.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/host_holders.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/refedit_strings.h"
#include "korvm/base/sysvar_holder.h"
#include "korvm/base/xref.h"
#include "korvm/input/selection_sets.h"
#include "korvm/objects/refedit.h"
#include "mavren/mvl_output.h"

namespace {

MvMsgMap s_messages("MvlRefedit", "mvlblk");
MvMsgMapDefEntry s_copyText(151, "Select objects to add to the reference being edited.");

const char kDictionary[] = "KNV_REFED";
const char kRecord[] = "REFEDSTACK";

}  // namespace

resbuf* knv_refedit_read_stack(KvDbDatabase* db) {
  if (!db) return nullptr;
  KvNvUtilDictionary dictionary(db, kDictionary);
  KvDbObjectId id;
  if (!dictionary.getAt(kRecord, id) || id.isNull()) return nullptr;
  KvDbObjectPointer<KvDbXrecord> record(id, KvDb::kForRead);
  return record ? record->rbChain() : nullptr;
}

namespace {

// Removes the dictionary "KNV_REFED" from the drawing, with what it holds.
void eraseRefedDictionary(KvDbDatabase* db) {
  if (!db) return;
  KvDbDictionary* named = nullptr;
  if (kvdbOpenObject(named, db->namedObjectsDictionaryId(), KvDb::kForWrite) != Kv::eOk) return;
  KvDbObjectId id;
  const bool removed = named->remove(kDictionary, id) == Kv::eOk;
  named->close();
  if (!removed) return;
  KvDbObject* dictionary = nullptr;
  if (kvdbOpenKvDbObject(dictionary, id, KvDb::kForWrite) != Kv::eOk) return;
  dictionary->erase();
  dictionary->close();
}

// Stores the chain of references (entity names) as the record of the drawing.
void storeStack(KvDbDatabase* db, resbuf* chain) {
  if (!chain || !db) return;
  for (resbuf* rb = chain; rb; rb = rb->next) rb->restype = 330;
  KvDbXrecord* record = new (std::nothrow) KvDbXrecord;
  if (!record) return;
  KvNvUtilDictionary dictionary(db, kDictionary);
  if (record->setFromRbChain(chain, db) != Kv::eOk || !dictionary.setAt(kRecord, record)) {
    delete record;
    return;
  }
  record->close();
}

// The record is kept out of every file a save (or DXFOUT) writes of the drawing and put back once
// the save has ended, written or not: an edit that outlives a save still knows the reference it edits.
// Neither step is a change of the drawing (no undo record, its change mark as it was).
class RecordOverSave {
 public:
  void take(KvDbDatabase* db) {
    if (!db) return;
    KvRbChain kept(knv_refedit_read_stack(db));
    quietly(db, [&] { eraseRefedDictionary(db); });
    if (kept) m_kept.emplace_back(db, std::move(kept));
  }
  void putBack(KvDbDatabase* db) {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
      if (it->first != db) continue;
      KvRbChain chain = std::move(it->second);
      m_kept.erase(it);
      quietly(db, [&] { storeStack(db, chain.get()); });
      return;
    }
  }

 private:
  template <class Change>
  static void quietly(KvDbDatabase* db, Change change) {
    const int changed = db->dbmod();
    {
      const MvlUndoRecordingOff unrecorded(db);
      change();
    }
    kvdbSetDbmod(db, changed);
  }
  std::vector<std::pair<KvDbDatabase*, KvRbChain>> m_kept;
};

bool refEditActive() {
  resbuf name{};
  if (kvedGetVar("REFEDITNAME", &name) != RTNORM || name.restype != RTSTR) return false;
  const bool active = name.resval.str && *name.resval.str;
  std::free(name.resval.str);
  return active;
}

// Captures the containers of the last nested pick of the command.
class KvNvRefeditInputContextReactor : public KvEdInputContextReactor {
 public:
  void endNentsel(int status, int64_t, const KvGeMatrix3d&, const std::vector<int64_t>& containers,
                  const char*) override {
    if (status != RTNORM || containers.empty()) return;
    KvRbChain path;
    KvRbAppender out(path);
    for (int64_t old : containers) {
      kds_name name = {0, 0};
      if (kvdbGetKdsName(name, KvDbObjectId::fromOldId(old)) != Kv::eOk) return;
      resbuf* rb = kvutBuildList(RTENAME, name, 0);
      if (!rb || !out.append(rb)) return;
    }
    m_path = std::move(path);
  }
  resbuf* path() const { return m_path.get(); }

 private:
  KvRbChain m_path;
};

class KvNvRefeditLongTransReactor : public KvApLongTransactionReactor {
 public:
  void endCheckIn(KvDbLongTransaction&) override { eraseRefedDictionary(kvdbWorkingDatabase()); }
  void abortLongTransaction(KvDbLongTransaction&) override { eraseRefedDictionary(kvdbWorkingDatabase()); }
};

KvNvRefeditInputContextReactor* g_inputReactor = nullptr;
KvNvRefeditLongTransReactor* g_longTransReactor = nullptr;

class KvNvRefeditEditorReactor final : public KvEditorReactor {
 public:
  int inputSlot = -1;
  int longTransSlot = -1;
  kds_name remembered = {0, 0};

  void commandWillStart(const char* name) override {
    // Every command of the session passes here: only names starting as the edit's go on.
    const char* stem = name && name[0] == '-' ? name + 1 : name;
    if (!stem || stem[0] != 'R' || stem[1] != 'E' || stem[2] != 'F') return;
    editCommandStarts(name);
  }
  void commandEnded(const char*) override {
    // Nothing kept: nothing to store or drop (the case of almost every command).
    if (!g_inputReactor && !g_longTransReactor && !remembered[0] && !remembered[1]) return;
    storeKept();
  }
  // The reference remembered for a REFEDIT that did not end goes too: kept, it would be stored
  // at the end of the next command (a REFCLOSE's, after its check-in removed the record).
  void commandCancelled(const char*) override { forget(); }
  void commandFailed(const char*) override { forget(); }
  void beginSave(KvDbDatabase* db, const char*) override { m_overSave.take(db); }
  void saveComplete(KvDbDatabase* db, const char*) override { m_overSave.putBack(db); }
  void abortSave(KvDbDatabase* db) override { m_overSave.putBack(db); }
  // DXFOUT writes a file of the drawing as a save does.
  void beginDxfOut(KvDbDatabase* db) override { m_overSave.take(db); }
  void dxfOutComplete(KvDbDatabase* db) override { m_overSave.putBack(db); }
  void abortDxfOut(KvDbDatabase* db) override { m_overSave.putBack(db); }

  // A command whose name starts as the edit's starts: the edit's own set their reactors up.
  [[gnu::noinline]] void editCommandStarts(const char* name) {
    const bool refedit = !std::strcmp(name, "REFEDIT") || !std::strcmp(name, "-REFEDIT");
    if (!refedit && std::strcmp(name, "REFCLOSE") != 0) return;
    MvDisp* disp = mvl_disp_get_c();
    KvApDocument* doc = kvedCurrentDocument();
    if (!disp || !doc) return;
    if (refedit) {
      rememberPreselected();
      dropReactors();
      g_inputReactor = new (std::nothrow) KvNvRefeditInputContextReactor;
      if (!g_inputReactor) return;
      doc->addInputContextReactor(g_inputReactor);
      disp->setDocValue(inputSlot, g_inputReactor, doc);
    } else {
      dropReactors();
      g_longTransReactor = new (std::nothrow) KvNvRefeditLongTransReactor;
      if (!g_longTransReactor) return;
      disp->addHostReactor(g_longTransReactor, "KvNvRefeditLongTransReactor", 3, 0.5);
      disp->setDocValue(longTransSlot, g_longTransReactor, doc);
    }
  }
  // A command ends with something kept: the reference edited goes on the stack.
  [[gnu::noinline]] void storeKept() {
    if (g_inputReactor && g_inputReactor->path()) {
      KvRbChain copy(mvl_copylist(g_inputReactor->path(), nullptr));
      storeStack(kvdbWorkingDatabase(), copy.get());
    } else if (remembered[0] || remembered[1]) {
      KvRbChain one(kvutBuildList(RTENAME, remembered, 0));
      storeStack(kvdbWorkingDatabase(), one.get());
    }
    remembered[0] = remembered[1] = 0;
    dropReactors();
  }

  void dropReactors() {
    MvDisp* disp = mvl_disp_get_c();
    KvApDocument* doc = kvedCurrentDocument();
    if (g_inputReactor) {
      if (doc) doc->removeInputContextReactor(g_inputReactor);
      delete g_inputReactor;
      g_inputReactor = nullptr;
      if (disp && doc) disp->setDocValue(inputSlot, nullptr, doc);
    }
    if (g_longTransReactor) {
      if (disp) disp->removeHostReactor(g_longTransReactor);
      delete g_longTransReactor;
      g_longTransReactor = nullptr;
      if (disp && doc) disp->setDocValue(longTransSlot, nullptr, doc);
    }
  }

 private:
  RecordOverSave m_overSave;
  void forget() {
    remembered[0] = remembered[1] = 0;
    dropReactors();
  }
  // A single block reference preselected for the edit.
  void rememberPreselected() {
    remembered[0] = remembered[1] = 0;
    kds_name ss = {0, 0};
    if (kvedSSGet("_I", nullptr, nullptr, nullptr, ss) != RTNORM) return;
    int32_t length = 0;
    kds_name entity = {0, 0};
    if (kvedSSLength(ss, &length) == RTNORM && length == 1 && kvedSSName(ss, 0, entity) == RTNORM) {
      KvDbObjectId id;
      if (kvdbGetObjectId(id, entity) == Kv::eOk) {
        KvDbObjectPointer<KvDbBlockReference> ref(id, KvDb::kForRead);
        if (ref) remembered[0] = entity[0], remembered[1] = entity[1];
      }
    }
    kvedSSFree(ss);
  }
};

KvNvRefeditEditorReactor* g_editorReactor = nullptr;

int32_t refeditComponent(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  if (event == kMvlModuleStart && !g_editorReactor) {
    g_editorReactor = new (std::nothrow) KvNvRefeditEditorReactor;
    if (!g_editorReactor) return 0;
    disp->addHostReactor(g_editorReactor, "KvNvRefeditEditorReactor", 3, 0.5);
    g_editorReactor->inputSlot = disp->addValueSlot(nullptr);
    g_editorReactor->longTransSlot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_editorReactor->inputSlot, reinterpret_cast<void**>(&g_inputReactor));
    disp->bindCurrentValue(g_editorReactor->longTransSlot, reinterpret_cast<void**>(&g_longTransReactor));
    return 1;
  }
  if (event == kMvlModuleUnload && g_editorReactor) {
    g_editorReactor->dropReactors();
    disp->unbindCurrentValue(g_editorReactor->inputSlot);
    disp->unbindCurrentValue(g_editorReactor->longTransSlot);
    disp->removeHostReactor(g_editorReactor);
    delete g_editorReactor;
    g_editorReactor = nullptr;
    return 1;
  }
  return 1;
}

MvlModuleCallback s_refeditComponent(refeditComponent);

// KNREFCOPY: entities copied into the reference being edited.
void knrefcopy() {
  if (mvl_saveex(0, nullptr) != 1) return;
  if (refEditActive()) {
    mvl_prompt("\n");
    mvl_prompt(s_copyText.text());
    kds_name ss = {0, 0};
    if (mvl_xrefadd(ss) == 1 && (ss[0] || ss[1])) {
      kds_name entity = {0, 0};
      for (int32_t i = 0; kvedSSName(ss, i, entity) == RTNORM; ++i) kvedRedraw(entity, 4);
      mvl_ssfree(ss);
    }
  } else {
    MvString text;
    mvl_refedit_loadstr(text, 7);
    mvl_prompt(text.c_str());
  }
  mvl_unsave(0);
}

const mvl_cmd_descriptor s_refeditDescriptors[] = {
    {"KNREFCOPY", 0, nullptr, knrefcopy},
};

[[maybe_unused]] const bool s_refeditAdded = mvl_cmd_add_statics(s_refeditDescriptors);

}  // namespace
