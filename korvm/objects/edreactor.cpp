// The object model's editor reactor: its single instance and its flag word.
#include "korvm/objects/edreactor.h"

#include <memory>
#include <new>

namespace {
std::unique_ptr<MvlObjEdReactor>& cell() {
  static std::unique_ptr<MvlObjEdReactor> r;
  return r;
}
}  // namespace

MvlObjEdReactor* MvlObjEdReactor::instance(bool create) {
  std::unique_ptr<MvlObjEdReactor>& r = cell();
  if (!r && create) r.reset(new (std::nothrow) MvlObjEdReactor);
  return r.get();
}

void MvlObjEdReactor::destroy() { cell().reset(); }

extern "C" void mvl_obj_edreactor_mark_saveas(void) {
  if (MvlObjEdReactor* r = MvlObjEdReactor::instance()) r->setFlags(MvlObjEdReactor::kSaveAs);
}
