// The registry of host commands and script functions: the nodes the application object keeps
// for the descriptors that units hand it (command_descriptor.h) and their registration with the
// host.
//
// Node n owns the function codes 4n (name), 4n+1 ("-" name), 4n+2 (local name) and 4n+3
// ("-" local name). Script functions are defined in each drawing when it loads and undefined
// when it unloads; host commands are added to the host's command stack at start-up and removed
// at unload. A walk of the list meets the newest registration first.
#pragma once

#include <cstdint>
#include <string>

#include "korvm/app/command_descriptor.h"

class KvNvAppImplObj;

struct mvl_cmd_node {
  mvl_cmd_node* next;
  const mvl_cmd_descriptor* desc;
  // A run-time descriptor (made with new, its name with mvl_strdup) that the node frees with
  // its name; null for static ones.
  mvl_cmd_descriptor* owned;
  KvNvAppImplObj* impl;
  int32_t code;  // the first of the node's four function codes
};

void mvl_cmd_node_register(mvl_cmd_node* node);
void mvl_cmd_node_unregister(mvl_cmd_node* node);
void mvl_cmd_node_defun(mvl_cmd_node* node);
void mvl_cmd_node_undefine(mvl_cmd_node* node);
// Runs the node for the host (its function code was invoked): a command object in command mode
// (bracketed by the input toolkit's kdsBegin/kdsEnd for host commands), else the script handler.
void mvl_cmd_node_invoke(mvl_cmd_node* node);
// The node's local name (override 4: a string of the resource library), empty when it has none.
std::string mvl_cmd_node_local_name(const mvl_cmd_node* node);
// The override with the key, or null.
const mvl_cmd_override* mvl_cmd_node_find_override(const mvl_cmd_node* node, int32_t key);
