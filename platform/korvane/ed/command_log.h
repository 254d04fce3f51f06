// The host commands run, oldest first, as scripts and tests read them back (korv_cmdlog). Each
// entry is the command's global name with what it noted of its answers: the drawing and editing
// commands note each answer their prompts took, the recording commands the arguments they took,
// the host's double-click editors what they started.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

struct KvCmdLogEntry {
  std::string name;
  KvRbChain answers;  // the noted answers, in order (none: null)
};

// Starts an entry for a command that runs now; the command's notes go to it until it ends
// (a command run transparently inside it has an entry of its own meanwhile).
void kvedCmdLogBegin(const char* name);
void kvedCmdLogEnd();
// Appends a copy of the values to the entry of the innermost running command, else to the
// newest entry (a new entry of its own when there is none).
void kvedCmdLogNote(const resbuf* values);
// An entry of its own (what a module started outside a command of the host).
void kvedCmdLogAdd(const char* name, const resbuf* values);
const std::vector<KvCmdLogEntry>& kvedCmdLog();
void kvedCmdLogClear();

// The recording commands: each takes the answers pending for it, notes them in its entry and
// ends (what they draw or edit is the user's interactive work, which nobody answers here).
int kvedCmdRecording();
// The names of the recording commands (those of the host that do not draw here).
const std::vector<const char*>& kvedRecordingCommandNames();
