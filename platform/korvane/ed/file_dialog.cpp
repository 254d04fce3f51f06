// The host's own file-selection dialog: it shows nothing, records what it would show in the
// dialog log and takes its steps from the dialog-answer queue (dialog_log.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_file_nav.h"
#include "korvane/ed/sysvar_store.h"
#include "win/kvwin_shell.h"

namespace {

// The applications' file-navigation callbacks, in the order they are asked.
struct NavCallback {
  std::string name;
  KvEdFileNavCallback fn;
};

std::vector<NavCallback>& navCallbacks() {
  static auto* list = new std::vector<NavCallback>;
  return *list;
}

// Asks the callbacks until one handles the dialog: 0 with *chosen (a malloc'ed path) or RTCAN;
// kKvFileSelectNotHandled when none did. The read-only answer of every callback asked stays.
int askNavCallbacks(char** chosen, void* owner, const char* title, int flags, const char* folder, const char* name,
                    const char* extensions, int* typeIndex, bool* readOnly) {
  const std::vector<NavCallback> asked = navCallbacks();
  for (const NavCallback& c : asked) {
    int16_t userCancel = 0;
    char* path = nullptr;
    bool ro = false;
    const int status = c.fn(&userCancel, &path, owner, flags, title ? title : "", folder ? folder : "",
                            name ? name : "", extensions ? extensions : "", typeIndex, &ro);
    *readOnly = *readOnly || ro;
    if (status != 0) {
      delete[] path;
      continue;
    }
    // Handled: cancelled, or the path the callback chose (given with new[]).
    std::string answer = path && !userCancel ? path : "";
    delete[] path;
    if (answer.empty()) return RTCAN;
    char* copy = static_cast<char*>(std::malloc(answer.size() + 1));
    if (!copy) return RTERROR;
    std::memcpy(copy, answer.c_str(), answer.size() + 1);
    if (chosen) *chosen = copy;
    else std::free(copy);
    return 0;
  }
  return kKvFileSelectNotHandled;
}

std::vector<std::string> split(const char* text, char separator) {
  std::vector<std::string> parts;
  if (!text || !*text) return parts;
  std::string cur;
  for (const char* p = text; *p; ++p) {
    if (*p == separator) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

// A whole decimal number from 0 up; -1 for any other text.
int indexOf(const std::string& text) {
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(text.c_str());
}

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// A host command asks for a file through the dialog (kvedAskFileDialog): where nobody can answer
// the dialog, the command asks on its own command line.
bool g_commandAsks = false;

// Hands a chosen file to the caller (a heap text it frees); RTERROR when memory runs out.
int handOver(const std::string& path, char** chosen) {
  char* copy = static_cast<char*>(std::malloc(path.size() + 1));
  if (!copy) return RTERROR;
  std::memcpy(copy, path.c_str(), path.size() + 1);
  if (chosen) *chosen = copy;
  else std::free(copy);
  return 0;
}

// The dialog nobody can answer, for a module that asked: the file name is asked on the command
// line instead (Enter takes the name proposed; with none, it cancels). 0 with the name as typed,
// RTCAN.
int askOnCommandLine(const char* title, const std::string& proposed, std::string* typed) {
  std::string prompt = std::string("\n") + (title && *title ? title : "File name");
  if (!proposed.empty()) prompt += " <" + proposed + ">";
  prompt += ": ";
  char text[4096] = "";
  const int st = kvedGetString(1, prompt.c_str(), text, sizeof text);
  if (st != RTNORM && st != RTNONE) return RTCAN;
  std::string name = text;
  const size_t b = name.find_first_not_of(' ');
  name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(' ') - b + 1);
  if (name.empty()) name = proposed;
  if (name.empty()) return RTCAN;
  *typed = kvedHostPath(name);
  return 0;
}

int hostFileDialog(char** chosen, void* owner, const char* title, int flags, const char* folder, const char* name,
                   int* readOnly, const char* extensions, int* typeIndex, void* reserved1, const char* descriptions,
                   void* reserved2) {
  (void)reserved1;
  (void)reserved2;
  const bool commandAsks = std::exchange(g_commandAsks, false);
  try {
    bool navReadOnly = false;
    const int asked =
        askNavCallbacks(chosen, owner, title, flags, folder, name, extensions, typeIndex, &navReadOnly);
    if (readOnly) *readOnly = navReadOnly ? 1 : 0;
    if (asked != kKvFileSelectNotHandled) return asked;
    std::vector<std::string> exts = split(extensions, ';');
    std::vector<std::string> types = descriptions ? split(descriptions, '|') : exts;
    int selected = typeIndex && *typeIndex >= 0 && *typeIndex < static_cast<int>(types.size()) ? *typeIndex : 0;
    // A name chosen: a relative one lies in the folder the dialog started in; the chosen type's
    // extension completes a name without one. Empty for a folder.
    auto completed = [&](const std::string& file) {
      std::string path = file;
      if (path[0] != '/') path = (folder && *folder ? std::string(folder) : kvedWorkingFolder()) + path;
      if (!hasExtension(path) && selected < static_cast<int>(exts.size()) && !exts[selected].empty())
        path += "." + exts[selected];
      if (path.find('/') != std::string::npos && path.back() == '/') return std::string();
      return path;
    };
    // Nobody can answer the dialog (no answers queued for it) but someone can answer the
    // command line: the file name is asked there, not cancelled unseen.
    if (kvedDialogAnswersQueued() == 0 && kvedInputCanAsk()) {
      if (commandAsks) return kKvFileSelectOnCommandLine;
      std::string typed;
      if (askOnCommandLine(title, name ? name : "", &typed) != 0) return RTCAN;
      const std::string path = completed(typed);
      if (path.empty()) return RTCAN;
      if (typeIndex) *typeIndex = selected;
      return handOver(path, chosen);
    }
    std::string file = name ? name : "";
    KvDialogRecord record{"FILE", title ? title : "",
                          {{"types", descriptions ? descriptions : (extensions ? extensions : "")},
                           {"type", std::to_string(selected)},
                           {"file", file}}};
    KvDialogLogged logged(record);
    std::vector<KvDialogStep> steps;
    if (!kvedDialogAnswersTake(steps)) return RTCAN;
    for (const KvDialogStep& step : steps) {
      if (step.key != "type" && step.key != "file" && step.key != "accept" && step.key != "cancel") {
        record.steps.push_back("refused " + step.key + ": no such tile");
      } else if (step.key == "type" && step.hasValue) {
        int i = indexOf(step.value);
        if (i >= 0 && i < static_cast<int>(types.size())) selected = i;
      } else if (step.key == "file" && step.hasValue) {
        file = step.value;
      } else if (step.key == "cancel") {
        return RTCAN;
      } else if (step.key == "accept" && !file.empty()) {
        const std::string path = completed(file);
        if (path.empty()) continue;
        if (typeIndex) *typeIndex = selected;
        return handOver(path, chosen);
      }
    }
    return RTCAN;  // its steps ran out: cancelled as Escape does
  } catch (...) {
    return RTERROR;
  }
}

}  // namespace

bool kvedRegisterFileNavCallback(const char* appName, KvEdFileNavCallback callback, bool unregister, bool primary) {
  if (!appName || !*appName) return false;
  std::vector<NavCallback>& list = navCallbacks();
  auto it = std::find_if(list.begin(), list.end(), [&](const NavCallback& c) { return c.name == appName; });
  if (unregister) {
    if (it == list.end()) return false;
    list.erase(it);
    return true;
  }
  if (!callback) return false;
  if (it != list.end()) list.erase(it);
  if (primary) list.insert(list.begin(), {appName, callback});
  else list.push_back({appName, callback});
  return true;
}

std::string kvedHostPath(std::string name) {
  for (char& c : name)
    if (c == '\\') c = '/';
  return name;
}

bool kvedFileDialogWanted() {
  return kvdraw::shortVar("FILEDIA", 1) == 1 && kvedInputPendingCount() == 0 && kvedInputQueuedCount() == 0;
}

int kvedAskFileDialog(const char* title, const std::string& proposed, const char* extensions, int flags,
                      std::string* path, bool* readOnly) {
  if (!s_pServices) return RTERROR;
  g_commandAsks = true;
  std::string folder, name = proposed;
  if (const size_t slash = name.find_last_of('/'); slash != std::string::npos) {
    folder = name.substr(0, slash + 1);
    name.erase(0, slash + 1);
  }
  char* chosen = nullptr;
  int typeIndex = 0;
  int ro = 0;
  const int status = s_pServices->selectFile(&chosen, nullptr, title, flags, folder.empty() ? nullptr : folder.c_str(),
                                             name.c_str(), &ro, extensions, &typeIndex, nullptr, nullptr, nullptr);
  g_commandAsks = false;  // a callback that answered kept the host's dialog from being asked
  if (status == 0 && chosen) *path = kvedHostPath(chosen);
  std::free(chosen);
  if (status == kKvFileSelectOnCommandLine) return RTNONE;
  if (status == RTCAN) return RTCAN;
  if (status != 0 || path->empty()) return RTERROR;
  if (readOnly) *readOnly = ro != 0;
  return RTNORM;
}

namespace {

const bool kInstalled = [] {
  if (s_pServices) s_pServices->setFileDialog(&hostFileDialog);
  return true;
}();

}  // namespace

namespace {

// The shell's folder browser: steps ("folder" "path") then ("accept"); none queued, ("cancel")
// or steps that run out cancel it. Logged as ("FOLDER" title ("folder" start)).
bool hostFolderBrowser(const std::string& title, const std::string& start, std::string& chosen) {
  KvDialogRecord record{"FOLDER", title, {{"folder", start}}};
  KvDialogLogged logged(record);
  std::vector<KvDialogStep> steps;
  if (!kvedDialogAnswersTake(steps)) return false;
  std::string folder = start;
  for (const KvDialogStep& step : steps) {
    if (step.key == "folder" && step.hasValue) {
      folder = step.value;
    } else if (step.key == "accept" && !folder.empty()) {
      chosen = folder;
      return true;
    } else if (step.key == "cancel") {
      return false;
    } else {
      record.steps.push_back("refused " + step.key + ": no such tile");
    }
  }
  return false;
}

const bool kFolderBrowserInstalled = [] {
  kvwinSetFolderBrowser(&hostFolderBrowser);
  return true;
}();

}  // namespace
