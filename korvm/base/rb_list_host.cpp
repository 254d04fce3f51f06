// The list functions that reach the host: selection sets built from lists, handles turned into
// entity names, and script invocation seen by the editor queue as a command.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/rb_list.h"
#include "korvm/input/ss_registry.h"
#include "mavren/mvl_heap.h"

namespace {

bool isHandleGroup(const resbuf* rb) { return rb->restype == 5 || rb->restype == 1005; }

short listToSet(resbuf* chain, kds_name ss, bool handles) {
  short result = 1;
  bool added = false;
  bool ready = true;
  if (ss[0] == 0 && ss[1] == 0) {
    if (!chain) ready = false;
    else if (mvl_ssadd(ss, nullptr, 5007) != 1) ready = false, result = 0;
  }
  if (ready) {
    for (resbuf* rb = chain; rb; rb = rb->next) {
      kds_name ent;
      if (handles) {
        if (!isHandleGroup(rb) || !rb->resval.str || kvdbHandEnt(rb->resval.str, ent) != RTNORM) continue;
      } else {
        if (rb->restype != RTENAME) continue;
        ent[0] = rb->resval.name[0];
        ent[1] = rb->resval.name[1];
      }
      if (mvl_ssadd(ss, ent, -5006) != 1) {
        result = 0;
        break;
      }
      added = true;
    }
    if (added) return result;
  }
  mvl_ssfree(ss);
  ss[0] = ss[1] = 0;
  return result;
}

}  // namespace

extern "C" short mvl_enamlis2ss(resbuf* chain, kds_name ss) { return listToSet(chain, ss, false); }
extern "C" short mvl_hlis2ss(resbuf* chain, kds_name ss) { return listToSet(chain, ss, true); }

extern "C" int mvl_hlis2elis(resbuf** holder) {
  resbuf* head = *holder;
  resbuf* prev = nullptr;
  for (resbuf* rb = head; rb;) {
    resbuf* next = rb->next;
    kds_name ent;
    if (isHandleGroup(rb) && rb->resval.str && kvdbHandEnt(rb->resval.str, ent) == RTNORM) {
      mvl_free(rb->resval.str);
      rb->restype = RTENAME;
      rb->resval.name[0] = ent[0];
      rb->resval.name[1] = ent[1];
      prev = rb;
    } else {
      if (prev) prev->next = next; else head = next;
      rb->next = nullptr;
      kvutRelRb(rb);
    }
    rb = next;
  }
  *holder = head;
  return 1;
}

// The dispatcher's host editor reactor as it is now: the reactor exists only while the Editor
// queue has clients, so a client that removes itself, or the invoked function, can take it away.
static KvEditorReactor* currentEditorReactor() {
  MvDisp* disp = mvl_disp_get();
  return disp ? disp->getEditorReactor() : nullptr;
}

extern "C" int mvl_cmdinvoke(const resbuf* args, resbuf** result) {
  const char* name = nullptr;
  if (args && args->restype == RTSTR && args->resval.str)
    name = args->resval.str + std::strspn(args->resval.str, "_.'-");
  KvEditorReactor* editor = name ? currentEditorReactor() : nullptr;
  if (!editor) return kvedInvoke(args, result);
  editor->commandWillStart(name);
  int status = kvedInvoke(args, result);
  if ((editor = currentEditorReactor())) editor->commandEnded(name);
  return status;
}
