// knsetupdwg: the drawing set up from a drafting-standard template.
#include "korvm/app/setup_drawing.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_dictionary.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_transactions.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/message_map.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/os_registry.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "korvm/base/selection.h"
#include "korvm/base/xdata.h"
#include "korvm/blocks/text_conversion.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "siblings/knvutil15/knvutil15.h"
#include "kvme/kvme_services.h"
#include "kvme/kvme_sysvar_manager.h"
#include "mavren/mvl_heap.h"
#include "mavren/mvl_os.h"
#include "mavren/mvl_output.h"
#include "mavren/mv_string.h"
#include "win/kvwin_modules.h"
#include "win/kvwin_system.h"
#include "win/kvwin_window.h"

namespace {

// Sets up the current drawing from a template drawing that the user picks, or without one. The
// command entry guards one long routine, which asks for confirmation, ends open transactions,
// saves state, has the template chosen and read into its own database, hands that to the event
// dispatcher for import, then carries the KNCURSTD value across. Text translation and the erasing
// of unreferenced frozen block references follow, with or without a template. The pair of
// functions at the end reads and writes KNCURSTD through the system variable manager of whichever
// database it is given.
MvMsgMap s_messages(__FILE__, "mavren13");
MvMsgMapEntry s_opening(3);
MvMsgMapEntry s_templatePrompt(50);
MvMsgMapEntry s_dialogTitle(51);
MvMsgMapEntry s_notFound(52);
MvMsgMapEntry s_notTemplate(53);

constexpr uint32_t kResNoTemplate = 7641;
constexpr uint32_t kResQuestion = 20010;
constexpr size_t kAnswerSize = 512;

// Opens the manager by id for read (mode 0) or write (mode 1) through KvMe's transactions;
// refuses a null id and, unless asked otherwise, an erased one.
bool openManager(KvDbObjectId id, int mode, KvImSysVarManager*& manager, bool openErased = false) {
  // Cleared first, so the caller sees null on every failing path. After a true result the caller
  // has to close the manager.
  manager = nullptr;
  try {
    if (id.isNull()) return false;
    KvDbObject* obj = nullptr;
    if (kvdbOpenKvDbObject(obj, id, mode ? KvDb::kForWrite : KvDb::kForRead, openErased) != Kv::eOk) return false;
    manager = KvImSysVarManager::cast(obj);
    // The object is already open here, so a wrong class or a missing access right has to close it
    // again before the refusal.
    if (!manager || !(mode ? manager->isWriteEnabled() : manager->isReadEnabled())) {
      obj->close();
      manager = nullptr;
      return false;
    }
    return true;
  } catch (...) {
    manager = nullptr;
    return false;
  }
}

// The id of a variable of the database's manager, or null.
KvDbObjectId findVariable(const char* name, KvDbDatabase* db) {
  KvDbObjectId id = KvImSysVarManager::get(db);
  KvImSysVarManager* manager = nullptr;
  // The manager is opened for write even though it is only searched, so a lookup made for reading
  // also comes back null when write access is refused.
  if (!openManager(id, 1, manager)) return KvDbObjectId::kNull;
  KvDbObjectId variable;
  if (manager->getAt(name, variable) != Kv::eOk) variable = KvDbObjectId::kNull;
  // Closed before the id is handed out; the caller opens the variable itself by that id.
  manager->close();
  return variable;
}

KvDbDatabase* workingDatabase() {
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  return doc ? doc->database() : nullptr;
}

// Erases the block references on the view module's frozen layer that no object refers to.
int eraseFrozenReferences() {
  char app[40];
  if (!mvl_xdata_appidname("MVLOREF", "13", 0, app)) return 0;
  KvRbChain filter;
  {
    // The -4 groups bracket the conditions: an INSERT on layer MVV_FROZEN passes only if it
    // carries no extended data under the application name in app. One that has such data is left
    // alone.
    const std::pair<int, const char*> groups[] = {{-4, "<AND"}, {0, "INSERT"}, {8, "MVV_FROZEN"}, {-4, "<NOT"},
                                                  {-3, nullptr},  {1001, app},  {-4, "NOT>"},      {-4, "AND>"}};
    resbuf** tail = filter.inout();
    for (const auto& [code, text] : groups) {
      resbuf* rb = kvutNewRb(code);
      if (!rb) return 0;
      *tail = rb;
      // Each node is linked into the chain before its text is duplicated, so a failed copy leaves
      // no node outside the chain.
      tail = &rb->next;
      if (text && !(rb->resval.str = mvl_strdup(text))) return 0;
    }
  }
  MvlSsgetRequest request;
  request.mode = "_X";
  request.filter = filter.get();
  request.flags = 0;
  // Nothing selected counts as success (1), because runSetup announces the end of the setup only
  // on that value.
  if (mvl_ssget(&request) != MVL_SSGET_SELECTED) return 1;
  int32_t length = 0;
  int result = 1;
  if (kvedSSLength(request.result, &length) != RTNORM) {
    result = 0;
  } else {
    for (int32_t i = 0; i < length; ++i) {
      kds_name e = {0, 0};
      KvDbObjectId id;
      // An entry that cannot be resolved or opened is passed over and does not change the result;
      // only an unreadable set length turns it to 0.
      if (kvedSSName(request.result, i, e) != RTNORM || kvdbGetObjectId(id, e) != Kv::eOk) continue;
      KvDbEntity* entity = nullptr;
      if (kvdbOpenObject(entity, id, KvDb::kForWrite) != Kv::eOk) continue;
      entity->erase();
      entity->close();
    }
  }
  mvl_ssfree(request.result);
  return result;
}

// The extension of a path split off ("" for none); false when the path cannot be split.
bool extensionOf(const char* path, std::string& ext) {
  char* parts[4];
  int ok = mvl_os_splitpathex(path, nullptr, parts);
  // The text is copied before the pieces are freed below.
  if (ok == MVL_PATH_OK) ext = parts[3] ? parts[3] : "";
  for (char* p : parts) mvl_free(p);
  return ok == MVL_PATH_OK;
}

// The template: 1 (with or without a database), -5002 cancelled, 0 failure.
int selectTemplate(std::unique_ptr<KvDbDatabase>& db) {
  db.reset();
  // This text has two roles: it is the default offered at the prompt, and typing it back is
  // recognised below as choosing no template.
  std::string none = mvl_res_text(kResNoTemplate);
  std::string def = none;
  // The configured template replaces the default only when the service exists and has both a
  // standard database and a template name.
  if (auto* service = static_cast<KnvUtilCfgService*>(mvlCfgSvc()))
    if (service->standardDatabase() && service->templateName()) def = service->templateName();
  char answer[kAnswerSize] = "";
  for (;;) {
    int status = mvl_getstring(answer, s_templatePrompt.text(), nullptr, def.c_str(), 0, 1, 0);
    if (status == 0) return 0;
    if (status == RTCAN) return RTCAN;
    if (status == RTNONE) break;
    if (status != RTSTR) continue;
    // A tilde asks for the file dialog. It starts at the default template, or in the template
    // folder when there is no real default.
    if (std::strcmp(answer, "~") == 0) {
      std::string start = def;
      if (def.empty() || def == none) {
        char* folder = nullptr;
        mvl_os_get_template_path(&folder);
        start = folder ? folder : "";
        mvl_os_regfree(&folder);
        // A separator marks the path as a folder: "C:\T" becomes "C:\T/", while "C:\T\" stays as
        // it is.
        if (!start.empty() && start.back() != '\\' && start.back() != '/') start += '/';
      }
      resbuf chosen{};
      int st = kvedGetFileD(s_dialogTitle.text(), start.c_str(), "dwt", 2, &chosen);
      // The path must leave room for its terminator: 511 characters fit in answer, 512 are refused
      // and the prompt returns, as after a cancelled dialog.
      bool taken = st == RTNORM && chosen.restype == RTSTR && chosen.resval.str &&
                   std::strlen(chosen.resval.str) < kAnswerSize;
      if (taken) std::strcpy(answer, chosen.resval.str);
      if (chosen.restype == RTSTR) std::free(chosen.resval.str);
      // A path from the dialog skips the extension check and the file search that typed names go
      // through.
      if (taken) break;
      continue;
    }
    if (none == answer) break;
    std::string ext;
    if (!extensionOf(answer, ext)) return 0;
    std::string name = answer;
    // Typing "iso" searches for "iso.dwt", "ISO.DWT" is taken as typed, and "iso.dwg" brings the
    // message and a new prompt.
    if (ext.empty()) {
      name += ".dwt";
    } else if (strcasecmp(ext.c_str(), ".dwt") != 0) {
      mvl_prompt(s_notTemplate.text());
      continue;
    }
    char found[kAnswerSize];
    if (name.size() < kAnswerSize && kvedFindFile(name.c_str(), found, sizeof found) == RTNORM) {
      std::strcpy(answer, found);
      break;
    }
    mvl_prompt(mvl_res_fill(s_notFound.text(), answer).c_str());
  }
  // An empty answer, the no-template text or a bare tilde gives 1 with db still null, so the
  // caller goes on without an import. A drawing that cannot be read gives 0 instead.
  if (!answer[0] || none == answer || std::strcmp(answer, "~") == 0) return 1;
  std::string error;
  db.reset(kvedReadDrawing(answer, &error));
  return db ? 1 : 0;
}

// EXPERT below 5: the question of the resource library, when it has one; false unless Yes.
bool confirmed() {
  resbuf expert{};
  // At 5 or above the question is skipped. Further down, a missing library or an empty string also
  // counts as consent, so only an answer other than Yes stops the command.
  if (kvedGetVar("EXPERT", &expert) == RTNORM && expert.restype == RTSHORT && expert.resval.i16 >= 5) return true;
  char found[kAnswerSize];
  if (kvedFindFile("korvmRes.dll", found, sizeof found) != RTNORM) return true;
  HMODULE res = LoadLibraryA(found);
  if (!res) return true;
  char question[1024] = "";
  LoadStringA(res, kResQuestion, question, sizeof question);
  FreeLibrary(res);
  if (!question[0]) return true;
  return MessageBoxA(kvwinForegroundWindow(), question, "", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void runSetup() {
  if (!confirmed()) return;
  KvMeDoc* me = KvMeService::service()->currentDoc();
  // Open transactions are finished before the database is touched: those of the KvMe manager are
  // aborted, those of the document ended one by one. The loop gives up when ending one fails, as
  // the count would then never reach zero.
  if (me) me->transactionManager()->abortAll();
  KvApDocument* doc = kvDocManagerPtr() ? kvDocManagerPtr()->curDocument() : nullptr;
  if (doc)
    while (doc->transactionManager()->numActiveTransactions() > 0)
      if (!doc->transactionManager()->endTransaction()) break;
  KvDbDatabase* db = me ? me->database() : workingDatabase();
  MvlUndoRecordingOff undoOff(db);
  KvMeDbAccess access(db, me && me->hasCurrentCommand() ? 2 : 1, 2);
  // From here on the routine has no early return, so that mvl_unsave below is reached after a
  // failed or cancelled selection too.
  if (!mvl_saveex(1, nullptr)) return;
  mvl_prompt(s_opening.text());
  mvl_prompt("\n");
  if (MvDisp* disp = mvl_disp_get()) {
    disp->sendSetupStarted();
    std::unique_ptr<KvDbDatabase> templ;
    int selected = selectTemplate(templ);
    // On failure or cancel the listeners have had the start notice but get no end notice, and the
    // drawing's settings stay untouched.
    if (selected != 0 && selected != RTCAN) {
      if (templ) {
        disp->sendImport(nullptr, 1, reinterpret_cast<void*>(static_cast<intptr_t>(16)), templ.get());
        std::string standard;
        // Runs after the import, while the template database still exists. A template without a
        // readable KNCURSTD leaves the drawing's own value in place.
        if (mvl_read_kncurstd(standard, templ.get()) == 0) mvl_write_kncurstd(standard.c_str(), db);
        templ.reset();
      }
      if (KvDbDatabase* working = workingDatabase()) {
        working->setDimAssoc(2);
        working->setMirrtext(false);
      }
      mvl_cvt_translate_texts();
      if (eraseFrozenReferences() == 1) disp->sendSetupEnded();
    }
  }
  mvl_unsave(1);
  access.close();
}

void knsetupdwg() {
  // Stops every exception here and reports it, so none passes into the command dispatcher.
  try {
    runSetup();
  } catch (...) {
    mvl_report_exception();
  }
}

// (mvliskorvmprototype text): T when the utility module calls the text a prototype.
int mvliskorvmprototype() {
  const resbuf* arg = mvl_getargs();
  if (!arg || arg->restype != RTSTR || !arg->resval.str) return mvl_returnrserr();
  return mvl_isKorvMPrototype(arg->resval.str) ? mvl_answer_t() : mvl_answer_nil();
}

const mvl_cmd_descriptor kSetupEntries[] = {
    {"knsetupdwg", 0, nullptr, knsetupdwg},
    {"mvliskorvmprototype", MVL_CMD_LISPFUNC, mvliskorvmprototype},
};
// The initialiser is there for its effect: it adds the table to the command registry during static
// initialisation, and the flag itself is not read here.
[[maybe_unused]] const bool s_setupAdded = mvl_cmd_add_statics(kSetupEntries);

}  // namespace

int mvl_read_kncurstd(std::string& value, KvDbDatabase* db) {
  DbRef__KvImSysVar variable(findVariable("KNCURSTD", db), KvDb::kForRead);
  auto* text = variable ? KvImStrSysVar::cast(variable.get()) : nullptr;
  // Result 2 covers both a variable that could not be opened and one that does not hold a string;
  // value is then left unchanged.
  if (!text) return 2;
  value = text->value();
  return 0;
}

int mvl_write_kncurstd(const char* value, KvDbDatabase* db) {
  // A null database means the current document's here, whereas the reading function passes its
  // argument on as given.
  if (!db) db = workingDatabase();
  DbRef__KvImSysVar variable(findVariable("KNCURSTD", db), KvDb::kForWrite);
  auto* text = variable ? KvImStrSysVar::cast(variable.get()) : nullptr;
  if (!text || text->setValue(value) != Kv::eOk) return 2;
  return 0;
}

