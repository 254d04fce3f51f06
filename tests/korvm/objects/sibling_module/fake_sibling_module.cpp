// A stand-in of the sibling modules the handle lists ask (3D view, hatch behaviour, view): each
// answers what the test sets, and counts its calls.
#include <cstdint>

#include "korvane/db/resbuf.h"

namespace {
int32_t g_invisible = 0;  // m3vIsInvisiblePart's answer for every entity
int32_t g_keep = 0;       // mvlbehi_bh_copyBgCB's keep flag
int32_t g_correct = 0;    // mvv_mvv_correct_instances' result
int32_t g_calls[3] = {0, 0, 0};
int32_t g_names = 0;      // names handed to the view module's last call
}  // namespace

extern "C" {

void fake_sibling_set(int32_t invisible, int32_t keep, int32_t correct) {
  g_invisible = invisible;
  g_keep = keep;
  g_correct = correct;
  g_calls[0] = g_calls[1] = g_calls[2] = 0;
}
int32_t fake_sibling_calls(int32_t which) { return g_calls[which]; }
int32_t fake_sibling_names() { return g_names; }

int32_t m3vIsInvisiblePart(void* objectId, int32_t* answer) {
  (void)objectId;
  ++g_calls[0];
  *answer = g_invisible;
  return 1;
}

int16_t mvlbehi_bh_copyBgCB(void* objectRecord, resbuf* handles, int32_t* keep) {
  (void)objectRecord;
  (void)handles;
  ++g_calls[1];
  *keep = g_keep;
  return 1;
}

int32_t mvv_mvv_correct_instances(resbuf* names, int32_t zero) {
  (void)zero;
  ++g_calls[2];
  g_names = 0;
  for (; names; names = names->next) ++g_names;
  return g_correct;
}

}  // extern "C"
