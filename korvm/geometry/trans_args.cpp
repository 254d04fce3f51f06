// The coordinate-system arguments of kvedTrans.
#include "korvm/geometry/trans_args.h"

namespace {

// Sets all three fields at each call, so a caller that linked or changed the shared buffer gets it
// back as a single short with no successor.
resbuf* staticShort(resbuf& rb, int16_t value) {
  rb.restype = RTSHORT;
  rb.resval.i16 = value;
  rb.next = nullptr;
  return &rb;
}

}  // namespace

extern "C" {

resbuf* mvl_rb_wcs(void) {
  static resbuf rb{};
  return staticShort(rb, 0);
}
resbuf* mvl_rb_ucs(void) {
  static resbuf rb{};
  return staticShort(rb, 1);
}
resbuf* mvl_rb_dcs(void) {
  static resbuf rb{};
  return staticShort(rb, 2);
}
resbuf* mvl_rb_psdcs(void) {
  static resbuf rb{};
  return staticShort(rb, 3);
}
resbuf* mvl_rb_ename(const kds_name ent) {
  static resbuf rb{};
  rb.restype = RTENAME;
  // A null name becomes the pair 0, 0. The buffer is static, so a caller that needs two names at
  // once must copy the first.
  rb.resval.name[0] = ent ? ent[0] : 0;
  rb.resval.name[1] = ent ? ent[1] : 0;
  return &rb;
}
resbuf* mvl_rb_vector(const double* normal) {
  static resbuf rb{};
  rb.restype = RT3DPOINT;
  for (int i = 0; i < 3; ++i) rb.resval.point[i] = normal ? normal[i] : 0.0;
  return &rb;
}

}  // extern "C"
