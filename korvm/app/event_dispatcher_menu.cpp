// The dispatcher's diagnostics at the command line (c:knvdispmenu), for developers and support:
// the listing of the queues, their modes, and clients taken out of their queues and put back by
// a name pattern.
#include <strings.h>

#include <cctype>
#include <cstring>
#include <string>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/app/app_revision_stamps.h"
#include "korvm/app/command_registry.h"
#include "korvm/app/event_dispatcher_internal.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/revision_stamps.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_output.h"

namespace {

[[maybe_unused]] const BuildMonitor s_appRevisionStamp("$Revision: 2 $", appRevisionGuid(), true);

using mvdisp::kQueues;

// 1: the listing adds a line per database and per document of the keyed queues.
int g_control = 0;

constexpr int kAllQueues = MvDisp::kQAll;
constexpr int kAllButDocuments = MvDisp::kQAll & ~MvDisp::kQDocument;

// The queue letters in queue order: Database, Editor, System, User, Profile, doCument,
// Transaction, Longtransaction, dlinKer.
constexpr char kLetters[kQueues + 1] = "desupctlk";

// Asks for a set of queues; the default set on Enter. 0 on cancel.
int askQueues(int defaults) {
  char shown[kQueues + 1] = {};
  int n = 0;
  for (int qi = 0; qi < kQueues; ++qi)
    if (defaults & (1 << qi)) shown[n++] = static_cast<char>(std::toupper(kLetters[qi]));
  const std::string prompt =
      std::string("\nDatabase/Editor/System/User/Profile/doCument/Transaction/Longtransaction/dlinKer: <") + shown + ">";
  for (;;) {
    char answer[256] = {};
    if (kvedGetString(0, prompt.c_str(), answer, sizeof answer) != RTNORM) return 0;
    if (!*answer) return defaults;
    int queues = 0;
    for (const char* c = answer; *c; ++c)
      if (const char* at = std::strchr(kLetters, std::tolower(static_cast<unsigned char>(*c))); at && *at)
        queues |= 1 << (at - kLetters);
    if (queues) return queues;
  }
}

// Asks for a name pattern; "*" on Enter. False on cancel.
bool askPattern(std::string& pattern) {
  char answer[256] = {};
  if (kvedGetString(0, "\nEnter pattern for reactors <*>: ", answer, sizeof answer) != RTNORM) return false;
  pattern = *answer ? answer : "*";
  return true;
}

void changeModes() {
  static const char* const kModes[] = {"Normal", "Monitor", "Trace", "Disable"};
  kvedInitGet(0, "Normal Monitor Trace Disable");
  char answer[64] = {};
  int status = kvedGetKword("\nNormal/Monitor/Trace/Disable: <N>", answer, sizeof answer);
  if (status != RTNORM && status != RTNONE) return;
  int mode = MvDisp::eNormal;
  for (int m = 0; status == RTNORM && m < 4; ++m)
    if (strcasecmp(answer, kModes[m]) == 0) mode = m;
  int queues = askQueues(kAllQueues);
  if (queues) mvdisp::g_disp->setMode(queues, mode);
}

void switchClients(bool enable) {
  std::string pattern;
  if (!askPattern(pattern)) return;
  int queues = askQueues(enable ? kAllQueues : kAllButDocuments);
  if (queues) mvdisp::g_disp->enableMatching(pattern.c_str(), queues, enable);
}

void changeControl() {
  mvl_printf("\nControl = %d", g_control);
  int value = 0;
  if (kvedGetInt("\nNew value for control (0 or 1): ", &value) != RTNORM) return;
  g_control = value > 0 ? 1 : 0;
  mvl_printf("\nNew value for control: %d", g_control);
  mvdisp::g_disp->listing(g_control);
}

int menuLoop() {
  if (!mvl_disp_get()) return 3;
  for (;;) {
    kvedInitGet(0, "dUmp Change Disable Enable eXit cOntrol");
    char answer[64] = {};
    int status = kvedGetKword("\ndUmp/Change queue-mode/Disable reactors/Enable reactors/eXit: <U>", answer,
                              sizeof answer);
    if (status != RTNORM && status != RTNONE) break;
    if (status == RTNONE || strcasecmp(answer, "dUmp") == 0) mvdisp::g_disp->listing(g_control);
    else if (strcasecmp(answer, "Change") == 0) changeModes();
    else if (strcasecmp(answer, "Disable") == 0) switchClients(false);
    else if (strcasecmp(answer, "Enable") == 0) switchClients(true);
    else if (strcasecmp(answer, "cOntrol") == 0) changeControl();
    else if (strcasecmp(answer, "eXit") == 0) break;
  }
  mvl_retvoid();
  return 1;
}

int c_knvdispmenu() {
  try {
    return menuLoop();
  } catch (...) {
    mvl_report_exception();
    return 3;
  }
}

const mvl_cmd_override kMenuOverrides[] = {{MVL_CMD_OVR_SAVEFLAGS, 15}, {0, 0}};
const mvl_cmd_descriptor s_functions[] = {
    {"c:knvdispmenu", MVL_CMD_LISPFUNC, c_knvdispmenu, nullptr, nullptr, kMenuOverrides},
};
[[maybe_unused]] const bool s_functionsAdded = mvl_cmd_add_statics(s_functions);

}  // namespace
