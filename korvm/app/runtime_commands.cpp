// Run-time additions: the per-drawing pending lists, the reactors that have them defined when a
// drawing becomes active or its command ends, and the command KNINITDYNLISPCMDS.
#include "korvm/app/runtime_commands.h"

#include <memory>
#include <new>

#include "korvane/ed/kved.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "kvme/kvme_services.h"

namespace {

using PendingList = std::vector<mvl_cmd_node*>;

const char kInitCommand[] = "KNINITDYNLISPCMDS\n";

// The dispatcher's value slot of the lists and the cell that it keeps filled with the current
// drawing's list.
int g_slot = -1;
PendingList* g_current = nullptr;

// Queues the command that defines the pending names into the drawing, to run when the drawing
// next waits for a command.
void sendInit(KvApDocument* doc) {
  if (KvApDocManager* dm = kvDocManagerPtr()) dm->sendStringToExecute(doc, kInitCommand, false, false, false);
}

PendingList* listOf(MvDisp* disp, KvApDocument* doc) {
  return g_slot >= 0 && disp ? static_cast<PendingList*>(disp->getDocValue(g_slot, doc)) : nullptr;
}

// Takes a drawing's list out of the slot and frees it.
void dropList(MvDisp* disp, KvApDocument* doc) {
  PendingList* list = listOf(disp, doc);
  if (!list) return;
  disp->setDocValue(g_slot, nullptr, doc);
  if (g_current == list) g_current = nullptr;
  delete list;
}

// While an activated drawing with a pending list waits for its command to end: the end of a
// command or script at command level 1 at most sends the drawing the command.
class KvNvAppEditorReactor final : public KvEditorReactor {
 public:
  void commandEnded(const char*) override { commandOver(); }
  void commandCancelled(const char*) override { commandOver(); }
  void commandFailed(const char*) override { commandOver(); }
  void lispEnded() override { commandOver(); }
  void lispCancelled() override { commandOver(); }

 private:
  static void commandOver() {
    KvMeDoc* doc = KvMeService::service()->currentDoc();
    if (doc && doc->commandLevel() <= 1) sendInit(doc->kvDocument());
  }
};

KvNvAppEditorReactor* g_editorReactor = nullptr;

void removeEditorReactor() {
  if (!g_editorReactor) return;
  MvDisp* disp = mvl_disp_get();
  if (!disp) return;
  disp->removeHostReactor(g_editorReactor);
  delete g_editorReactor;
  g_editorReactor = nullptr;
}

class KvNvAppDocManReactor final : public KvApDocManagerReactor {
 public:
  void documentActivated(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get();
    if (!doc || !listOf(disp, doc)) return;
    int16_t active = 0;
    if (!mvl_getvar_short("CMDACTIVE", &active)) return;
    if (active == 0) {
      sendInit(doc);
      return;
    }
    if (g_editorReactor) return;
    g_editorReactor = new (std::nothrow) KvNvAppEditorReactor;
    if (g_editorReactor && !disp->addHostReactor(g_editorReactor, "KvNvAppEditorReactor", 3, 0.5)) {
      delete g_editorReactor;
      g_editorReactor = nullptr;
    }
  }
  void documentToBeDeactivated(KvApDocument*) override { removeEditorReactor(); }
  void documentToBeDestroyed(KvApDocument* doc) override { dropList(mvl_disp_get(), doc); }
};

KvNvAppDocManReactor* g_docReactor = nullptr;

int32_t runtimeCommandsComponent(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  if (event == kMvlModuleStart && !g_docReactor) {
    g_docReactor = new (std::nothrow) KvNvAppDocManReactor;
    if (!g_docReactor) return 0;
    g_slot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_slot, reinterpret_cast<void**>(&g_current));
    disp->addHostReactor(g_docReactor, "KvNvAppDocManReactor", 3, 0.5);
  } else if (event == kMvlModuleUnload && g_docReactor) {
    disp->removeHostReactor(g_docReactor);
    delete g_docReactor;
    g_docReactor = nullptr;
    removeEditorReactor();
    // The lists of the drawings still open go with the machinery.
    if (KvApDocManager* dm = kvDocManagerPtr())
      for (KvApDocument* doc : dm->documents()) dropList(disp, doc);
    disp->unbindCurrentValue(g_slot);
    g_current = nullptr;
    g_slot = -1;
  }
  return 0;
}
MvlModuleCallback s_component(runtimeCommandsComponent);

// KNINITDYNLISPCMDS: defines the current drawing's pending names, in the order they were added.
void kninitdynlispcmds() {
  if (!g_current) return;
  removeEditorReactor();
  PendingList* list = g_current;
  const PendingList nodes = *list;
  for (mvl_cmd_node* node : nodes) mvl_cmd_node_defun(node);
  KvApDocManager* dm = kvDocManagerPtr();
  MvDisp* disp = mvl_disp_get();
  if (dm && dm->curDocument() && disp) {
    disp->setDocValue(g_slot, nullptr, dm->curDocument());
    delete list;
    g_current = nullptr;
  }
}

const mvl_cmd_descriptor s_commands[] = {{"KNINITDYNLISPCMDS", 0, nullptr, kninitdynlispcmds}};
[[maybe_unused]] const bool s_commandsAdded = mvl_cmd_add_statics(s_commands);

}  // namespace

void mvl_cmd_runtime_add(mvl_cmd_node* node) {
  if (!node) return;
  KvApDocManager* dm = kvDocManagerPtr();
  MvDisp* disp = g_slot >= 0 ? mvl_disp_get() : nullptr;
  if (dm && disp) {
    KvApDocument* current = dm->curDocument();
    for (KvApDocument* doc : dm->documents()) {
      if (doc == current) continue;
      try {
        PendingList* list = listOf(disp, doc);
        if (!list) {
          auto made = std::make_unique<PendingList>();
          if (!disp->setDocValue(g_slot, made.get(), doc)) continue;
          list = made.release();
        }
        list->push_back(node);
      } catch (const std::bad_alloc&) {
        // That drawing goes without the names; the others still get them.
      }
    }
  }
  mvl_cmd_node_defun(node);
}

const std::vector<mvl_cmd_node*>* mvl_cmd_pending(KvApDocument* doc) { return listOf(mvl_disp_get(), doc); }
