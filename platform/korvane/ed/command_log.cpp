#include "korvane/ed/command_log.h"

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/rx/host_output.h"

namespace {

std::vector<KvCmdLogEntry>& logEntries() {
  static auto* entries = new std::vector<KvCmdLogEntry>;
  return *entries;
}

void appendCopy(KvCmdLogEntry& entry, const resbuf* values) {
  if (!values) return;
  resbuf* dup = kvutCopyChain(values);
  if (!dup) return;
  if (!entry.answers) {
    entry.answers.reset(dup);
    return;
  }
  resbuf* last = entry.answers.get();
  while (last->next) last = last->next;
  last->next = dup;
}

}  // namespace

void kvedCmdLogBegin(const char* name) {
  KvCmdLogEntry e;
  e.name = name ? name : "";
  logEntries().push_back(std::move(e));
}

void kvedCmdLogNote(const resbuf* values) {
  if (logEntries().empty()) kvedCmdLogBegin("");
  appendCopy(logEntries().back(), values);
}

void kvedCmdLogAdd(const char* name, const resbuf* values) {
  kvedCmdLogBegin(name);
  appendCopy(logEntries().back(), values);
}

const std::vector<KvCmdLogEntry>& kvedCmdLog() { return logEntries(); }

void kvedCmdLogClear() { logEntries().clear(); }

int kvedCmdRecording() {
  // The prompt shows when the command echoes (CMDECHO for driven commands).
  if (kvedPromptsShown() && !logEntries().empty())
    kvutPrintf("\n%s: ", logEntries().back().name.c_str());
  while (kvedInputPendingCount() > 0) {
    KvRbChain rb;
    if (kvedInputNextPending(rb.out()) != RTNORM || !rb) break;
    kvedCmdLogNote(rb.get());
  }
  return RTNORM;
}

const std::vector<const char*>& kvedRecordingCommandNames() {
  static const std::vector<const char*> names = {"3DPOLY", "ARC",    "ATTDEF", "BHATCH",    "CIRCLE", "ELLIPSE", "LINE",
                                                  "MLINE",  "MTEXT",  "PLINE",  "POINT",     "RAY",    "REGION",  "SPLINE",
                                                  "TEXT",   "TOLERANCE", "TRACE", "XLINE", "XREF"};
  return names;
}
