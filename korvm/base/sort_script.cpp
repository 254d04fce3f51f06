// Script functions of the sorts: mvlsort and mvlpsort.
#include "korvm/base/sort.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "korvm/app/command_descriptor.h"
#include "korvm/base/rb_list.h"
#include "korvm/base/resource_text.h"
#include "korvm/base/script_call.h"
#include "mavren/mvl_output.h"

namespace {

// Resource strings of the usage texts.
constexpr uint32_t kSortUsage = 8319;
constexpr uint32_t kPointSortUsage = 8320;

// --- Script functions --------------------------------------------------------------------------------

void printUsage(uint32_t id) {
  std::string text = mvl_res_text(id);
  if (!text.empty()) mvl_prompt(text.c_str());
}

// Lets a script function show its usage and fail in one return statement; when the resource text
// is empty nothing is printed, but the error answer is still given.
int usageError(uint32_t id) {
  printUsage(id);
  return mvl_returnrserr();
}

// The arguments point to node pointers, hence the extra dereference. The values are compared and
// not subtracted, since a difference such as 0.4 would become 0 as an int.
int compareRealNodes(const void* a, const void* b) {
  return mvl_compare_values((*static_cast<resbuf* const*>(a))->resval.real, (*static_cast<resbuf* const*>(b))->resval.real);
}
int compareShortNodes(const void* a, const void* b) {
  return mvl_compare_values((*static_cast<resbuf* const*>(a))->resval.i16, (*static_cast<resbuf* const*>(b))->resval.i16);
}
// A node without a text sorts like an empty one, since strcmp must not be given null.
int compareTextNodes(const void* a, const void* b) {
  const char* x = (*static_cast<resbuf* const*>(a))->resval.str;
  const char* y = (*static_cast<resbuf* const*>(b))->resval.str;
  return mvl_sign(std::strcmp(x ? x : "", y ? y : ""));  // strcmp compares bytes as unsigned char
}

int mvlsort() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!args) return mvl_returnrserr();
  if (args->restype == RTPOINT || args->restype == RT3DPOINT) {
    if (args->next) return usageError(kSortUsage);
    // The coordinates are sorted in a copy, so the argument list keeps its values; the cleared
    // next makes the copy a chain of one node.
    resbuf point = *args;
    point.next = nullptr;
    double* p = point.resval.point;
    auto order = [](double& a, double& b) {
      if (a > b) std::swap(a, b);
    };
    order(p[0], p[1]);
    // The third exchange is needed: (3, 2, 1) becomes (2, 3, 1), then (2, 1, 3), and only then (1,
    // 2, 3).
    if (point.restype == RT3DPOINT) {
      order(p[1], p[2]);
      order(p[0], p[1]);
    }
    return mvl_answer(mvl_retval(&point));
  }
  if (args->restype != RTLB || !args->next) return usageError(kSortUsage);
  int type = args->next->restype;
  // The first element decides the comparator for the whole list. An empty list has RTLE here,
  // finds no comparator and ends with the usage text.
  MvlCompareFn compare = type == RTREAL ? compareRealNodes
                         : type == RTSHORT ? compareShortNodes
                         : type == RTSTR ? compareTextNodes
                                         : nullptr;
  if (!compare) return usageError(kSortUsage);
  resbuf* end = args->next;
  int count = 0;
  mvl_checkargrep(&end, type, &count);
  // The run of equal types must reach the closing RTLE, and nothing may follow it. This keeps each
  // comparator to the one resval member it reads.
  if (!end || end->restype != RTLE || end->next) return usageError(kSortUsage);
  KvRbChain copy(mvl_copylist(args->next, end));
  if (!copy || !mvl_sort(copy.inout(), count, compare)) return mvl_returnrserr();
  return mvl_answer(mvl_retlist(copy.get()));
}

int mvlpsort() {
  mvl_set_mvl_trace(1);
  resbuf* args = mvl_getargs();
  if (!args) return mvl_returnrserr();
  if (args->restype != RTLB) return usageError(kPointSortUsage);
  resbuf* end = args->next;
  int count = 0;
  mvl_checkargrep(&end, RT3DPOINT, &count);
  // Points of two coordinates are tried only when the list does not start with 3D points, so a
  // list that mixes both kinds does not reach RTLE and is refused.
  if (count == 0) mvl_checkargrep(&end, RTPOINT, &count);
  if (!end || end->restype != RTLE) return usageError(kPointSortUsage);
  resbuf* keys = end->next;
  if (!keys || keys->restype != RTSTR) return usageError(kPointSortUsage);
  resbuf* reference = keys->next;
  if (reference && (kvutCodeKind(reference->restype) != KvRbKind::Point || reference->next)) return usageError(kPointSortUsage);
  // An empty list gives nil, but only after the key text and the reference have passed their
  // checks.
  if (count == 0) {
    return mvl_answer_nil();
  }
  KvRbChain copy(mvl_copylist(args->next, end));
  if (!copy || !mvl_psort(copy.inout(), count, keys, reference, mvl_psort_compare)) return mvl_returnrserr();
  return mvl_answer(mvl_retlist(copy.get()));
}

const mvl_cmd_descriptor kSortFunctions[] = {
    {"mvlsort", MVL_CMD_LISPFUNC, mvlsort, nullptr, nullptr, nullptr},
    {"mvlpsort", MVL_CMD_LISPFUNC, mvlpsort, nullptr, nullptr, nullptr},
};

// The initializer runs during static initialization, after the table above it. The table is static
// because the addresses of its entries are handed over.
const bool kRegistered = [] {
  for (const mvl_cmd_descriptor& d : kSortFunctions) mvl_cmd_add_static(&d);
  return true;
}();

}  // namespace
