/*
 * Keeps, in order, the commands run and copies of the values given to each. Begin adds an entry
 * and puts its index on a stack, End takes it off, and a note goes to the innermost command still
 * running, or to the last entry when none is. Recording passes pending input on as such notes.
 */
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

// The caller keeps its chain; the copy goes to the end of those the entry holds.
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

void addEntry(const char* name) {
  KvCmdLogEntry e;
  e.name = name ? name : "";
  logEntries().push_back(std::move(e));
}

// The entries of the running commands, outermost first.
std::vector<size_t>& openEntries() {
  static auto* open = new std::vector<size_t>;
  return *open;
}

}  // namespace

void kvedCmdLogBegin(const char* name) {
  addEntry(name);
  openEntries().push_back(logEntries().size() - 1);
}

void kvedCmdLogEnd() {
  if (!openEntries().empty()) openEntries().pop_back();
}

void kvedCmdLogNote(const resbuf* values) {
  if (logEntries().empty()) addEntry("");
  std::vector<size_t>& open = openEntries();
  // When entry 1 ran inside entry 0 and has ended, a note goes to 0, not to the last entry.
  size_t at = !open.empty() && open.back() < logEntries().size() ? open.back() : logEntries().size() - 1;
  appendCopy(logEntries()[at], values);
}

void kvedCmdLogAdd(const char* name, const resbuf* values) {
  addEntry(name);
  appendCopy(logEntries().back(), values);
}

const std::vector<KvCmdLogEntry>& kvedCmdLog() { return logEntries(); }

void kvedCmdLogClear() {
  logEntries().clear();
  // Left in place, the indexes would point past the emptied list.
  openEntries().clear();
}

int kvedCmdRecording() {
  // The prompt shows when the command echoes (CMDECHO for driven commands).
  if (kvedPromptsShown() && !logEntries().empty())
    kvutPrintf("\n%s: ", logEntries().back().name.c_str());
  while (kvedInputPendingCount() > 0) {
    KvRbChain rb;
    // Stops at a failed read or an empty chain, so a count that does not fall cannot loop forever.
    if (kvedInputNextPending(rb.out()) != RTNORM || !rb) break;
    kvedCmdLogNote(rb.get());
  }
  return RTNORM;
}

const std::vector<const char*>& kvedRecordingCommandNames() {
  static const std::vector<const char*> names = {
      "MLINE", "REGION", "TOLERANCE", "REGEN",
  };
  return names;
}
