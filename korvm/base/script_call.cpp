// The calling convention's own work on argument chains: the list-shape check, the unwrapping of
// group-code lists, the trace flag, the status helpers and the small argument helpers. The
// calls into the host's script interface are in script_results.cpp.
#include "korvm/base/script_call.h"

// One module-wide flag; handlers set it to 1 on entry.
static int g_mvlTrace = 1;

extern "C" {

int mvl_returnrsrslt(void) { return 0; }
int mvl_returnrserr(void) { return 3; }
int mvl_initargs(void) { return 1; }
void mvl_exitargs(void) {}
int mvl_putres(void) { return 1; }

short mvl_set_mvl_trace(int level) {
  if (level < 0) return static_cast<short>(g_mvlTrace & 0xffff);
  g_mvlTrace = level;
  return 1;
}

// Types a list may hold: -4 to 1999, 5001 to 5010, 5015, 5019 and 5021 (and list framing).
static bool listTypeAccepted(int code) {
  if (code >= -4 && code <= 1999) return true;
  if (code >= RTREAL && code <= RTLONG) return true;
  return code == 5015 || code == RTNIL || code == RTT;
}

short mvl_listlength(resbuf** cursor, int* count) {
  *count = 0;
  // Iterative, so that deeply nested input cannot exhaust the stack.
  int depth = 0;
  for (resbuf* rb = *cursor; rb; rb = rb->next) {
    int code = rb->restype;
    if (code == RTLE || code == RTDOTE) {
      if (depth == 0) { *cursor = rb; return 1; }
      --depth;
      if (depth == 0) ++*count;  // a whole sublist counts as one element
      continue;
    }
    if (code == RTLB) { ++depth; continue; }
    if (!listTypeAccepted(code)) { *cursor = rb; return 0; }
    if (depth == 0) ++*count;
  }
  *cursor = nullptr;
  return -1;
}

int mvl_checkargrep(resbuf** cursor, int type, int* count) {
  *count = 0;
  while (*cursor && (*cursor)->restype == type) {
    ++*count;
    *cursor = (*cursor)->next;
  }
  return 1;
}

int mvl_conv_RTT_RTNIL(const resbuf* argument, short* value) {
  if (!argument) return 1;
  if (argument->restype == RTT) { *value = 1; return 1; }
  if (argument->restype == RTNIL) { *value = 0; return 1; }
  return 0;
}

resbuf* mvl_corrgetargs(resbuf* argument) {
  if (!argument) return nullptr;
  resbuf* rest = kvutNewRb(argument->restype);
  if (!rest) return nullptr;
  *rest = *argument;
  // The host's list now ends here; the value bits stay, but a short owns nothing to release.
  argument->restype = RTSHORT;
  argument->next = nullptr;
  return rest;
}

}  // extern "C"

resbuf* mvl_unwrap_group_lists(resbuf* chain) {
  resbuf* head = chain;
  resbuf* prev = nullptr;
  resbuf* rb = chain;
  while (rb) {
    if (rb->restype == RTLB && rb->next && rb->next->restype < RTNONE) {
      resbuf* first = rb->next;
      if (rb == head) {
        head = first;  // the list begin stays linked in front and is left to the host
      } else {
        kvutDropRbs(&prev->next, first);
      }
      // Drop the list end that closes this list (depth 0 from its first inner element).
      int depth = 0;
      resbuf* before = nullptr;
      for (resbuf* walk = first; walk; before = walk, walk = walk->next) {
        if (walk->restype == RTLB) { ++depth; continue; }
        if (walk->restype != RTLE) continue;
        if (depth > 0) { --depth; continue; }
        kvutDropRbs(&before->next, walk->next);  // before exists: first is a group code, not a list end
        break;
      }
      // Lists further inside are examined as well; prev already links to first.
      rb = first;
      continue;
    }
    prev = rb;
    rb = rb->next;
  }
  return head;
}
