// Command objects: a descriptor whose work is done by an object instead of a plain handler names
// a factory, which makes a new object for each run. The registry asks whether the command may
// run now, brackets the run in one save-stack level (none with MVL_CMD_NOSAVE) and handles the
// "-" form of the command name: a command entered as "-name" runs with CMDDIA 0, and CMDDIA is 1
// again when it ends.
//
// A run, in order: check(1) and the command-state check; CMDDIA and the save level; prepare(0);
// runAsLisp(0) when run as a script function, runAsCommand() when run as a command; finish(the
// run's result, 0); the level closed and CMDDIA given back; the object deleted. 0 is success;
// the registry answers 2 when it refuses the run (no factory object, a refused check, a level
// that cannot be opened), and then leaves no level open.
//
// The classes of the modules that use command objects derive from KvNvCmdObject; this module
// has none of its own.
#pragma once

#include <cstdint>

#include "korvm/app/command_registry.h"

class KvNvCmdObject {
 public:
  enum : uint8_t {
    kCommandMode = 0x1,   // runs as a command (not as a script function)
    kNegativeName = 0x2,  // the command was entered with a leading "-"
    kCmdDiaOff = 0x4,     // the registry switched CMDDIA off for the run
  };

  KvNvCmdObject() = default;
  virtual ~KvNvCmdObject() = default;
  KvNvCmdObject(const KvNvCmdObject&) = delete;
  KvNvCmdObject& operator=(const KvNvCmdObject&) = delete;

  // Whether the object is willing to run now.
  virtual bool check(int32_t arg) {
    (void)arg;
    return true;
  }
  virtual int32_t prepare(int32_t arg) {
    (void)arg;
    return 0;
  }
  virtual int32_t runAsLisp(int32_t arg) = 0;
  virtual int32_t runAsCommand() { return runAsLisp(0); }
  // The protocol's result, from the run's.
  virtual int32_t finish(int32_t result, int32_t arg) {
    (void)result;
    (void)arg;
    return 0;
  }

  uint8_t flags = 0;
};

// Runs the node's command object in command mode or as a script function (which first sets the
// script result to nothing); the protocol's result (2 without a factory object). Nothing the
// object throws gets past: it is reported and the run answers 2.
int mvl_cmd_node_run_object(mvl_cmd_node* node, bool commandMode);
// The steps around the run: begin answers 0 when the run may go on (the level is open), else 2
// with nothing left changed; end closes what begin opened and answers 0.
int mvl_cmd_node_begin(mvl_cmd_node* node, KvNvCmdObject* object);
int mvl_cmd_node_end(mvl_cmd_node* node, KvNvCmdObject* object);
// KvMe's command-state check for the node (its local name, else its global name, and the
// overrides 10, 7, 8 and 9, else the application's defaults); forCommand is the check's switch.
bool mvl_cmd_node_allowed(mvl_cmd_node* node, int32_t forCommand);
