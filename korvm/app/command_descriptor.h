// The registration of host commands and script functions: what a unit needs to declare its
// entries as a table of static descriptors and hand them to the application object from its
// static initialisers (the registry itself: command_registry.h). Declarations only, so that
// every folder, base too, can register its script functions without seeing the application:
//
//   static int myHandler();
//   static const mvl_cmd_descriptor s_myFns[] = {{"mvlmyfn", MVL_CMD_LISPFUNC, myHandler}};
//   [[maybe_unused]] static const bool s_myFnsAdded = mvl_cmd_add_statics(s_myFns);
#pragma once

#include <cstdint>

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

// Hands a static descriptor to the main module's application object; the new node, or null.
mvl_cmd_node* mvl_cmd_add_static(const mvl_cmd_descriptor* desc);
// Hands every descriptor of a static table (an array of mvl_cmd_descriptor) over, in the
// table's order; true.
template <class Table>
bool mvl_cmd_add_statics(const Table& table) {
  for (const mvl_cmd_descriptor& desc : table) mvl_cmd_add_static(&desc);
  return true;
}
