// Run-time additions to the registry: a descriptor added after start-up (addCommand of the
// application object) becomes a host command at once when the commands are registered, and its
// script names are defined at once in the current drawing and, through a pending list per
// drawing, in every other open drawing the next time it becomes active. The host command
// KNINITDYNLISPCMDS, sent to that drawing, defines them there: at once when no command runs in
// it, else once the running command has ended. A drawing closed before that drops its list.
#pragma once

#include <vector>

#include "korvm/app/command_registry.h"

class KvApDocument;

// Queues the node's script names for every open drawing but the current one and defines them in
// the current one.
void mvl_cmd_runtime_add(mvl_cmd_node* node);
// The nodes a drawing still has to define; null when it has none pending.
const std::vector<mvl_cmd_node*>* mvl_cmd_pending(KvApDocument* doc);
