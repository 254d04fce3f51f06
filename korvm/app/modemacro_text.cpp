// The status-line text service: sections of MODEMACRO per drawing, kept in a value slot of the
// dispatcher, the document reactor that makes, clears and drops them, and the service published
// as "KVNVMODEMACROTEXTSVC".
#include "korvm/app/modemacro_text.h"

#include <cstdlib>
#include <map>
#include <new>
#include <string>

#include "korvane/ed/kved.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/revision_stamps.h"
#include "kvme/kvme_modules.h"
#include "mavren/mvl_output.h"

namespace {

// One section of the status line.
struct ModeMacroInfo {
  std::string m_str;  // the text the section last put into MODEMACRO; empty: none
  int32_t m_id = 0;
  int16_t m_errorcounter = 0;  // changes that did not find m_str in MODEMACRO
  int16_t missLimit = 5;
  int32_t position = 1;  // 1 after the present text, 0 before it
};

using Table = std::map<int32_t, ModeMacroInfo>;

// The current drawing's sections (bound to the dispatcher's slot), null without a drawing.
Table* g_current = nullptr;
int g_slot = -1;
// Ids are unique across every drawing while the module is loaded.
int32_t g_lastId = 0;
KvNvModemacroTextImp* g_service = nullptr;

// Null, or only blanks and tabs.
bool blankText(const char* text) {
  if (!text) return true;
  for (; *text; ++text)
    if (*text != ' ' && *text != '\t') return false;
  return true;
}

// MODEMACRO as it stands; false when it cannot be read. An empty status line is a text too.
bool readModemacro(std::string& text) {
  resbuf rb{};
  if (kvedGetVar("MODEMACRO", &rb) != RTNORM || rb.restype != RTSTR) return false;
  text = rb.resval.str ? rb.resval.str : "";
  std::free(rb.resval.str);
  return true;
}

bool writeModemacro(const std::string& text) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(text.c_str());
  return kvedSetVar("MODEMACRO", &rb) == RTNORM;
}

int setTextIn(Table* table, int32_t id, const char* text) {
  if (!table) return 1;
  auto it = table->find(id);
  if (it == table->end()) return 2;
  ModeMacroInfo& info = it->second;
  std::string read;
  if (!readModemacro(read)) return 1;
  std::string now = read;
  if (!info.m_str.empty()) {
    size_t at = now.find(info.m_str);
    if (at != std::string::npos) {
      now.erase(at, info.m_str.size());
    } else if (++info.m_errorcounter >= info.missLimit) {
      // Someone else rewrote the status line: the section stops changing it.
      return 3;
    }
  }
  const bool blank = blankText(text);
  if (blank) info.m_errorcounter = 0;
  else if (info.position == 0) now = text + now;
  else now += text;
  if (now != read && !writeModemacro(now)) return 1;
  info.m_str = blank ? std::string() : std::string(text);
  return 0;
}

Table* tableOf(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  return disp && g_slot >= 0 ? static_cast<Table*>(disp->getDocValue(g_slot, doc)) : nullptr;
}

void makeTable(KvApDocument* doc) {
  MvDisp* disp = mvl_disp_get();
  if (!disp || !doc || tableOf(doc)) return;
  Table* table = new (std::nothrow) Table();
  if (!table) return;
  disp->setDocValue(g_slot, table, doc);
  if (doc == kvDocManagerPtr()->curDocument()) g_current = table;
}

void dropTable(KvApDocument* doc) {
  Table* table = tableOf(doc);
  if (!table) return;
  if (g_current == table) g_current = nullptr;
  mvl_disp_get()->setDocValue(g_slot, nullptr, doc);
  delete table;
}

class MvlMDIReactorModeMacroText final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override { makeTable(doc); }
  void documentToBeDestroyed(KvApDocument* doc) override { dropTable(doc); }
  // The drawing that is left takes its texts out of the status line.
  void documentToBeDeactivated(KvApDocument* doc) override {
    Table* table = tableOf(doc);
    if (!table) return;
    for (auto& [id, info] : *table) {
      info.m_errorcounter = 0;
      setTextIn(table, id, nullptr);
    }
  }
};

MvlMDIReactorModeMacroText* g_reactor = nullptr;

// The interface and its implementation as run-time classes of the module.
KvRxClass* g_ifClass = nullptr;
KvRxClass* g_impClass = nullptr;
KvMeClassInitializer s_ifInit(
    [] { return g_ifClass = kvrxNewClass("KvNvModemacroText", KvRxService::desc()->name(), nullptr); },
    [] {
      kvrxDeleteClass(g_ifClass);
      g_ifClass = nullptr;
    },
    [] { return "KvNvModemacroText"; }, [] { return KvMeClassInitializer::kParentClass; });
KvMeClassInitializer s_impInit(
    [] { return g_impClass = kvrxNewClass("KvNvModemacroTextImp", "KvNvModemacroText", nullptr); },
    [] {
      kvrxDeleteClass(g_impClass);
      g_impClass = nullptr;
    },
    [] { return "KvNvModemacroTextImp"; }, [] { return "KvNvModemacroText"; });

int32_t modemacroComponent(int32_t event) {
  try {
    MvDisp* disp = mvl_disp_get();
    if (!disp) return 0;
    KvApDocManager* dm = kvDocManagerPtr();
    if (event == kMvlModuleStart && !g_reactor) {
      g_slot = disp->addValueSlot(nullptr);
      disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_current));
      g_reactor = new MvlMDIReactorModeMacroText();
      disp->addHostReactor(g_reactor, "MvlMDIReactorModeMacroText", 3, 0.5);
      // Drawings open before the module came have their sections too.
      if (dm)
        for (KvApDocument* doc : dm->documents()) makeTable(doc);
      if (KvNvModemacroTextImp* svc = mvl_modemacro_get())
        kvrxDynamicLinker()->registerService(KVNV_MODEMACRO_SERVICE_NAME, svc);
    } else if (event == kMvlModuleUnload && g_reactor) {
      disp->removeHostReactor(g_reactor);
      delete g_reactor;
      g_reactor = nullptr;
      if (dm)
        for (KvApDocument* doc : dm->documents()) dropTable(doc);
      disp->unbindCurrentValue(g_slot);
      g_current = nullptr;
      kvrxDynamicLinker()->unregisterService(KVNV_MODEMACRO_SERVICE_NAME);
      delete g_service;
      g_service = nullptr;
    }
  } catch (...) {
    mvl_report_exception();
  }
  return 0;
}

MvlModuleCallback s_modemacroComponent(modemacroComponent);

void dumpInfo(const ModeMacroInfo& info) {
  mvl_printf("\n(ModeMacroInfo::dump) m_id: %d", static_cast<int>(info.m_id));
  mvl_printf("\n(ModeMacroInfo::dump) m_str: %s", info.m_str.empty() ? "NULL" : info.m_str.c_str());
  mvl_printf("\n(ModeMacroInfo::dump) m_errorcounter: %d", info.m_errorcounter);
}

}  // namespace

KvRxClass* KvNvModemacroText::desc() { return g_ifClass; }
KvRxClass* KvNvModemacroText::isA() const { return g_ifClass ? g_ifClass : KvRxService::desc(); }
KvRxClass* KvNvModemacroTextImp::desc() { return g_impClass; }
KvRxClass* KvNvModemacroTextImp::isA() const { return g_impClass ? g_impClass : KvNvModemacroText::isA(); }

int KvNvModemacroTextImp::addTextAt(int32_t& id, int32_t position, int16_t missLimit) {
  id = ++g_lastId;
  if (!g_current || g_current->count(id)) return 1;
  ModeMacroInfo info;
  info.m_id = id;
  info.missLimit = missLimit;
  info.position = position == 0 ? 0 : 1;
  g_current->emplace(id, info);
  return 0;
}

int KvNvModemacroTextImp::setText(int32_t id, const char* text) { return setTextIn(g_current, id, text); }

int KvNvModemacroTextImp::removeText(int32_t id) {
  int answer = setTextIn(g_current, id, nullptr);
  if (answer == 0) g_current->erase(id);
  return answer;
}

void KvNvModemacroTextImp::dump() {
  if (!g_current) return;
  for (const auto& [id, info] : *g_current) dumpInfo(info);
}

void KvNvModemacroTextImp::dump(int32_t id) {
  if (!g_current) return;
  auto it = g_current->find(id);
  if (it != g_current->end()) dumpInfo(it->second);
}

extern "C" KvNvModemacroTextImp* mvl_modemacro_get(void) {
  if (!g_service) g_service = new (std::nothrow) KvNvModemacroTextImp();
  return g_service;
}
