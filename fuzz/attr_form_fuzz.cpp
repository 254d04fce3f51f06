// Attribute lists, lists of them and extended-data requests parsed from their script forms: any
// chain, written as the tests write chains ("code value" pairs; 5016 list begin, 5017 list end,
// 5005 a string, -3 the extended-data marker), is parsed or refused, never crashes or leaks;
// a list parsed whole writes back to a form that parses to the same list.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvm/blocks/attributes.h"
#include "tests/support/chain_text.h"

namespace {

std::string entries(const mvl_al_att* list) {
  std::string out;
  for (const mvl_al_att* a = list; a; a = a->next)
    out += std::string(a->tag) + "=" + (a->value ? a->value : "") + "/" + (a->format ? a->format : "-") + ";";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KvRbChain chain = korvtest::chainFromText(std::string(reinterpret_cast<const char*>(data), size));

  mvl_al_att* list = nullptr;
  resbuf* at = chain.get();
  if (mvl_att_lisp_c(&list, &at) == 1) {
    KvRbChain form;
    if (mvl_build_attr_list(list, form.out(), 1) != 1) __builtin_trap();
    // The elements as one list.
    KvRbChain whole(kvutBuildList(RTLB, RTNONE));
    KvRbAppender add(whole);
    add.append(form.release());
    add.add(RTLE);
    mvl_al_att* again = nullptr;
    resbuf* back = whole.get();
    if (list && (mvl_att_lisp_c(&again, &back) != 1 || entries(again) != entries(list))) __builtin_trap();
    mvl_al_att_free(&again);
  }
  mvl_al_att_free(&list);

  mvl_al_atts* lists = nullptr;
  if (mvl_al_atts_lisp_c(chain.get(), &lists) == 1) mvl_al_del(lists);
  mvl_al_atts_free(&lists);

  mvl_blis_eed* requests = nullptr;
  resbuf* cursor = chain.get();
  mvl_blis_eed_lisp_c(&requests, &cursor);
  mvl_blis_eed_free(&requests);
  resbuf* marker = chain.get();
  while (marker && marker->restype != -3) marker = marker->next;
  KvRbChain copied(mvl_copy_eed(&marker));
  return 0;
}
