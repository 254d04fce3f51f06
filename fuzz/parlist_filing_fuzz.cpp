// Stored parameter lists and spline records (drawings carry them) read through both archive
// adapters: any input ends in a read, or in the filer's error status and the framework's
// MvSysErr, never a crash, and no other exception reaches the host's reader. An input whose
// first byte is 'D' is a DWG stream (the rest); any other is a DXF group chain written as
// "code value" text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "tests/support/chain_text.h"

namespace {

struct Classes {
  Classes() {
    KnvParListFiler::rxInit();
    KnvNewParListFiler::rxInit();
    mvSetSplineHandler(&handler);
  }
  MvKvDbSplineImp handler;
};

template <class Object>
void objectIn(const std::vector<unsigned char>* dwg, const resbuf* dxf) {
  Object o;
  if (dwg) {
    KvDbMemoryDwgFiler f(nullptr, *dwg);
    o.dwgInFields(&f);
  } else {
    KvDbListDxfFiler f(nullptr, dxf);
    // The filer's status is set on every refusal of a list; a record of a later version (made a
    // proxy) or one without a list is no refusal.
    const Kv::ErrorStatus es = o.dxfInFields(&f);
    if (es != Kv::eOk && es != Kv::eMakeMeProxy && es != Kv::eNotApplicable && f.filerStatus() == Kv::eOk)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Classes classes;
  if (size == 0) return 0;
  const bool isDwg = data[0] == 'D';
  std::vector<unsigned char> bytes(data + 1, data + size);
  KvRbChain chain;
  if (!isDwg) chain = korvtest::chainFromText(std::string(reinterpret_cast<const char*>(data), size));
  const std::vector<unsigned char>* dwg = isDwg ? &bytes : nullptr;

  for (int what = 0; what < 2; ++what) {
    KvDbMemoryDwgFiler dwgFiler(nullptr, bytes);
    KvDbListDxfFiler dxfFiler(nullptr, chain.get());
    MvKorvDwgFiler dwgAr(&dwgFiler, false);
    MvKorvDxfFiler dxfAr(&dxfFiler, false);
    MvArchive& ar = isDwg ? static_cast<MvArchive&>(dwgAr) : dxfAr;
    try {
      if (what == 0) {
        MvVariant v;
        ar.read(v);
      } else {
        MvDbSpline s;
        s.serialize(ar, 0);
      }
    } catch (const MvSysErr& e) {
      if (e.code() != 1) __builtin_trap();
    }
  }
  objectIn<KnvNewParListFiler>(dwg, chain.get());
  objectIn<KnvParListFiler>(dwg, chain.get());
  return 0;
}
