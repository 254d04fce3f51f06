// Component start/stop callbacks.
#include "korvm/base/module_callback.h"

#include <exception>

#include "mavren/mv_msg_exception.h"
#include "mavren/mvl_output.h"

// Constant-initialised, so that it is null before any static node is constructed.
static MvlModuleCallback* g_mvlModuleCallbacks = nullptr;

MvlModuleCallback** mvl_module_callbacks() { return &g_mvlModuleCallbacks; }

MvlModuleCallback::MvlModuleCallback(MvlModuleCallbackFn cb, MvlModuleCallback** head)
    : next(nullptr), callback(cb) {
  MvlModuleCallback** list = head ? head : &g_mvlModuleCallbacks;
  next = *list;
  *list = this;
}

void mvl_module_callbacks_run(MvlModuleCallback* head, int32_t event) {
  for (MvlModuleCallback* node = head; node; node = node->next) {
    if (!node->callback) continue;
    // One failing component must not keep the others from starting or stopping.
    try {
      (void)node->callback(event);
    } catch (...) {
      mvl_report_exception();
    }
  }
}

void mvl_report_exception() {
  try {
    throw;
  } catch (const MvMsgException& e) {
    e.report();
  } catch (const std::exception& e) {
    mvl_printf("\n%s", e.what());
  } catch (...) {
  }
}
