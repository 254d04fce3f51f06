// The host's own file-selection dialog: it shows nothing, records what it would show in the
// dialog log and takes its steps from the dialog-answer queue (dialog_log.h).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/resbuf.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/sysvar_store.h"
#include "win/kvwin_shell.h"

namespace {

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

int hostFileDialog(char** chosen, void* owner, const char* title, int flags, const char* folder, const char* name,
                   int* readOnly, const char* extensions, int* typeIndex, void* reserved1, const char* descriptions,
                   void* reserved2) {
  (void)owner;
  (void)flags;
  (void)reserved1;
  (void)reserved2;
  try {
    std::vector<std::string> exts = split(extensions, ';');
    std::vector<std::string> types = descriptions ? split(descriptions, '|') : exts;
    int selected = typeIndex && *typeIndex >= 0 && *typeIndex < static_cast<int>(types.size()) ? *typeIndex : 0;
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
        // A relative name lies in the folder the dialog started in; the chosen type's
        // extension completes a name without one.
        std::string path = file;
        if (path[0] != '/') path = (folder && *folder ? std::string(folder) : kvedWorkingFolder()) + path;
        if (!hasExtension(path) && selected < static_cast<int>(exts.size()) && !exts[selected].empty())
          path += "." + exts[selected];
        if (path.find('/') != std::string::npos && path.back() == '/') continue;
        char* copy = static_cast<char*>(std::malloc(path.size() + 1));
        if (!copy) return RTERROR;
        std::memcpy(copy, path.c_str(), path.size() + 1);
        if (chosen) *chosen = copy;
        else std::free(copy);
        if (typeIndex) *typeIndex = selected;
        if (readOnly) *readOnly = 0;
        return 0;
      }
    }
    return RTCAN;  // its steps ran out: cancelled as Escape does
  } catch (...) {
    return RTERROR;
  }
}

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
