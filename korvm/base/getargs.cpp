// The positional and keyword argument parsers of script functions.
#include "korvm/base/getargs.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <limits>

#include "korvm/base/rb_list.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"
#include "zor/zor_service.h"

namespace {

// Turns the linked list of script arguments into C++ values, guided by codes and destinations
// passed as variable arguments. The positional parser walks codes and arguments side by side and
// stores through convertPositional. The keyword parser handles one keyword at a time: it decodes
// the codes into nodes, finds the sublist, chooses a node by the value's type and converts,
// falling back on convertPositional for plain types. Destinations are written as parsing proceeds,
// so a failure can leave earlier ones set. Two further functions turn a single argument into a
// terminated array.
bool isNumber(const resbuf* rb) {
  return rb && (rb->restype == RTREAL || rb->restype == RTSHORT || rb->restype == RTLONG);
}

bool isReal(int code) { return code == RTREAL || code == RTANG || code == RTORINT; }

// Reads a real, angle, orientation, short or long as a double.
bool readDouble(const resbuf* rb, double* out) {
  if (isReal(rb->restype)) { *out = rb->resval.real; return true; }
  if (rb->restype == RTSHORT) { *out = rb->resval.i16; return true; }
  if (rb->restype == RTLONG) { *out = rb->resval.i32; return true; }
  return false;
}

// Widens a short but refuses a real, so no fraction is silently lost.
bool readLong(const resbuf* rb, int32_t* out) {
  if (rb->restype == RTSHORT) { *out = rb->resval.i16; return true; }
  if (rb->restype == RTLONG) { *out = rb->resval.i32; return true; }
  return false;
}

// Copies three coordinates for a 2D point as well, so each point destination needs room for three
// doubles.
bool readPoint(const resbuf* rb, double* out) {
  if (rb->restype != RTPOINT && rb->restype != RT3DPOINT) return false;
  for (int i = 0; i < 3; ++i) out[i] = rb->resval.point[i];
  return true;
}

// The type must match exactly: an entity name is not taken for a selection set, nor the reverse.
bool readName(const resbuf* rb, int type, int64_t* out) {
  if (rb->restype != type) return false;
  out[0] = rb->resval.name[0];
  out[1] = rb->resval.name[1];
  return true;
}

// Stores one argument into a destination of a positional code 5001-5010.
bool convertPositional(int code, const resbuf* rb, void* dest) {
  switch (code) {
    case RTREAL: case RTANG: case RTORINT: return readDouble(rb, static_cast<double*>(dest));
    case RTPOINT: case RT3DPOINT: return readPoint(rb, static_cast<double*>(dest));
    case RTSHORT:
      // A long is refused even when its value would fit, while RTLONG accepts a short.
      if (rb->restype != RTSHORT) return false;
      *static_cast<int16_t*>(dest) = rb->resval.i16;
      return true;
    case RTLONG: return readLong(rb, static_cast<int32_t*>(dest));
    case RTSTR:
      // The destination receives the argument's own text pointer, so it must not outlive the
      // argument list.
      if (rb->restype != RTSTR) return false;
      *static_cast<char**>(dest) = rb->resval.str;
      return true;
    case RTENAME: case RTPICKS: return readName(rb, code, static_cast<int64_t*>(dest));
    default: return false;
  }
}

// Codes refused before anything else: 5014, 5016-5019, 5021 with their modified forms, and the
// bare modifiers 5200, 5400, 5600.
bool refusedAtOnce(int code) {
  // Undoing each modifier in turn catches modified forms: 5416 less 400 is 5016, which is refused.
  for (int mod : {0, 200, 400, 600}) {
    int base = code - mod;
    if (base == RTVOID || (base >= RTLB && base <= RTNIL) || base == RTT) return true;
  }
  return code == 5200 || code == 5400 || code == 5600;
}

}  // namespace

extern "C" short mvl_vinit_getargs(int* position, resbuf** cursor, va_list specs) {
  va_list ap;
  // Works on a copy, so the caller's va_list is not advanced.
  va_copy(ap, specs);
  *position = 0;
  short result = 1;
  resbuf* cur = *cursor;
  bool failed = false;
  for (;;) {
    int code = va_arg(ap, int);
    if (code == RTNONE) break;
    if (code == 0) {
      // A leftover argument is a failure, and the cursor stays on it. With kArgRest above, it is
      // simply left for the caller.
      if (cur) failed = true;
      break;
    }
    // Counts value codes from 1, skips included but not the end code: if the third code fails, the
    // position is 3.
    ++*position;
    // Comes before the test for a missing argument, so a refused code fails even where an optional
    // one would be passed over.
    if (refusedAtOnce(code)) { failed = true; break; }
    // A missing skipped argument leaves the result at 1, unlike the optional values below, which
    // turn it into -1.
    if (code == 7200) {
      if (!cur) continue;
      code = 7000;
    }
    // With an argument present only the 200 is taken off here: 5601 becomes 5401, the next test
    // accepts nil, and otherwise 5001 remains.
    if ((code >= 5201 && code <= 5210) || (code >= 5601 && code <= 5610) || code == 8200) {
      if (!cur) {
        (void)va_arg(ap, void*);
        // The destination was read and dropped to keep codes and destinations in step. Parsing
        // goes on, so a required code that follows still fails.
        result = -1;
        continue;
      }
      code -= 200;
    }
    if (!cur) { failed = true; break; }
    if (code == 7000) {
      if (cur->restype != RTLB) { cur = cur->next; continue; }
      // Counting starts behind the opening element and leaves end on the matching close, so a
      // nested list is skipped as one argument. On failure the cursor shows where the count
      // stopped.
      resbuf* end = cur->next;
      int count = 0;
      if (mvl_listlength(&end, &count) != 1) { cur = end; failed = true; break; }
      cur = end->next;
      continue;
    }
    if (code >= 5401 && code <= 5410) {
      if (cur->restype == RTNIL) {
        (void)va_arg(ap, void*);
        // Nil uses up the argument, but the destination keeps the caller's default.
        cur = cur->next;
        continue;
      }
      code -= 400;
    }
    if (code == 8000) {
      if (cur->restype != RTT && cur->restype != RTNIL) { failed = true; break; }
      // The argument itself becomes a short, so a later reading of the list sees one.
      cur->resval.i16 = cur->restype == RTT ? 1 : 0;
      // Changed only after the value was derived from the old type. A second parse of the same
      // list must read this argument as a short, since the flag code would now refuse it.
      cur->restype = RTSHORT;
      code = RTSHORT;
    }
    void* dest = va_arg(ap, void*);
    // The range test also refuses codes that belong only to the keyword parser, such as 7001.
    if (code < RTREAL || code > RTLONG || !dest || !convertPositional(code, cur, dest)) {
      failed = true;
      break;
    }
    cur = cur->next;
  }
  va_end(ap);
  *cursor = cur;
  // A failure overrides the -1 of an optional argument missed earlier. The cursor is written back
  // in either case.
  return failed ? 0 : result;
}

extern "C" short mvl_init_getargs(int* position, resbuf** cursor, ...) {
  va_list ap;
  va_start(ap, cursor);
  short r = mvl_vinit_getargs(position, cursor, ap);
  va_end(ap);
  return r;
}

namespace {

// Decodes a keyword code into its base type and modifiers; false for codes no family knows.
bool decodeAssocCode(int code, MvlAssocSpec* node) {
  // The family's lowest code, used below to tell a modifier from the code itself.
  int base;
  if (code >= 7000 && code <= 7600) base = 7000;
  else if (code >= 6000 && code <= 6600) base = 6000;
  else if (code >= 8000 && code <= 8200) base = 8000;
  else if (code >= 5001 && code <= 5610) base = 5001;
  else return false;
  node->optional = 0;
  node->nilOk = 0;
  // The largest modifier is tried first: 5601 less 600 is 5001, so both flags are set. For 7400,
  // 6800 is below 7000, so the next test takes off 400 and sets only nilOk.
  if (code - 600 >= base) { node->optional = node->nilOk = 1; code -= 600; }
  else if (code - 400 >= base) { node->nilOk = 1; code -= 400; }
  else if (code - 200 >= base) { node->optional = 1; code -= 200; }
  // Catches what lies between the valid codes: 7050 carries no modifier and matches no type.
  if (!((code >= RTREAL && code <= RTLONG) || code == 6000 || code == 7000 || code == 8000))
    return false;
  node->type = static_cast<int16_t>(code);
  return true;
}

void freeNodes(MvlAssocSpec* node) {
  while (node) {
    MvlAssocSpec* next = node->next;
    std::free(node);
    node = next;
  }
}

// The nodes keep the caller's order, so of two nodes with the same type the one given first wins.
MvlAssocSpec* firstOfType(MvlAssocSpec* nodes, int type) {
  for (; nodes; nodes = nodes->next)
    if (nodes->type == type) return nodes;
  return nullptr;
}

// Each search for a type takes the first node of that type or, when there is none, the first
// 7000 node; the next type of the order is only tried when the group has neither.
MvlAssocSpec* search(MvlAssocSpec* nodes, std::initializer_list<int> order) {
  for (int type : order) {
    if (MvlAssocSpec* n = firstOfType(nodes, type)) return n;
    // With a group of RTREAL and 7000, a short goes to the list node: RTSHORT is sought first, is
    // not there, and the 7000 node ends the search before RTREAL is tried.
    if (MvlAssocSpec* list = firstOfType(nodes, 7000)) return list;
  }
  return nullptr;
}

// Chooses the node of a group for the values that start at first.
MvlAssocSpec* chooseNode(MvlAssocSpec* nodes, const resbuf* first) {
  if (!first) return nullptr;
  // True when at least one more value stands before the sublist's close.
  bool more = first->next && first->next->restype != RTLE;
  // Several numbers are read as coordinates: two prefer a 2D point, three a 3D point, and four or
  // more fit only a list. A non-number in second or third place leaves no node, even with a list
  // in the group.
  if (isNumber(first) && more) {
    const resbuf* second = first->next;
    if (!isNumber(second)) return nullptr;
    const resbuf* third = second->next;
    if (!third || third->restype == RTLE) return search(nodes, {RTPOINT, RT3DPOINT});
    if (!isNumber(third)) return nullptr;
    if (!third->next || third->next->restype == RTLE) return search(nodes, {RT3DPOINT, RTPOINT});
    return firstOfType(nodes, 7000);
  }
  MvlAssocSpec* chosen = nullptr;
  switch (first->restype) {
    case RTREAL: chosen = search(nodes, {RTREAL, RTANG, RTORINT}); break;
    case RTSHORT: chosen = search(nodes, {RTSHORT, 6000, 8000, RTLONG, RTREAL, RTANG, RTORINT}); break;
    case RTLONG: chosen = search(nodes, {RTLONG, RTREAL, RTANG, RTORINT}); break;
    case RTPOINT: chosen = search(nodes, {RTPOINT, RT3DPOINT}); break;
    case RT3DPOINT: chosen = search(nodes, {RT3DPOINT, RTPOINT}); break;
    case RTSTR: case RTENAME: case RTPICKS: chosen = search(nodes, {first->restype}); break;
    case RTANG: chosen = search(nodes, {RTANG, RTREAL}); break;
    case RTORINT: chosen = search(nodes, {RTORINT, RTREAL}); break;
    case RTLB: return firstOfType(nodes, 7000);
    case RTNIL:
      // Nil goes to the first node that accepts it, whatever its type, because nothing will be
      // stored.
      for (MvlAssocSpec* n = nodes; n; n = n->next)
        if (n->nilOk) { chosen = n; break; }
      break;
    default: return nullptr;
  }
  // Several values that do not start with a number fit only a list, so the node found for the
  // first one gives way to the 7000 node, or to none.
  if (chosen && more) return firstOfType(nodes, 7000);
  return chosen;
}

// Stores the values that start at first into the node's destination by the chosen type.
bool convertAssoc(const MvlAssocSpec* node, resbuf* first) {
  void* dest = node->dest;
  if (!dest) return false;
  if (node->type == 7000) {
    resbuf** out = static_cast<resbuf**>(dest);
    *out = nullptr;
    // Moved by the count to the end of the values, which bounds the copy. The caller's pointer was
    // cleared first, so a failed count leaves it null.
    resbuf* end = first;
    int count = 0;
    if (!first || mvl_listlength(&end, &count) != 1) return false;
    *out = mvl_copylist(first, end);
    return true;
  }
  if (!first || first->restype == RTLE) return false;
  switch (node->type) {
    case RTPOINT:
    case RT3DPOINT: {
      double* pt = static_cast<double*>(dest);
      // A true point is taken directly; otherwise the coordinates may be given as separate
      // numbers.
      if (readPoint(first, pt)) return true;
      if (!isNumber(first)) {
        ZO_Msg::error("\nPoint expected.");  // message 1690 of the resource library
        return false;
      }
      const resbuf* y = first->next;
      if (!isNumber(y)) return false;
      const resbuf* z = y->next;
      // Collected here first, so the destination stays untouched if a coordinate is refused. A
      // missing third one stays 0: the values 1 and 2 store 1, 2, 0.
      double v[3] = {0, 0, 0};
      readDouble(first, &v[0]);
      readDouble(y, &v[1]);
      if (isNumber(z)) readDouble(z, &v[2]);
      else if (z && z->restype != RTLE) return false;
      for (int i = 0; i < 3; ++i) pt[i] = v[i];
      return true;
    }
    case 6000:
      if (first->restype != RTSHORT) return false;
      *static_cast<int32_t*>(dest) = first->resval.i16;
      return true;
    case 8000:
      // Unlike the positional flag, this leaves the argument's type unchanged.
      if (first->restype != RTT && first->restype != RTNIL) return false;
      *static_cast<int16_t*>(dest) = first->restype == RTT ? 1 : 0;
      return true;
    default:
      return convertPositional(node->type, first, dest);
  }
}

// Looks the upper-case keyword up in the list argument. 1 with *found on the keyword string,
// 1 with *found null when absent, else 0 or -1.
short lookup(resbuf* argument, const char* key, resbuf** found) {
  *found = nullptr;
  if (!argument || argument->restype != RTLB) return 0;
  for (resbuf* rb = argument->next;;) {
    if (!rb) return 0;
    if (rb->restype == RTLE) return 1;
    resbuf* keyRb = rb->next;
    // Each element up to the match must be a sublist that begins with a text; anything else fails
    // the whole lookup.
    if (rb->restype != RTLB || !keyRb || keyRb->restype != RTSTR || !keyRb->resval.str) return 0;
    // Upper-cases the text in the argument list itself, so the script's keyword may be in any case
    // but does not keep it.
    mvl_strupr(keyRb->resval.str);
    if (std::strcmp(keyRb->resval.str, key) == 0) { *found = keyRb; return 1; }
    // Counts from the keyword to the close of its sublist, so nested lists in the value are passed
    // over and the next element is the next sublist.
    resbuf* end = keyRb;
    int count = 0;
    short r = mvl_listlength(&end, &count);
    if (r != 1) return r;
    rb = end->next;
  }
}

}  // namespace

extern "C" short mvl_vinit_getassocargs(const char** failKey, resbuf** argument, va_list specs) {
  resbuf* arg = *argument;
  *failKey = nullptr;
  // A nil argument ends with 3 before any keyword is read, so required ones are not reported and
  // the destinations keep their values.
  if (arg && arg->restype == RTNIL) {
    *argument = nullptr;
    return 3;
  }
  va_list ap;
  va_copy(ap, specs);
  short result = 1;
  // The caller's pointer moves only after a lookup has succeeded. It then ends on the last keyword
  // looked up, or null if that was absent, so a caller who needs the list again must keep its
  // head.
  bool lookedUp = false;
  resbuf* lastFound = nullptr;
  for (;;) {
    const char* key = va_arg(ap, const char*);
    if (!key) break;
    // Read the codes given for the keyword into nodes.
    MvlAssocSpec* nodes = nullptr;
    // Appending at the tail keeps the caller's order, on which the choice among nodes depends.
    MvlAssocSpec** tail = &nodes;
    // Holds a result code: 1 means nothing has failed yet for this keyword.
    short failure = 1;
    int code = va_arg(ap, int);
    bool group = code == 7001;
    if (group) code = va_arg(ap, int);
    // Runs once for a single code, and until the group's end code otherwise.
    while (!group || code != 7002) {
      MvlAssocSpec* node = static_cast<MvlAssocSpec*>(std::calloc(1, sizeof(MvlAssocSpec)));
      // The rejected node is not linked yet, so it is freed here; the linked ones are freed below.
      if (!node || !decodeAssocCode(code, node)) { std::free(node); failure = 0; break; }
      node->dest = va_arg(ap, void*);
      *tail = node;
      tail = &node->next;
      if (!group) break;
      code = va_arg(ap, int);
    }
    if (failure == 1) {
      // The keyword is copied because the caller's text may be a constant and must not be
      // upper-cased in place. Only its first 49 characters are compared, and strncpy adds no
      // terminator to a text that fills them.
      char upper[50];
      std::strncpy(upper, key, 49);
      upper[49] = '\0';
      mvl_strupr(upper);
      resbuf* found = nullptr;
      failure = lookup(arg, upper, &found);
      if (failure == 1) {
        lookedUp = true;
        lastFound = found;
        if (!found) {
          bool optional = false;
          // One optional code in a group makes the whole keyword optional.
          for (MvlAssocSpec* n = nodes; n; n = n->next) optional = optional || n->optional;
          if (optional) result = 2; else failure = 0;
        } else {
          resbuf* first = found->next;
          // A single node is taken without looking at the value, which leaves the type check to
          // the conversion. Only a group needs a choice.
          MvlAssocSpec* chosen = nodes && !nodes->next ? nodes : chooseNode(nodes, first);
          if (!chosen) {
            failure = 0;
          } else if (chosen->nilOk && first && first->restype == RTNIL) {
            result = 2;
          } else if (!convertAssoc(chosen, first)) {
            failure = 0;
          }
        }
      }
    }
    // Freed before the failure test, so both ways out of this keyword release its nodes.
    freeNodes(nodes);
    if (failure != 1) {
      va_end(ap);
      *failKey = key;
      if (lookedUp) *argument = lastFound;
      return failure;
    }
  }
  va_end(ap);
  if (lookedUp) *argument = lastFound;
  return result;
}

extern "C" short mvl_init_getassocargs(const char** failKey, resbuf** argument, ...) {
  va_list ap;
  va_start(ap, argument);
  short r = mvl_vinit_getassocargs(failKey, argument, ap);
  va_end(ap);
  return r;
}

extern "C" short mvl_init_stringlist(resbuf** cursor, char*** array, int mode) {
  *array = nullptr;
  auto emptyArray = [&]() -> bool {
    *array = static_cast<char**>(mvl_calloc(1, sizeof(char*)));
    return *array != nullptr;
  };
  // Answers without reading the cursor, which may then stand on anything.
  if (mode == -1) return emptyArray() ? 1 : 0;
  resbuf* rb = *cursor;
  if (!rb) return 0;
  if (rb->restype == RTNIL) {
    // Mode 0 refuses nil; the others give an empty array, with result 1 in mode 1 and 2 in mode 2.
    if (mode == 0 || !emptyArray()) return 0;
    *cursor = rb->next;
    return mode == 1 ? 1 : 2;
  }
  if (rb->restype != RTLB) return 0;
  // One extra slot for the terminator. A nil separator is counted too though it is never stored,
  // so the room always suffices, and calloc has already set the unused slots to null.
  size_t room = 1;
  for (resbuf* e = rb->next; e && e->restype != RTLE; e = e->next) ++room;
  char** out = static_cast<char**>(mvl_calloc(room, sizeof(char*)));
  if (!out) return 0;
  size_t n = 0;
  short result = 1;
  resbuf* e = rb->next;
  for (; e && e->restype == RTSTR; e = e->next) out[n++] = e->resval.str;
  // The list "A" nil "B" gives the array "A", "B", null with result 2; the array does not show
  // where the nil stood.
  if (mode == 2 && e && e->restype == RTNIL) {
    result = 2;
    for (e = e->next; e && e->restype == RTSTR; e = e->next) out[n++] = e->resval.str;
  }
  // Any other element refuses the whole list. Only the array is freed, as the texts belong to the
  // arguments, and the cursor stays in place.
  if (!e || e->restype != RTLE) {
    mvl_free(out);
    return 0;
  }
  *cursor = e->next;
  *array = out;
  return result;
}

// A coordinate truncated toward zero into the 16-bit range (out-of-range values are clamped
// rather than left to an undefined conversion).
static int16_t truncate16(double v) {
  // A NaN would pass both range tests and reach the conversion.
  if (std::isnan(v)) return 0;
  // -2.7 becomes -2, and 40000 is clamped to 32767.
  double t = std::trunc(v);
  if (t > std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (t < std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(t);
}

extern "C" short mvl_init_intlist(resbuf** cursor, int16_t** array, int mode) {
  *array = nullptr;
  auto make = [&](size_t count) -> int16_t* {
    // Room for count values and the closing -1; the values themselves are left for the caller to
    // fill.
    int16_t* a = static_cast<int16_t*>(mvl_malloc((count + 1) * sizeof(int16_t)));
    if (a) a[count] = -1;
    return a;
  };
  if (mode == -1) {
    *array = make(0);
    return *array ? 1 : 0;
  }
  resbuf* rb = *cursor;
  if (!rb) return 0;
  if (rb->restype == RTNIL) {
    // Outside mode 0, nil gives an empty array and result 1, even in mode 2, where the string
    // version answers 2.
    if (mode == 0) return 0;
    *array = make(0);
    if (!*array) return 0;
    *cursor = rb->next;
    return 1;
  }
  if (rb->restype == RTPOINT || rb->restype == RT3DPOINT) {
    size_t count = rb->restype == RTPOINT ? 2 : 3;
    int16_t* a = make(count);
    if (!a) return 0;
    for (size_t i = 0; i < count; ++i) a[i] = truncate16(rb->resval.point[i]);
    *array = a;
    *cursor = rb->next;
    return 1;
  }
  if (rb->restype != RTLB) return 0;
  size_t count = 0;
  resbuf* e = rb->next;
  for (; e && e->restype == RTSHORT; e = e->next) ++count;
  // This failure moves the cursor to the offending element, or to null if the list has no close;
  // the others leave it in place.
  if (!e || e->restype != RTLE) {
    *cursor = e;
    return 0;
  }
  int16_t* a = make(count);
  if (!a) return 0;
  size_t i = 0;
  // The first pass stopped at e, so only shorts are read here and exactly count slots are filled.
  for (resbuf* v = rb->next; v != e; v = v->next) a[i++] = v->resval.i16;
  *array = a;
  *cursor = e->next;
  return 1;
}
