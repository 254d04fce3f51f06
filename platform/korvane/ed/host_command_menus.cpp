// The host commands MENU, MENULOAD and MENUUNLOAD on the host's menus, and the options dialog.
#include "korvane/ed/host_command_menus.h"

#include <string>
#include <vector>

#include "korvane/ed/dialog_log.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_menus.h"
#include "korvane/rx/host_output.h"

namespace {

// RTNORM with the trimmed answer (possibly empty), RTCAN, RTERROR.
int askText(const char* prompt, std::string* out) {
  char text[1024] = "";
  int st = kvedGetString(1, prompt, text, sizeof text);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  std::string s = text;
  // Only spaces are trimmed: " my menu " has its first other character at 1 and its last at 7,
  // which gives the 7 characters "my menu".
  size_t b = s.find_first_not_of(' ');
  *out = b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
  return RTNORM;
}

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  // The dot must belong to the last path component and not be its first character after a slash:
  // "a.b/menu" and "dir/.menu" have no extension, "dir/menu.mnu" has one.
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// Loads a menu file the way the commands name it; the result of KvMenuGroups::load.
int loadMenuFile(const std::string& name, bool base) {
  KvMenuGroups* groups = kvedGetKorvWinApp()->menuGroups();
  if (hasExtension(name)) return groups->load(name.c_str(), base);
  int result = groups->load((name + ".mnc").c_str(), base);
  // The second extension is tried only when the first file is not found; any other failure of the
  // .mnc file is the final result.
  if (result == KV_MENU_LOAD_NO_FILE) result = groups->load((name + ".mnu").c_str(), base);
  return result;
}

int reportLoad(const std::string& name, int result) {
  // Results from 0 up are successes. A failure other than the two named below returns RTERROR
  // without a message from here.
  if (result >= 0) return RTNORM;
  if (result == KV_MENU_LOAD_NO_FILE) kvutPrintf("\nThe menu file %s cannot be found.\n", name.c_str());
  else if (result == KV_MENU_LOAD_DUPLICATE) kvutPrintf("\nA menu group of that name is loaded already.\n");
  return RTERROR;
}

}  // namespace

int kvedCmdMenu() {
  std::string name;
  int st = askText("\nEnter menu file name: ", &name);
  // An empty name returns RTNORM: Enter leaves the menus as they are and is no error.
  if (st != RTNORM || name.empty()) return st;
  // Differs from MENULOAD only in the base flag, true here and false there.
  return reportLoad(name, loadMenuFile(name, true));
}

int kvedCmdMenuLoad() {
  std::string name;
  int st = askText("\nEnter name of menu file to load: ", &name);
  if (st != RTNORM || name.empty()) return st;
  return reportLoad(name, loadMenuFile(name, false));
}

int kvedCmdMenuUnload() {
  std::string name;
  int st = askText("\nEnter the name of a menu group to unload: ", &name);
  if (st != RTNORM || name.empty()) return st;
  if (!kvedGetKorvWinApp()->menuGroups()->unload(name.c_str())) {
    kvutPrintf("\nNo partial menu %s is loaded.\n", name.c_str());
    return RTERROR;
  }
  kvutPrintf("\nMenu group %s unloaded.\n", name.c_str());
  return RTNORM;
}

int kvedCmdOptions() {
  KvDialogRecord record{"OPTIONS", "Options", {{"profile", kvProfileManagerPtr()->currentProfile()}}};
  KvDialogLogged logged(record);
  KvDialogAnswers answers(record.text);
  KvDialogStep step;
  // Runs until an accept or cancel step; any other key is recorded as refused and the next step is
  // read. Accepting changes no setting here, it only decides the status returned.
  while (answers.next([&] { return kvedDialogSimpleFace(record, "text"); }, step)) {
    if (step.key == "accept") return RTNORM;
    if (step.key == "cancel") return RTCAN;
    record.steps.push_back("refused " + step.key + ": no such tile");
  }
  return RTCAN;  // its steps ran out: cancelled as Escape does
}
