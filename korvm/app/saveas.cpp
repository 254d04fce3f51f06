// Save-as handling: the save-as reactor, the conversion of finite-element mesh inserts before a
// downgrade save, the downgrade-save commands, the Save As file-dialog callback and the
// drawing's modification state (knresetdbmod).
#include "korvm/app/saveas.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_save_format.h"
#include "korvane/ed/kved.h"
#include "korvane/rx/kvrx.h"
#include "korvm/app/app_object.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/message_map.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "kvme/kvme_services.h"
#include "mavren/mvl_output.h"
#include "win/kvwin_system.h"
#include "zor/zor_service.h"

namespace {

MvMsgMap s_messages(__FILE__, "mvlprese");
MvMsgMapDefEntry s_oldFormat(450,
                             "The drawing is saved in an older format. Objects of the product that the format "
                             "cannot hold are converted or left out.\nSave anyway?");
MvMsgMapDefEntry s_notSaved(452, "\nThe drawing was not saved.");

const char kCallbackName[] = "KorvmAppl";

// True when CMDACTIVE has bit 4 or bit 32 set: a value of 33 gives true, 3 gives false. A variable
// that cannot be read counts as no script.
bool scriptRunning() {
  resbuf rb{};
  return kvedGetVar("CMDACTIVE", &rb) == RTNORM && (rb.resval.i16 & (0x4 | 0x20)) != 0;
}

KvMeDoc* kvmeDocOf(KvDbDatabase* db) { return KvMeService::service()->documentOf(db); }

// ---------------------------------------------------------------------------------------------
// The save-as reactor

class KnvSaveasReactor : public KvEditorReactor {
 public:
  bool hearsCommands() const override { return false; }
  // Acts only for the database of the current document; saves of other databases pass by. The two
  // oldest formats get the message and the mark, the 2000 format gets the mesh conversion, and
  // other formats get nothing. Exceptions end here, so none reaches the host that sends the
  // notification.
  void beginSave(KvDbDatabase* db, const char* intendedName) override {
    try {
      KvApDocument* doc = kvDocManagerPtr()->curDocument();
      if (!doc || doc->database() != db) return;
      // The host's own temporary saves.
      std::string name = intendedName ? intendedName : "";
      // The length is tested first: with a shorter name the unsigned subtraction would wrap and
      // compare would throw.
      if (name.size() >= 3 && name.compare(name.size() - 3, 3, "sv$") == 0) return;
      int code = doc->formatForSave();
      if (code == KvDb::kOldestFormat || code == KvDb::kOlderFormat) {
        // While a script runs no box is shown and the mark follows directly.
        if (!scriptRunning()) {
          const char* text = s_oldFormat.displayText();
          if (MessageBoxA(nullptr, text ? text : "", "KorvM", MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) return;
        }
        if (auto mark = mvl_neighbour_services().objMarkSaveas) mark();
      } else if (code == KvDb::k2000Format) {
        KvMeDoc* mine = kvmeDocOf(db);
        // A plain save in the 2000 format leaves the inserts alone; only a save that the document
        // reports as a downgrade converts them.
        if (mine && mine->isDowngradeSave()) mvl_saveas_convert_meshes(db);
      }
    } catch (...) {
    }
  }

 private:
  [[maybe_unused]] uint8_t m_flags = 0;  // kept as the reactor always had it; nothing reads it yet
};

// ---------------------------------------------------------------------------------------------
// Finite-element mesh inserts

// The mesh application's name, not registered; empty when it cannot be built.
std::string meshApplication() {
  char app[64] = "";
  return mvl_xdata_appidname("MVFFEM", "13", 0, app) ? std::string(app) : std::string();
}

// The n-th data item (from 1) after the application name of an extended-data chain.
resbuf* dataItem(resbuf* chain, int n) {
  // The result points into the chain and must not outlive it. For a chain 1001, 1005, 1000, n = 1
  // gives the 1005 item, n = 2 the 1000 item and n = 3 null. A chain that does not start with 1001
  // gives null too.
  resbuf* rb = chain && chain->restype == 1001 ? chain->next : nullptr;
  for (int i = 1; rb && i < n; ++i) rb = rb->next;
  return rb;
}

// Transforms the entity (open for write) and gives its mesh data the reference's handle; 0 when
// the new data cannot be made.
int rewriteMeshHandle(KvDbEntity* ent, const KvGeMatrix3d& m, const std::string& handle) {
  std::string app = meshApplication();
  if (app.empty()) return 1;
  // The transformation comes before the look at the mesh data, so that entities without such data
  // are moved as well; for them the result is still 1.
  ent->transformBy(m);
  KvRbChain xdata(ent->xData(app.c_str()));
  if (!xdata) return 1;
  // In a copied entity the handle is the second data item, while in the reference that is
  // converted it is the first.
  resbuf* second = dataItem(xdata.get(), 2);
  int result = 1;
  if (second && second->restype == 1005 && second->resval.str && handle != second->resval.str) {
    // The old string is released with free and the new one becomes part of the chain, so it comes
    // from malloc, with room for the terminating null. It is made before the old one goes, so a
    // failure leaves the chain intact.
    char* text = static_cast<char*>(std::malloc(handle.size() + 1));
    if (!text) {
      result = 0;
    } else {
      std::memcpy(text, handle.c_str(), handle.size() + 1);
      std::free(second->resval.str);
      second->resval.str = text;
      ent->setXData(xdata.get());
    }
  }
  return result;
}

// Erases what was made for one reference, on locked layers too: it is the conversion's own.
void eraseAll(KvDbDatabase* db, const std::vector<KvDbObjectId>& ids) {
  // The database's setting is remembered and put back at the end, so that the override holds for
  // this erasing only.
  bool override = db->lockedLayerOverride();
  db->setLockedLayerOverride(true);
  for (const KvDbObjectId& id : ids) {
    KvDbObject* obj = nullptr;
    // Objects already erased are opened too, so that one that went with an earlier erase is simply
    // closed again. One that cannot be opened is passed over and the rest still go.
    if (kvdbOpenKvDbObject(obj, id, KvDb::kForWrite, true) != Kv::eOk) continue;
    if (!obj->isErased()) obj->erase(true);
    obj->close();
  }
  db->setLockedLayerOverride(override);
}

// One reference: its block's entities copied into the space, transformed as the reference places
// them; the reference goes. False when the conversion ends here (what it made is gone again).
bool convertReference(KvDbDatabase* db, KvDbBlockReference* ref, KvDbObjectId space, const std::string& handle) {
  KvDbObjectId btrId = ref->blockTableRecord();
  KvGeMatrix3d xform = ref->blockTransform();
  KvDbBlockTableRecord* btr = nullptr;
  if (kvdbOpenObject(btr, btrId, KvDb::kForRead) != Kv::eOk) return false;
  KvDbObjectIdArray ids;
  for (const KvDbObjectId& id : btr->entityIds())
    if (id.isResident() && !id.isErased()) ids.append(id);
  // From here on only the ids are needed, so the definition is not held open while its entities
  // are cloned.
  btr->close();
  // An empty block has nothing to copy; erasing the reference is then the whole conversion.
  if (ids.empty()) return ref->erase(true) == Kv::eOk;
  // The copies are transformed, never the block definition that other references share.
  KvDbIdMapping map;
  if (db->deepCloneObjects(ids, space, map) != Kv::eOk) return false;
  // Takes every cloned object, including those that came along with the entities asked for, so
  // that a failure at the third copy can take back all of them. The loop below changes the primary
  // pairs only.
  std::vector<KvDbObjectId> made;
  for (const KvDbIdPair& p : map.pairs())
    if (p.isCloned()) made.push_back(p.value());
  for (const KvDbIdPair& p : map.pairs()) {
    if (!p.isPrimary()) continue;
    KvDbEntity* copy = nullptr;
    bool ok = kvdbOpenObject(copy, p.value(), KvDb::kForWrite) == Kv::eOk;
    if (ok) {
      ok = rewriteMeshHandle(copy, xform, handle) != 0;
      // Closed before the result is looked at, because eraseAll opens the same object for writing.
      copy->close();
    }
    if (!ok) {
      eraseAll(db, made);
      return false;
    }
  }
  // The reference goes last: until each copy is finished, a failure can still leave the drawing
  // with the reference and without copies.
  if (ref->erase(true) != Kv::eOk) {
    eraseAll(db, made);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Downgrade-save commands

// Sets the downgrade version, asks for the file name and saves with the save operation; a
// cancelled name leaves the version as it was, a failed save is said and leaves the modification
// flag alone.
void downgradeSave(const char* commandName, int version, bool in2000Format) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return;
  KvMeDoc* doc = kvmeDocOf(db);
  int before = doc ? doc->downgradeSaveVer() : 0;
  // Set before the save, because the reactor's beginSave asks the document whether this is a
  // downgrade save when it decides on the mesh conversion. A database without a document is saved
  // without a version.
  if (doc) doc->setDowngradeSaveVer(version);
  ZO_Command command(commandName, ZO_USE_PICKFIRST);
  ZO_File file("File Name", "", ZO_File::kDrawing);
  command.addField(&file);
  if (command.run() != RTNORM) {
    if (doc) doc->setDowngradeSaveVer(before);
    return;
  }
  Kv::ErrorStatus es = in2000Format ? kvdbSaveAs2000(db, file.fileName()) : db->saveAs(file.fileName());
  if (es != Kv::eOk) {
    if (doc) doc->setDowngradeSaveVer(before);
    const char* text = s_notSaved.displayText();
    mvl_prompt(text ? text : "");
    return;
  }
  // Reached only after a successful save. The drawing then counts as unmodified, and the document
  // keeps the new downgrade version.
  kvdbSetDbmod(db, 0);
}

// Version 2 is the one that goes through the 2000-format save; 3 and 4 use the database's own
// saveAs.
void knsaveaskorvm6() { downgradeSave("KNSAVEASKORVM6", 2, true); }
void knsaveaskorv() { downgradeSave("KNSAVEASKORV", 3, false); }
void knsaveaskorvm2004() { downgradeSave("KNSAVEASKORVM2004", 4, false); }

// ---------------------------------------------------------------------------------------------
// The Save As file-dialog callback

// A resource text with every placeholder replaced.
std::string resourceText(uint32_t id, const char* placeholder, const char* value) {
  std::string text = mvl_res_text(id);
  const std::string p = placeholder;
  // The search goes on behind the inserted value, so a value that contains the placeholder cannot
  // loop forever. With "%PRODUCT% (%PRODUCT%)" and "Kinetra" the first hit is at 0, the next
  // search starts at 7 and finds the second at 9.
  for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + std::strlen(value)))
    text.replace(at, p.size(), value);
  return text;
}

// The description list of the dialog, with or without the drawing-standards entry; built once.
const std::string& descriptions(bool withStandards) {
  static std::string lists[2];
  static bool built[2] = {false, false};
  // Each form has its own cache slot. The order of the entries is a contract: it must agree with
  // the extension list in mvl_saveas_file_dialog and with kDialogEntries, nine entries without the
  // standards one and ten with it.
  int i = withStandards ? 1 : 0;
  if (!built[i]) {
    const std::string release = mvl_res_text(152);
    std::vector<std::string> entries = {
        mvl_res_fill(resourceText(33260, "%PRODUCT%", "Kinetra"), "2004 QV"),
        mvl_res_fill(resourceText(33260, "%PRODUCT%", "Korvane"), release),
        mvl_res_fill(resourceText(33260, "%PRODUCT%", "Kinetra"), release),
        mvl_res_fill(resourceText(33260, "%PRODUCT%", "Kinetra"), "6"),
        resourceText(33262, "%KORVANE%", "Korvane"),
    };
    if (withStandards) entries.push_back(resourceText(33314, "%PRODUCT%", "Korvane"));
    entries.push_back(resourceText(33261, "%PRODUCT%", "Kinetra"));
    entries.push_back(mvl_res_fill(resourceText(4710, "%PRODUCT%", "Korvane"), release));
    entries.push_back(resourceText(4711, "%KORVANE%", "Korvane"));
    entries.push_back(resourceText(4714, "%KORVANE%", "Korvane"));
    std::string joined;
    for (size_t k = 0; k < entries.size(); ++k) joined += (k ? "|" : "") + entries[k];
    lists[i] = joined;
    // Set only after the list is stored, so an exception on the way leaves the slot to be built
    // again at the next call.
    built[i] = true;
  }
  return lists[i];
}

// Entry (of the full table) to the downgrade version it sets (-1: unchanged) and the index the
// host gets back, with and without the standards entry (-1: none).
struct DialogEntry {
  int version;
  int indexWith;
  int indexWithout;
};
// Entries 0 to 2 share host index 0 and entries 3 and 4 share host index 1; the version tells them
// apart. Entry 3 sets version 2 and returns 1. Entry 5 is the standards one and has no index
// without it. Entry 9 returns 6 with standards and 5 without.
const DialogEntry kDialogEntries[10] = {
    {0, 0, 0}, {3, 0, 0}, {4, 0, 0}, {2, 1, 1}, {3, 1, 1}, {-1, 2, -1}, {-1, 3, 2}, {3, 4, 3}, {3, 5, 4}, {3, 6, 5},
};

// The host's index to the entry the dialog shows selected at first.
int entryOfHostIndex(int c, int last) {
  // Reverses the table. Since several entries share host indexes 0 and 1, the version chosen last
  // decides: index 1 with version 3 gives entry 4, with version 2 entry 3. From 2 on the shift is
  // fixed, so 2 becomes 5. The result is a position in the list as shown, with or without
  // standards.
  if (c == 0) return last == 3 ? 1 : last == 4 ? 2 : c;
  if (c == 1) return last == 2 ? 3 : last == 3 ? 4 : c;
  if (c > 1) return c + 3;
  return c;
}

void registerCallback() {
  if (s_pServices) s_pServices->registerSelectFileCallback(kCallbackName, &mvl_saveas_file_dialog, false, true);
}

// ---------------------------------------------------------------------------------------------
// knresetdbmod

int knresetdbmod() {
  auto* app = static_cast<KvNvKorvMApp*>(mvl_app_get());
  const resbuf* arg = mvl_getargs();
  // With T the captured state is written, or 0 when none was captured. Without T a captured state
  // is written and otherwise nothing changes. A captured 5 gives 5 either way.
  if (arg && arg->restype == RTT) kvdbSetDbmod(nullptr, app->dbmodCaptured ? app->dbmod : 0);
  else if (app->dbmodCaptured) kvdbSetDbmod(nullptr, app->dbmod);
  app->dbmod = 0;
  // The captured state is used up by one call, so a second call without T leaves the flag alone.
  app->dbmodCaptured = false;
  mvl_retvoid();
  return 0;
}

const mvl_cmd_descriptor kEntries[] = {
    {"KNSAVEASKORVM6", 0, nullptr, &knsaveaskorvm6},
    {"KNSAVEASKORV", 0, nullptr, &knsaveaskorv},
    {"KNSAVEASKORVM2004", 0, nullptr, &knsaveaskorvm2004},
    {"knresetdbmod", MVL_CMD_LISPFUNC, &knresetdbmod},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kEntries);

}  // namespace

// The caller owns the reactor and hands the pointer back to mvl_saveas_reactor_destroy. Without an
// editor it is still made, but hears nothing.
void* mvl_saveas_reactor_create() {
  auto* reactor = new KnvSaveasReactor;
  KvRxDictionary* registry = kvrxSysRegistry();
  if (auto* editor = registry ? KvEditor::cast(registry->at("KvEditor")) : nullptr) editor->addReactor(reactor);
  return reactor;
}

void mvl_saveas_reactor_destroy(void* reactor) {
  auto* r = static_cast<KnvSaveasReactor*>(reactor);
  if (!r) return;
  KvRxDictionary* registry = kvrxSysRegistry();
  // Taken off the editor before the delete, since the editor would otherwise go on calling a freed
  // object.
  if (auto* editor = registry ? KvEditor::cast(registry->at("KvEditor")) : nullptr) editor->removeReactor(r);
  delete r;
}

void mvl_saveas_register_file_dialog() {
  if (!KvMeModule::isRTVFennickRunning()) registerCallback();
}

void mvl_saveas_unregister_file_dialog() {
  if (s_pServices) s_pServices->registerSelectFileCallback(kCallbackName, nullptr, true, false);
}

void mvl_saveas_convert_meshes(KvDbDatabase* db) {
  try {
    if (!db) return;
    KvDbBlockTable* table = nullptr;
    if (db->getSymbolTable(table, KvDb::kForRead) != Kv::eOk) return;
    KvDbObjectId space;
    Kv::ErrorStatus es = table->getAt(knvutil_pmspace(0) == 2 ? KVDB_PAPER_SPACE : KVDB_MODEL_SPACE, space);
    // Closed before the status is tested, so that a failed lookup does not leave the table open.
    table->close();
    if (es != Kv::eOk) return;
    std::string app = meshApplication();
    if (app.empty()) return;
    KvRbChain filter(kvutBuildList(RTDXF0, "INSERT", -3, 1001, app.c_str(), RTNONE));
    if (!filter) return;
    MvlSsgetRequest request;
    request.mode = "_X";
    request.filter = filter.get();
    int st = mvl_ssget(&request);
    // The request holds only a plain pointer to the filter, so the chain has to live until the
    // selection is made.
    filter.reset();
    if (st != RTNORM) return;
    int32_t count = 0;
    kvedSSLength(request.result, &count);
    for (int32_t i = 0; i < count; ++i) {
      kds_name name = {0, 0};
      KvDbObjectId id;
      KvDbEntity* ent = nullptr;
      // An entity that cannot be found or opened for writing ends the conversion. It leaves the
      // loop and not the function, so that the selection set is still freed below.
      if (kvedSSName(request.result, i, name) != RTNORM || kvdbGetObjectId(id, name) != Kv::eOk ||
          kvdbOpenObject(ent, id, KvDb::kForWrite) != Kv::eOk)
        break;
      bool goOn = true;
      if (auto* ref = KvDbBlockReference::cast(ent)) {
        KvRbChain xdata(ref->xData(app.c_str()));
        resbuf* first = dataItem(xdata.get(), 1);
        resbuf* second = dataItem(xdata.get(), 2);
        // The filter only proves that data of the application is there; this test picks the
        // inserts whose data is a handle followed by the mesh mark. Others are closed unchanged.
        if (first && first->restype == 1005 && first->resval.str && second && second->restype == 1000 &&
            second->resval.str && std::strcmp(second->resval.str, "MVFFEM_MESH") == 0)
          goOn = convertReference(db, ref, space, first->resval.str);
      }
      // Needed after a conversion too: convertReference erases the reference through this open
      // pointer but does not close it.
      ent->close();
      if (!goOn) break;
    }
    if (auto ssfree = mvl_neighbour_services().ssfree) ssfree(request.result);
    else kvedSSFree(request.result);
  } catch (...) {
  }
}

int mvl_saveas_file_dialog(char** chosen, void* owner, const char* title, int flags, const char* folder,
                           const char* name, int* readOnly, const char* extensions, int* typeIndex, void* reserved1,
                           const char* descriptionText, void* reserved2) {
  (void)extensions;
  // Other file selections are handed back as not handled, before the registration or any argument
  // is touched.
  if (!(flags & kKvFileSelectDrawingSave)) return kKvFileSelectNotHandled;
  try {
    const bool standards = descriptionText && std::strstr(descriptionText, "dws");
    // One extension per description, in the same order; the "dws" item comes sixth only when the
    // standards entry is shown.
    std::string exts = "dwg;dwg;dwg;dwg;dwg;";
    if (standards) exts += "dws;";
    exts += "dwt;dxf;dxf;dxf";
    // The host's own dialog answers below.
    s_pServices->registerSelectFileCallback(kCallbackName, nullptr, true, false);
    const std::string& list = descriptions(standards);
    KvMeDoc* doc = kvmeDocOf(kvdbWorkingDatabase());
    const int last = doc ? doc->lastDowngradeSaveVer() : 0;
    // The host's index is turned into the position in the longer list, which preselects the
    // version used last.
    if (typeIndex) *typeIndex = entryOfHostIndex(*typeIndex, last);
    int status = s_pServices->selectFile(chosen, owner, title, flags, folder, name, readOnly, exts.c_str(), typeIndex,
                                         reserved1, list.c_str(), reserved2);
    if (status == 0 && typeIndex) {
      int v = *typeIndex;
      // Without standards the list lacks entry 5, so later positions move up by one to fit the
      // table: 5 becomes 6, while 4 stays.
      if (!standards && v > 4) ++v;
      int result = last;
      // An index outside the table changes neither the version nor the index handed back.
      if (v >= 0 && v <= 9) {
        const DialogEntry& e = kDialogEntries[v];
        if (e.version >= 0) {
          result = e.version;
          if (doc) doc->setDowngradeSaveVer(e.version);
        }
        *typeIndex = standards ? e.indexWith : e.indexWithout;
      }
      // Remembered for the preselection of the next dialog. An entry with version -1 keeps the
      // earlier value.
      if (doc) doc->setLastDowngradeSaveVer(result);
    }
    // The callback was taken out before selectFile, so that the call would not come back here. It
    // is put back on this path and after an exception; otherwise the next Save As would bypass it.
    registerCallback();
    return status;
  } catch (...) {
    registerCallback();
    return RTERROR;
  }
}

extern "C" int mvl_getvar_undoctl(resbuf* value) { return value ? kvedGetVar("UNDOCTL", value) : RTERROR; }
