// A stand-in of the dimension module, registered with the framework's module loader under
// "MVLDIM". mvl_pmscdim answers the product of the dimension style's values of the asked group
// codes, read from the style table (the named style, else the current one, DIMSTYLE): 40
// DIMSCALE and 140 DIMTXT give the style's text height, 40 alone its scale. The point of the
// request is not looked at (the real module may use the viewport at the point); there is no
// DIMTXT system variable, the style's own values count.
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved.h"
#include "korvm/blocks/block_layers.h"
#include "tests/scripts/sibling_module.h"

namespace {

void selfMarker() {}

std::string currentStyle() {
  resbuf value{};
  std::string name = "Standard";
  if (kvedGetVar("DIMSTYLE", &value) == RTNORM && value.restype == RTSTR && value.resval.str) {
    name = value.resval.str;
    std::free(value.resval.str);
  }
  return name;
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int32_t mvl_pmscdim(void* request) {
  auto* r = static_cast<MvlPmscdimRequest*>(request);
  if (!r || !r->codes) return 0;
  const std::string style = r->style && *r->style ? r->style : currentStyle();
  KvRbChain record(kvdbTblSearch("DIMSTYLE", style.c_str(), 0));
  if (!record) return 0;
  double product = 1.0;
  for (const int16_t* code = r->codes; *code != -1; ++code) {
    const resbuf* rb = record.get();
    while (rb && rb->restype != *code) rb = rb->next;
    // A style that leaves a value at its default carries no group: the defaults of a metric
    // drawing's style.
    product *= rb ? rb->resval.real : (*code == 140 ? 2.5 : 1.0);
  }
  r->result = product;
  return 1;
}

extern "C" int kvrxEntryPoint(int msg, void* pkt) {
  static KvTestSiblingModule self("MVLDIM", reinterpret_cast<void*>(&selfMarker));
  self.handle(msg, pkt);
  return kKvRxRetOK;
}
