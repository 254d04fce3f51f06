// The host's own commands: one table, registered in the command stack under KV_HOST_CMD_GROUP.
#pragma once

#include "korvane/ed/kved_commands.h"

// The host's rows (ERASE, UNDO, U...).
const std::vector<KvHostCommandDef>& kvedHostCommandTable();
// Puts the table's commands into the command stack (once; later calls do nothing).
void kvedRegisterHostCommands();
// Adds one of the host's own commands to its group (entry is the function the stack holds for
// it, function what runs it); false as KvEdCommandStack::addCommand answers false.
bool kvedAddHostCommand(const char* name, int32_t flags, KvRxFunctionPtr entry, KvHostCommandFn function);
// The host's own command of a name (global name, case-insensitive), or null.
KvEdCommand* kvedFindHostCommand(const char* name);
// The function of a host command, or null for a module's command.
KvHostCommandFn kvedHostCommandFunction(const KvEdCommand* cmd);
