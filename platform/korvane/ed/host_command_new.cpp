// New drawings: from scratch, from a template, through the set-up wizards (the host notes in
// the fixed profile how the last one was made); and drawings opened from their files.
#include "korvane/ed/host_command_new.h"

#include <climits>
#include <string>

#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_file_nav.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_modules.h"
#include "korvane/rx/host_output.h"
#include "win/kvwin_registry.h"

namespace {

// Creates and opens documents through the document manager for commands that take their answers
// from the command line or, when opening, from a file dialog first. The commands that make a
// drawing all end in kvedNewDrawing, which finds the template, writes the notes to the registry
// and only then asks for the document. A null document from the manager becomes RTERROR in the
// command that asked for it.
void note(const char* name, const std::string& value) {
  kvwinRegSetValue("HKEY_CURRENT_USER\\" + kvwinFixedProfileKey() + "\\General", name, REG_SZ, value);
}

}  // namespace

KvApDocument* kvedNewDrawing(const char* templatePath, const char* startUpType) {
  std::string found;
  // A null and an empty path both mean no template. One that is not found returns here, before
  // anything is noted, so the registry keeps what the last drawing left there.
  if (templatePath && *templatePath) {
    char path[PATH_MAX];
    if (kvedFindFile(templatePath, path, sizeof path) != RTNORM) return nullptr;
    found = path;
    note("LastTemplate", found);
  }
  if (startUpType) note("StartUpType", startUpType);
  KvApDocManager* dm = kvDocManagerPtr();
  return found.empty() ? dm->newDocument() : dm->newDocumentFromTemplate(found.c_str());
}

int kvedCmdNew() {
  char text[1024] = "";
  int st = kvedGetString(1, "\nEnter template file name or [. (for none)] <.>: ", text, sizeof text);
  if (st == RTCAN) return RTCAN;
  // RTNONE is let through as an empty answer, which then means scratch.
  if (st != RTNORM && st != RTNONE) return RTERROR;
  std::string name = text;
  size_t b = name.find_first_not_of(' ');
  // Only outer spaces are cut, so "  my plan.dwt " becomes "my plan.dwt". The find_last_not_of
  // cannot fail here, as b has already found a character.
  name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(' ') - b + 1);
  if (name.empty() || name == ".") return kvedNewDrawing(nullptr, "Scratch") ? RTNORM : RTERROR;
  if (!kvedNewDrawing(name.c_str(), "Template")) {
    kvutPrintf("\nThe template %s cannot be opened.\n", name.c_str());
    return RTERROR;
  }
  return RTNORM;
}

int kvedCmdSetupWizard() { return kvedNewDrawing(nullptr, "Wizard") ? RTNORM : RTERROR; }

int kvedCmdOpen() {
  std::string path;
  bool readOnly = false;
  bool dialog = kvedFileDialogWanted();
  if (dialog) {
    const int st = kvedAskFileDialog("Select File", "", "dwg;dxf;dwt", kKvFileNavOpenDrawing, &path, &readOnly);
    dialog = st != RTNONE;  // nobody can answer the dialog: asked on the command line
    if (dialog && st != RTNORM) return st;
  }
  if (!dialog) {
    char text[4096] = "";
    const int st = kvedGetString(1, "\nEnter name of drawing to open: ", text, sizeof text);
    if (st == RTCAN) return RTCAN;
    if (st != RTNORM && st != RTNONE) return RTERROR;
    std::string name = text;
    const size_t b = name.find_first_not_of(' ');
    name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(' ') - b + 1);
    // An empty name opens nothing and counts as a cancel, not as an error.
    if (name.empty()) return RTCAN;
    path = kvedHostPath(name);
  }
  if (!kvDocManagerPtr()->openDocument(path.c_str(), readOnly)) {
    kvutPrintf("\nThe drawing %s cannot be opened.\n", path.c_str());
    return RTERROR;
  }
  return RTNORM;
}
