// Data sets read from stored result-buffer chains (drawings carry them): any chain, written as
// the tests write chains ("code value" pairs), is read into a set or refused, never crashes; what
// is read writes back and reads again to the same chain.
#include <cstddef>
#include <cstdint>
#include <string>

#include "korvm/base/rb_list.h"
#include "korvm/pdm/pdm_data_set.h"
#include "tests/support/chain_text.h"

namespace {

struct Set {
  KvNvPDMDataSetImpl* p = new KvNvPDMDataSetImpl;
  ~Set() { p->release(); }
};

std::string storedText(KvNvPDMDataSetImpl* s) {
  KvRbChain stored(s->toXrecordChain());
  if (!stored) __builtin_trap();  // a set that was read always writes
  return korvtest::textOfChain(stored.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KvRbChain chain = korvtest::chainFromText(std::string(reinterpret_cast<const char*>(data), size));
  Set stored;
  if (stored.p->fromXrecordChain(chain.get())) {
    std::string once = storedText(stored.p);
    KvRbChain again = korvtest::chainFromText(once);
    Set reread;
    if (!reread.p->fromXrecordChain(again.get()) || storedText(reread.p) != once) __builtin_trap();
  }
  Set bracketed;
  bracketed.p->convertFromResbuf(chain.get(), mvl_endlist(chain.get()));
  return 0;
}
