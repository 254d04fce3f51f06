// The registry of host commands and script functions. Each source unit declares its entries as
// a table of static descriptors and hands them to the application object from its static
// initialisers:
//
//   static int myHandler();
//   static const mvl_cmd_descriptor s_myFns[] = {{"mvlmyfn", MVL_CMD_LISPFUNC, myHandler}};
//   [[maybe_unused]] static const bool s_myFnsAdded = mvl_cmd_add_statics(s_myFns);
//
// Node n owns the function codes 4n (name), 4n+1 ("-" name), 4n+2 (local name) and 4n+3
// ("-" local name). Script functions are defined in each drawing when it loads and undefined
// when it unloads; host commands are added to the host's command stack at start-up and removed
// at unload. A walk of the list meets the newest registration first.
#pragma once

#include <cstdint>
#include <string>

class KvNvAppImplObj;
class KvNvCmdObject;
struct mvl_cmd_node;

enum : uint32_t {
  MVL_CMD_LISP = 0x80000000u,       // a script function, never a host command
  MVL_CMD_DASHED = 0x40000000u,     // also the names with a leading "-"
  MVL_CMD_NOSAVE = 0x20000000u,     // its command object runs without a save-stack level
  MVL_CMD_DEFUN = 0x00000800u,      // define it in every drawing
  MVL_CMD_HOSTFLAGS = 0x1ffff7ffu,  // the host's own command flags
  MVL_CMD_LISPFUNC = MVL_CMD_LISP | MVL_CMD_DEFUN,
};

// Override keys.
enum : int32_t {
  MVL_CMD_OVR_GROUP = 1,       // command group (text)
  MVL_CMD_OVR_HELPINDEX = 2,   // product-key index for help
  MVL_CMD_OVR_UICONTEXT = 3,   // function returning the UI context
  MVL_CMD_OVR_LOCALNAME = 4,   // string id of the local name in the resource library
  MVL_CMD_OVR_SAVEFLAGS = 6,
  MVL_CMD_OVR_STATECHECK1 = 7,
  MVL_CMD_OVR_STATECHECK2 = 8,
  MVL_CMD_OVR_STATECHECK3 = 9,
  MVL_CMD_OVR_STATECHECK0 = 10,
};

// A key and its value; pointer-sized, since some values are texts or functions.
struct mvl_cmd_override {
  int32_t key;
  intptr_t value;
};

typedef int (*MvlScriptHandler)();
typedef void (*MvlCommandHandler)();
// Makes a new command object (command_object.h) for one run of the node; null when it cannot.
typedef KvNvCmdObject* (*MvlCommandFactory)(mvl_cmd_node* node);
typedef void* (*MvlUiContextFn)();

struct mvl_cmd_descriptor {
  const char* name;
  uint32_t flags;
  MvlScriptHandler lispFunc = nullptr;
  MvlCommandHandler cmdFunc = nullptr;
  MvlCommandFactory factory = nullptr;
  const mvl_cmd_override* overrides = nullptr;  // ended by key 0; null for none
};

struct mvl_cmd_node {
  mvl_cmd_node* next;
  const mvl_cmd_descriptor* desc;
  // A run-time descriptor (made with new, its name with mvl_strdup) that the node frees with
  // its name; null for static ones.
  mvl_cmd_descriptor* owned;
  KvNvAppImplObj* impl;
  int32_t code;  // the first of the node's four function codes
};

// Hands a static descriptor to the main module's application object; the new node, or null.
mvl_cmd_node* mvl_cmd_add_static(const mvl_cmd_descriptor* desc);
// Hands every descriptor of a static table (an array of mvl_cmd_descriptor) over, in the
// table's order; true.
template <class Table>
bool mvl_cmd_add_statics(const Table& table) {
  for (const mvl_cmd_descriptor& desc : table) mvl_cmd_add_static(&desc);
  return true;
}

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
