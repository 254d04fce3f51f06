// What the editor gives the floors below it. The run-time layer and the interpreter include
// nothing of the editor; where they must reach it (the editor's objects in the system registry,
// the module whose definitions are being made, the open drawings, file look-up, the keyboard,
// the lines of input of top-level expressions, the script functions of the database and the
// editor), they call the hooks installed here when the host library loads.
#include <vector>

#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_script.h"
#include "korvane/ed/script/script_functions.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/kvrx.h"
#include "korvane/rx/kvrx_host.h"

namespace {

void publishHostObjects(KvRxDictionary* root) {
  root->atPut("KvEditor", kvedEditor());
  root->atPut("KORV_REGISTERED_COMMANDS", kvedRegCmds());
}

void moduleGoing(void* module, const void* libraryBase) {
  kvedUndefModule(module);
  if (libraryBase) kvedRegCmds()->removeCommandsInLibrary(libraryBase);
}

std::vector<void*> drawings() {
  std::vector<void*> out;
  for (KvApDocument* doc : kvDocManagerPtr()->documents()) out.push_back(doc);
  return out;
}

void* switchDrawingQuietly(void* drawing) { return kvedSwitchQuietly(static_cast<KvApDocument*>(drawing)); }

// Script functions that modules define without a direct handler are run through message 5.
int invokeModule(void* module, int funcCode) {
  (void)funcCode;
  return kvrxSendToModule(module, kKvRxInvokeSubr, nullptr) ? RTNORM : RTERROR;
}

int readLine(char* result, size_t bufLen) { return kvedGetString(1, nullptr, result, bufLen); }

struct Install {
  Install() {
    KvRxHostHooks rx;
    rx.publishHostObjects = &publishHostObjects;
    rx.setCurrentModule = &kvedSetCurrentModule;
    rx.moduleGoing = &moduleGoing;
    rx.drawings = &drawings;
    rx.switchDrawingQuietly = &switchDrawingQuietly;
    kvrxSetHostHooks(rx);

    KvLispHostHooks lisp;
    lisp.nextTopLevelExpression = &kvedLispNextTopLevelExpression;
    lisp.findFile = &kvedFindFile;
    lisp.readLine = &readLine;
    kvlispSetHostHooks(lisp);
    kvedSetInvokeHandler(&invokeModule);
    kvedSetTransparentRunner(&kvedRunTransparent);
    kvlisp::registerEditorBuiltins();
    kvlisp::registerInputBuiltins();
    kvlisp::registerDbBuiltins();
  }
};
const Install g_install;

}  // namespace
