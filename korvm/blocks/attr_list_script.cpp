// Attribute lists in their script forms, and the script functions that read them from the
// drawing (mvlal-al, mvlal-tal).
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvm/app/command_registry.h"
#include "korvm/base/getargs.h"
#include "korvm/base/script_call.h"
#include "korvm/blocks/attributes.h"
#include "mavren/mvl_heap.h"

namespace {

bool isText(const resbuf* rb) { return rb && rb->restype == RTSTR && rb->resval.str; }

// Steps past the list end or dotted-pair end that closes the element the cursor is inside, lists
// further in stepped over whole.
void skipPastEnd(resbuf*& at) {
  int depth = 0;
  for (; at; at = at->next) {
    if (at->restype == RTLB) {
      ++depth;
    } else if (at->restype == RTLE || at->restype == RTDOTE) {
      if (depth == 0) {
        at = at->next;
        return;
      }
      --depth;
    }
  }
}

// One element ("tag" "value" [("FORMAT" "format")] ...) from its list begin; false when it is
// ill-formed or memory runs out.
bool parseElement(resbuf*& at, mvl_al_att*& cursor, mvl_al_att** head) {
  resbuf* rb = at->next;
  if (!isText(rb) || !isText(rb->next)) return false;
  const char* tag = rb->resval.str;
  const char* value = rb->next->resval.str;
  const char* format = nullptr;
  rb = rb->next->next;
  if (rb && rb->restype == RTLB) {
    resbuf* key = rb->next;
    if (!isText(key) || strcasecmp(key->resval.str, "FORMAT") != 0 || !isText(key->next) || !key->next->next ||
        key->next->next->restype != RTLE)
      return false;
    format = key->next->resval.str;
    rb = key->next->next->next;
  }
  if (!rb) return false;  // the element's own list end must follow
  mvl_al_att* entry = mvl_al_att_build(&cursor, tag, value, format, nullptr);
  if (!entry) return false;
  if (!*head) *head = entry;
  at = rb;
  skipPastEnd(at);
  return true;
}

// The handlers' common body: the list read by the reader with the arguments' flag and mode,
// returned as the script result.
template <class Read>
int answerList(resbuf* arg, int type, void* what, Read read) {
  mvl_set_mvl_trace(1);
  int position = 0;
  int16_t withFormat = 1, mode = 2;
  const short r = mvl_init_getargs(&position, &arg, type, what, RTSHORT + kArgOptional, &withFormat,
                                   RTSHORT + kArgOptional, &mode, kArgEnd);
  if (r != 1 && r != -1) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  mvl_al_att* list = nullptr;
  const int readOk = read(withFormat ? mode : static_cast<int16_t>(2), &list);
  const int built = readOk ? mvl_al_retlist(list, withFormat) : 0;
  mvl_al_att_free(&list);
  if (!readOk || !built) {
    mvl_retnil();
    return mvl_returnrserr();
  }
  return mvl_returnrsrslt();
}

// (mvlal-al ename [with-format [mode]])
int lispAlAl() {
  kds_name insert = {0, 0};
  return answerList(mvl_getargs(), RTENAME, insert,
                    [&](int16_t mode, mvl_al_att** list) { return mvl_al_al(insert, list, mode); });
}

// (mvlal-tal block-name [with-format [mode]])
int lispAlTal() {
  const char* name = nullptr;
  return answerList(mvl_getargs(), RTSTR, &name,
                    [&](int16_t mode, mvl_al_att** list) { return mvl_al_tal(name, list, 1, mode); });
}

const mvl_cmd_descriptor kFunctions[] = {
    {"mvlal-al", MVL_CMD_LISPFUNC, mvl_guarded<lispAlAl>},
    {"mvlal-tal", MVL_CMD_LISPFUNC, mvl_guarded<lispAlTal>},
};
[[maybe_unused]] const bool s_added = mvl_cmd_add_statics(kFunctions);

}  // namespace

extern "C" {

int mvl_build_attr_list(const mvl_al_att* list, resbuf** chain, int16_t withFormat) {
  if (!chain) return 0;
  KvRbChain out;
  KvRbAppender add(out);
  for (const mvl_al_att* a = list; a; a = a->next) {
    const char* tag = a->tag ? a->tag : "";
    const char* value = a->value ? a->value : "";
    if (withFormat && a->format)
      add.append(kvutBuildList(RTLB, RTSTR, tag, RTSTR, value, RTLB, RTSTR, "FORMAT", RTSTR, a->format, RTLE, RTLE,
                               RTNONE));
    else
      add.append(kvutBuildList(RTLB, RTSTR, tag, RTSTR, !withFormat && a->format ? a->format : value, RTLE, RTNONE));
    if (add.failed()) return 0;
  }
  *chain = out.release();
  return 1;
}

int mvl_al_retlist(const mvl_al_att* list, int16_t withFormat) {
  KvRbChain chain;
  const int built = mvl_build_attr_list(list, chain.out(), withFormat);
  if (built && chain) mvl_retlist(chain.get());
  else mvl_retnil();
  return built;
}

int mvl_att_lisp_c(mvl_al_att** head, resbuf** cursor) {
  if (!head || !cursor) return 0;
  mvl_al_att* tail = *head;
  while (tail && tail->next) tail = tail->next;
  resbuf* at = *cursor;
  if (at && at->restype == RTLB && at->next && at->next->restype == RTLB) at = at->next;
  bool ok = true;
  while (at && at->restype == RTLB) {
    if (!parseElement(at, tail, head)) {
      ok = false;
      break;
    }
  }
  if (ok && at && at->restype == RTLE) at = at->next;
  *cursor = at;
  return ok ? 1 : 0;
}

int mvl_al_atts_lisp_c(const resbuf* value, mvl_al_atts** head) {
  if (!head) return 0;
  if (!value || value->restype == RTNIL) return 1;
  if (value->restype != RTLB) return 0;
  mvl_al_atts* tail = *head;
  while (tail && tail->next) tail = tail->next;
  resbuf* at = value->next;
  while (at && at->restype != RTLE) {
    mvl_al_att* list = nullptr;
    if (at->restype == RTNIL) {
      at = at->next;  // an empty attribute list
    } else {
      resbuf* before = at;
      if (at->restype != RTLB || !mvl_att_lisp_c(&list, &at) || at == before) {
        mvl_al_att_free(&list);
        return 0;
      }
    }
    // An empty list keeps its place among the lists too.
    auto* node = static_cast<mvl_al_atts*>(std::calloc(1, sizeof(mvl_al_atts)));
    if (!node) {
      mvl_al_att_free(&list);
      return 0;
    }
    node->list = list;
    if (tail) tail->next = node;
    tail = node;
    if (!*head) *head = node;
  }
  return 1;
}

resbuf* mvl_copy_eed(resbuf** cursor) {
  if (!cursor || !*cursor || (*cursor)->restype != -3) return nullptr;
  resbuf* at = (*cursor)->next;
  if (at && at->restype == 1001) at = at->next;
  KvRbChain out;
  KvRbAppender add(out);
  for (; at && at->restype != RTLE && at->restype != -3 && at->restype != RTNIL; at = at->next)
    if (!add.append(kvutCopyRb(at))) {
      // Out of memory: what was copied goes, the cursor stays where it stood.
      return nullptr;
    }
  *cursor = at;
  return out.release();
}

int mvl_blis_eed_lisp_c(mvl_blis_eed** head, resbuf** cursor) {
  if (!head || !cursor) return 0;
  resbuf* at = *cursor;
  if (!at || at->restype == RTNIL) return 1;
  if (at->restype == RTLB) at = at->next;
  if (!isText(at) || !isText(at->next)) return 0;
  char name[18] = {}, suffix[8] = {};
  std::strncpy(name, at->resval.str, 17);
  std::strncpy(suffix, at->next->resval.str, 6);
  at = at->next->next;
  if (at && at->restype == RTLB) at = at->next;
  mvl_blis_eed* tail = *head;
  while (tail && tail->next) tail = tail->next;
  while (at) {
    KvRbChain data;
    if (at->restype == -3) {
      resbuf* before = at;
      data.reset(mvl_copy_eed(&at));
      if (at == before) return 0;  // no memory for the copy
    } else {
      at = at->next;
    }
    mvl_blis_eed_pair one[2] = {{1, data.get()}, {0, nullptr}};
    mvl_blis_eed* node = mvl_vblis_eed_build(&tail, name, suffix, one);
    if (!node) return 0;
    data.release();  // the request's now
    if (!*head) *head = node;
    while (at && at->restype != -3) at = at->next;
  }
  *cursor = at;
  return 1;
}

}  // extern "C"
