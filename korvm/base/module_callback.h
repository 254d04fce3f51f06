// Component start/stop callbacks. A component that must work at module start-up and unload
// declares one static node; its constructor links it into the module-wide list (newest first),
// and the application frame calls every node with 1 at start-up and 2 at unload, both times
// from the newest node to the oldest:
//   static int32_t myComponent(int32_t event) { ... }
//   static MvlModuleCallback s_myComponent(myComponent);
#pragma once

#include <cstdint>

typedef int32_t (*MvlModuleCallbackFn)(int32_t event);

enum : int32_t {
  kMvlModuleStart = 1,
  kMvlModuleUnload = 2,
};

class MvlModuleCallback {
 public:
  // Links the node in front of the list at head (by default the module's list).
  explicit MvlModuleCallback(MvlModuleCallbackFn callback, MvlModuleCallback** head = nullptr);
  MvlModuleCallback(const MvlModuleCallback&) = delete;
  MvlModuleCallback& operator=(const MvlModuleCallback&) = delete;

  MvlModuleCallback* next;
  MvlModuleCallbackFn callback;
};

// The head of the module's list (null while empty).
MvlModuleCallback** mvl_module_callbacks();
// Calls every callback from head along the list with the event; results are not looked at and
// a callback that fails (or throws) does not stop the walk.
void mvl_module_callbacks_run(MvlModuleCallback* head, int32_t event);
// Reports the exception being handled (call it in a catch block) as the module reports a
// component that failed: the framework's message exception reports itself, another exception
// prints its text.
void mvl_report_exception();
