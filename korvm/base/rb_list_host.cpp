// The list functions that reach the host: handles turned into entity names, and script
// invocation seen by the editor queue as a command.
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_script.h"
#include "korvm/base/frame_hooks.h"
#include "korvm/base/rb_list.h"
#include "mavren/mvl_heap.h"

bool mvl_handle_ent(const resbuf* rb, kds_name ent) {
  return rb && (rb->restype == 5 || rb->restype == 1005) && rb->resval.str &&
         kvdbHandEnt(rb->resval.str, ent) == RTNORM;
}

extern "C" int mvl_hlis2elis(resbuf** holder) {
  resbuf** link = holder;
  while (resbuf* rb = *link) {
    kds_name ent;
    if (mvl_handle_ent(rb, ent)) {
      mvl_free(rb->resval.str);
      rb->restype = RTENAME;
      rb->resval.name[0] = ent[0];
      rb->resval.name[1] = ent[1];
      link = &rb->next;
    } else {
      kvutDropRbs(link, rb->next);
    }
  }
  return 1;
}

// The frame's host editor reactor as it is now: the reactor exists only while the frame has
// editor clients, so a client that removes itself, or the invoked function, can take it away.
static KvEditorReactor* currentEditorReactor() {
  auto editor = mvl_frame_hooks().editorReactor;
  return editor ? editor() : nullptr;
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
