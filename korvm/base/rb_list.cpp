// Result-buffer list library: plain walks over the host's chains, without state.
#include "korvm/base/rb_list.h"

#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "korvm/base/script_call.h"
#include "mavren/mvl_heap.h"

extern "C" {

resbuf* mvl_entassoc(int code, resbuf* chain) {
  for (; chain; chain = chain->next)
    if (chain->restype == code) return chain;
  return nullptr;
}

// Each search resumes behind the previous hit, so the chain is walked once and the last hit is
// kept.
resbuf* mvl_entassoclast(int code, resbuf* chain) {
  resbuf* last = nullptr;
  for (resbuf* hit = mvl_entassoc(code, chain); hit; hit = mvl_entassoc(code, hit->next)) last = hit;
  return last;
}

resbuf* mvl_entassocnth(int code, resbuf* chain, int n) {
  resbuf* hit = mvl_entassoc(code, chain);
  // The first hit counts as number 1, so n of 1 or less skips the loop; with fewer than n hits the
  // result is null.
  for (int i = 1; hit && i < n; ++i) hit = mvl_entassoc(code, hit->next);
  return hit;
}

resbuf* mvl_assoclast(resbuf* chain, int code) {
  if (!chain || chain->restype == code) return nullptr;
  for (resbuf* prev = chain; prev->next; prev = prev->next)
    if (prev->next->restype == code) return prev;
  return nullptr;
}

resbuf* mvl_endlist(resbuf* chain) {
  if (!chain) return nullptr;
  while (chain->next) chain = chain->next;
  return chain;
}

int mvl_rb_prepend(resbuf** holder, resbuf* chain) {
  if (!holder || !chain) return 0;
  // The walk to the end of the new chain comes before *holder changes, because the old first
  // element has to be linked behind it.
  mvl_endlist(chain)->next = *holder;
  *holder = chain;
  return 1;
}

int mvl_rb_append(resbuf** holder, resbuf* chain) {
  if (!holder || !chain) return 0;
  if (*holder) mvl_endlist(*holder)->next = chain;
  else *holder = chain;
  return 1;
}

resbuf* mvl_rbprev(resbuf* chain, resbuf* element) {
  for (; chain; chain = chain->next)
    if (chain->next == element) return chain;
  return nullptr;
}

// Codes that may not be stepped over or reached by mvl_kds_nth.
static bool nthRefused(int code) {
  return code < -3 || (code >= 2000 && code <= 5000) || code > RTT || code == RTVOID ||
         code == RTDOTE || code == RTDXF0;
}

short mvl_kds_nth(int n, resbuf** cursor) {
  if (n < 0) return 0;
  resbuf* rb = *cursor;
  // The checks run in a fixed order: end of chain, list end, refused code, then the position. In
  // "a ( b c ) d" with n = 2, a is 0, the list is 1 and is stepped over through its end, and d is
  // 2. With n = 3 the chain ends and the result is -1.
  for (int i = 0;; ++i) {
    if (!rb) { *cursor = nullptr; return -1; }
    if (rb->restype == RTLE) { *cursor = rb; return -2; }
    if (nthRefused(rb->restype)) { *cursor = rb; return 0; }
    if (i == n) { *cursor = rb; return 1; }
    if (rb->restype == RTLB) {
      resbuf* inner = rb->next;
      int count = 0;
      short r = mvl_listlength(&inner, &count);
      // An unclosed sublist ends the search: the cursor goes where mvl_listlength stopped and its
      // status is passed on.
      if (r != 1) { *cursor = inner; return r; }
      rb = inner->next;
    } else {
      rb = rb->next;
    }
  }
}

short mvl_kds_length(resbuf* element, int* count) {
  return mvl_listlength(&element, count);
}

short mvl_listend(resbuf** cursor, int* count, int closed) {
  *count = 0;
  // Elements count only at depth 0, and a sublist counts once, at its RTLB. For "a ( b c ) d )"
  // with closed set, a, the list and d give 3, and the cursor stays on the last RTLE, which is the
  // one met at depth 0.
  int depth = 0;
  for (resbuf* rb = *cursor; rb; rb = rb->next) {
    switch (rb->restype) {
      case RTLB:
        if (depth == 0) ++*count;
        ++depth;
        break;
      case RTLE:
      case RTDOTE:
        // RTDOTE closes a level just as RTLE does. At depth 0 either one ends the run, which is a
        // success for a closed run alone.
        if (depth > 0) { --depth; break; }
        *cursor = rb;
        return closed ? 1 : 0;
      case RTVOID:
        break;
      case RTNONE:
        *cursor = rb;
        // RTNONE is accepted just as the sole content of an open run; after a counted element or
        // inside a sublist it gives 0.
        return (depth == 0 && !closed && *count == 0) ? 1 : 0;
      default:
        if (depth == 0) ++*count;
        break;
    }
  }
  *cursor = nullptr;
  // Running off the chain is the expected end of an open run, provided each sublist was closed.
  return (depth == 0 && !closed) ? 1 : 0;
}

static bool in(int code, int lo, int hi) { return code >= lo && code <= hi; }

short mvl_restype_format(int code, int keep) {
  // Without keep, related host codes collapse to one format: RTANG and RTORINT to RTREAL, RTPICKS
  // to RTENAME, RTPOINT to RT3DPOINT. buildOne relies on this to switch over few cases.
  if (code == RTREAL || code == RTANG || code == RTORINT) return keep ? code : RTREAL;
  if (in(code, 38, 59) || in(code, 1038, 1051) || in(code, 140, 146) || code == 238 || code == 239)
    return RTREAL;
  if (code == RTSTR || code == RTDXF0) return keep ? code : RTSTR;
  // 1004 and 104 are cut out of the text ranges because they carry binary chunks and are matched
  // further down.
  if (in(code, 0, 9) || (in(code, 1000, 1009) && code != 1004) || code == 999 ||
      (in(code, 100, 109) && code != 104) || in(code, 300, 309) || code == -4 || code == 410)
    return RTSTR;
  if (code == RTSHORT || in(code, 60, 79) || code == 1070 || in(code, 170, 175)) return RTSHORT;
  if (code == RTLONG || code == 1071 || in(code, 90, 99)) return RTLONG;
  if (code == RTENAME || code == RTPICKS) return keep ? code : RTENAME;
  if (code == -1 || code == -2 || in(code, 320, 369)) return RTENAME;
  if (code == RTPOINT || code == RT3DPOINT) return keep ? code : RT3DPOINT;
  if (in(code, 10, 37) || in(code, 1010, 1037) || in(code, 210, 237)) return RT3DPOINT;
  if (code == 1004 || code == 104 || in(code, 310, 319)) return 104;
  if (in(code, 280, 289)) return 280;
  // With keep, a code that no range covers comes back unchanged, except -3, which has no value of
  // its own.
  if (keep && code != -3) return static_cast<short>(code);
  return RTNIL;
}

resbuf* mvl_copylist(resbuf* chain, resbuf* stop) {
  if (!chain || chain == stop) return nullptr;
  KvRbChain copy;
  KvRbAppender out(copy);
  resbuf* rb = chain;
  for (; rb && rb != stop; rb = rb->next) {
    // The host's own element copy duplicates exactly what the host's release frees, so that a
    // copy never shares a text or chunk with its original.
    if (!out.append(kvutCopyRb(rb))) return nullptr;
  }
  // The walk ran off the chain without meeting stop, so the partial copy is given up instead of
  // being returned as if it were complete.
  if (stop && !rb) return nullptr;
  return copy.release();
}

// Makes one element of the code from the next value argument; null on a failure.
static resbuf* buildOne(int code, va_list* ap) {
  // The format decides which type is read from the argument list. It must match what the caller
  // passed, since variadic arguments carry no type.
  int format = mvl_restype_format(code, 0);
  KvRbKind kind = kvutCodeKind(code == RTDXF0 ? 0 : code);
  bool hostOwnsText = kind == KvRbKind::Text || kind == KvRbKind::Handle;
  // An element whose value the host releases as a text must really carry one.
  if (hostOwnsText && format != RTSTR && format != RTNIL) return nullptr;
  // Code 0 ends the pairs in mvl_vbuildlist, so a caller asks for group 0 with RTDXF0 and the
  // element is stored with code 0.
  resbuf* rb = kvutNewRb(code == RTDXF0 ? 0 : code);
  if (!rb) return nullptr;
  switch (format) {
    case RTREAL: rb->resval.real = va_arg(*ap, double); return rb;
    case RTSHORT:
    // Variadic calls promote a short to int, so an int is read and then narrowed.
    case 280: rb->resval.i16 = static_cast<int16_t>(va_arg(*ap, int)); return rb;
    case RTLONG: rb->resval.i32 = static_cast<int32_t>(va_arg(*ap, int)); return rb;
    case RTSTR: {
      const char* text = va_arg(*ap, const char*);
      rb->resval.str = text ? mvl_strdup(text) : nullptr;
      if (rb->resval.str) return rb;
      break;
    }
    case RTENAME: {
      const int64_t* name = va_arg(*ap, const int64_t*);
      if (!name) break;
      rb->resval.name[0] = name[0];
      rb->resval.name[1] = name[1];
      return rb;
    }
    case RT3DPOINT: {
      const double* pt = va_arg(*ap, const double*);
      if (!pt) break;
      for (int i = 0; i < 3; ++i) rb->resval.point[i] = pt[i];
      return rb;
    }
    case 104: {
      const kv_binary* chunk = va_arg(*ap, const kv_binary*);
      if (!chunk || chunk->len < 0) break;
      // An empty chunk returns before the allocation, because malloc may answer null for a size of
      // 0 and that would look like a failure.
      if (chunk->len == 0) return rb;
      rb->resval.bin.data = static_cast<char*>(std::malloc(chunk->len));
      if (!rb->resval.bin.data) break;
      std::memcpy(rb->resval.bin.data, chunk->data, chunk->len);
      rb->resval.bin.len = chunk->len;
      return rb;
    }
    // A code without a value still takes one int from the arguments, which keeps the following
    // pairs in step.
    case RTNIL: (void)va_arg(*ap, int); return rb;
    default: break;
  }
  // The branches that break do so before any value is attached, so freeing the element alone is
  // enough.
  std::free(rb);
  return nullptr;
}

resbuf* mvl_vbuildlist(resbuf** holder, va_list ap) {
  va_list args;
  // The work is done on a copy, and buildOne gets a pointer to it so that its reads advance the
  // position used by the loop.
  va_copy(args, ap);
  resbuf* first = nullptr;
  for (int code = va_arg(args, int); code != 0 && code != RTNONE; code = va_arg(args, int)) {
    resbuf* rb = buildOne(code, &args);
    if (!rb) { first = nullptr; break; }
    // The link of the holder's element is overwritten, so the holder must stand on the last
    // element of its chain; elements behind it would be cut off.
    if (*holder) (*holder)->next = rb;
    *holder = rb;
    if (!first) first = rb;
  }
  va_end(args);
  return first;
}

resbuf* mvl_buildlist(resbuf** holder, ...) {
  va_list ap;
  va_start(ap, holder);
  resbuf* first = mvl_vbuildlist(holder, ap);
  va_end(ap);
  return first;
}

short mvl_paren(resbuf* chain, resbuf** listBegin, resbuf** last) {
  resbuf* lb = kvutNewRb(RTLB);
  if (!lb) { *listBegin = nullptr; *last = nullptr; return 0; }
  lb->next = chain;
  // A null chain yields "( )", the list begin serving as the end. Otherwise *last is read here, so
  // the caller must set it beforehand, to null or to the true last element.
  resbuf* end = chain ? (*last ? *last : mvl_endlist(chain)) : lb;
  *listBegin = lb;
  resbuf* le = kvutNewRb(RTLE);
  // The list begin is already linked in front of the chain, so after this failure the caller still
  // reaches the elements through *listBegin.
  if (!le) { *last = nullptr; return 0; }
  end->next = le;
  *last = le;
  return 1;
}

short mvl_unparen(resbuf** holder, resbuf** rest) {
  resbuf* lb = *holder;
  *holder = nullptr;
  if (!lb || lb->restype != RTLB) return 0;
  resbuf* end = lb->next;
  int count = 0;
  if (mvl_listlength(&end, &count) != 1) return 0;
  // The copy stops before the list end. An empty list has nothing to copy, so it gives null and
  // the function returns 0.
  resbuf* copy = mvl_copylist(lb->next, end);
  if (!copy) return 0;
  if (rest) *rest = end->next;
  *holder = copy;
  return 1;
}

short mvl_unwrap_list(resbuf** holder) {
  resbuf* lb = holder ? *holder : nullptr;
  if (!lb || lb->restype != RTLB) return 0;
  resbuf* end = lb->next;
  int count = 0;
  // The end must be an RTLE and the last element: "( a ) b" holds more than one value, and so
  // stays as it is.
  if (mvl_listlength(&end, &count) != 1 || end->restype != RTLE || end->next) return 0;
  for (resbuf* rb = lb->next; rb != end; rb = rb->next) {
    if (rb->restype == RTDOTE) return 0;  // a dotted pair is a value, not a wrapping list
    if (rb->restype == RTLB) {  // step over a nested list as one element
      resbuf* inner = rb->next;
      int n = 0;
      if (mvl_listlength(&inner, &n) != 1) return 0;
      // Stands on the end of the nested list; the loop's own step then moves past it, so dotted
      // pairs inside nested lists are not seen here.
      rb = inner;
    }
  }
  // The parentheses go, what they held stays in the holder.
  resbuf* inner = lb->next == end ? nullptr : lb->next;
  if (inner) {
    resbuf* last = inner;
    while (last->next != end) last = last->next;
    // The list end goes first, which also ends the inner chain with null. The list begin is
    // dropped afterwards, up to the first inner element; for "( )" inner is null and that one call
    // drops both.
    kvutDropRbs(&last->next, nullptr);
  }
  kvutDropRbs(holder, inner);
  return 1;
}

int mvl_reorg(resbuf* chain) {
  resbuf* prev = nullptr;
  for (resbuf* rb = chain; rb;) {
    // "a RTDOTE b c" becomes "a b RTDOTE c". The walk resumes behind the moved element, so the
    // same RTDOTE is not moved again.
    if (rb->restype != RTDOTE) { prev = rb; rb = rb->next; continue; }
    resbuf* after = rb->next;
    // Pairs before this point have already been moved when 0 is returned.
    if (!prev || !after) return 0;
    prev->next = after;
    rb->next = after->next;
    after->next = rb;
    prev = rb;
    rb = rb->next;
  }
  return 1;
}

void mvl_rev(resbuf** holder) {
  resbuf* done = nullptr;
  for (resbuf* rb = *holder; rb;) {
    // The next element is remembered before the link is turned round. Being flat, the reversal
    // makes ") b a (" out of "( a b )".
    resbuf* next = rb->next;
    rb->next = done;
    done = rb;
    rb = next;
  }
  *holder = done;
}

short mvl_reverse(resbuf* chain, resbuf** result) {
  *result = nullptr;
  if (!chain) return 1;
  // Copying first leaves the caller's chain as it was; the copy is then reversed in place.
  resbuf* copy = mvl_copylist(chain, nullptr);
  if (!copy) return 0;
  mvl_rev(&copy);
  *result = copy;
  return 1;
}

resbuf* mvl_assolis_del(resbuf* chain, const int* codes, int count) {
  // link addresses the pointer that leads to the current element, at first the local chain itself,
  // so removing the first element needs no special case and updates the returned value.
  resbuf** link = &chain;
  while (resbuf* rb = *link) {
    bool drop = false;
    for (int i = 0; i < count && !drop; ++i) drop = rb->restype == codes[i];
    if (drop) kvutDropRbs(link, rb->next);
    else link = &rb->next;
  }
  return chain;
}

resbuf* mvl_delsupfldxf(resbuf* entityList) {
  resbuf* type = mvl_entassoc(0, entityList);
  bool hatch = type && type->resval.str && strcasecmp(type->resval.str, "HATCH") == 0;
  // For a hatch the fourth place repeats -2 instead of naming 76, which keeps the count at 4. A
  // list without a group 0 text is not taken for a hatch.
  const int codes[4] = {5, -1, -2, hatch ? -2 : 76};
  return mvl_assolis_del(entityList, codes, 4);
}

int mvl_kommastring(resbuf* chain, char** text) {
  *text = nullptr;
  if (!chain) return 0;
  size_t size = 0;
  for (resbuf* rb = chain; rb; rb = rb->next) {
    // Only elements that carry a text are read as one.
    if (kvutCodeKind(rb->restype) != KvRbKind::Text) return 0;
    // The extra byte per element pays for the commas and the final null: "AB" and "C" need 3 + 2 =
    // 5 bytes for "AB,C". A null text counts as empty.
    size += (rb->resval.str ? std::strlen(rb->resval.str) : 0) + 1;
  }
  char* out = static_cast<char*>(mvl_malloc(size));
  if (!out) return 0;
  char* p = out;
  for (resbuf* rb = chain; rb; rb = rb->next) {
    if (rb != chain) *p++ = ',';
    size_t n = rb->resval.str ? std::strlen(rb->resval.str) : 0;
    // memcpy must not get a null pointer even for zero bytes, hence the empty literal.
    std::memcpy(p, rb->resval.str ? rb->resval.str : "", n);
    p += n;
  }
  *p = '\0';
  *text = out;
  return 1;
}

int mvl_rbstr_replace(char* oldText, const char* newText, resbuf* element, int* severity,
                      int* messageNumber) {
  if (!element || !newText) return 0;
  size_t newLen = std::strlen(newText);
  char* block = oldText;
  // A text of equal length is overwritten in its own block. newText must not lie inside oldText,
  // because the block may be moved and memcpy does not allow overlap.
  if (!oldText || std::strlen(oldText) != newLen) {
    block = static_cast<char*>(mvl_realloc(oldText, newLen + 1));
    if (!block) {
      if (severity && messageNumber) { *severity = 3; *messageNumber = 450; }
      return 0;
    }
  }
  std::memcpy(block, newText, newLen + 1);
  // The block may have moved, so the element is pointed at it again, and the caller's oldText is
  // no longer to be used.
  element->resval.str = block;
  return 1;
}

}  // extern "C"

bool mvl_unparen_value(KvRbChain& value) {
  if (!value || value->restype != RTLB) return true;
  resbuf* holder = value.get();
  resbuf* rest = nullptr;
  // rest points into the old chain, so it is tested before reset puts the copy in that chain's
  // place. When something follows the list, the value still becomes the inner elements although
  // the answer is false.
  const bool ok = mvl_unparen(&holder, &rest) == 1 && !rest;
  value.reset(holder);  // the copy of the contents (null when none was made) in place of the list
  return ok;
}

bool mvl_set_group_text(resbuf* chain, int code, const char* text) {
  resbuf* rb = mvl_entassoc(code, chain);
  if (!rb || !text) return false;
  // The copy is made before the old text is freed, so a failure changes nothing and text may even
  // point into the old one. The code must be one whose value is a heap text.
  char* copy = mvl_strdup(text);
  if (!copy) return false;
  mvl_free(rb->resval.str);
  rb->resval.str = copy;
  return true;
}

const resbuf* mvl_next_element(const resbuf* rb) {
  if (!rb) return nullptr;
  if (rb->restype != RTLB) return rb->next;
  int depth = 0;
  for (; rb; rb = rb->next) {
    // The first RTLB raises the depth to 1, and the end that brings it back to 0 closes the
    // sublist: in "( a ( b ) ) c" the depth runs 1, 2, 1, 0 and the result is c.
    if (rb->restype == RTLB) ++depth;
    else if ((rb->restype == RTLE || rb->restype == RTDOTE) && --depth == 0) return rb->next;
  }
  return nullptr;
}
