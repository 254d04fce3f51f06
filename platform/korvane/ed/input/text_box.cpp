// kvedTextBox: the box of a TEXT or ATTRIB list by the host's text metric (kvdbTextBox, where
// the rule is told). Without a height (group 40) the text takes the drawing's TEXTSIZE, else
// 2.5; the font is the one of the text style (group 7, else STANDARD).
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/kved_sysvars.h"

namespace kvinput {

namespace {

double defaultHeight() {
  resbuf rb;
  if (kvedGetVar("TEXTSIZE", &rb) == RTNORM && rb.restype == RTREAL && rb.resval.real > 0)
    return rb.resval.real;
  return 2.5;
}

// The box of a TEXT, ATTRIB or ATTDEF list relative to its insertion point, in the text's own
// frame; false for another list.
bool textBox(const resbuf* list, double* lo, double* hi) {
  const resbuf* t = group(list, 0);
  if (t && t->resval.str) {
    std::string type = t->resval.str;
    if (type != "TEXT" && type != "ATTRIB" && type != "ATTDEF") return false;
  }
  const resbuf* s = group(list, 1);
  const resbuf* h = group(list, 40);
  const resbuf* w = group(list, 41);
  const resbuf* st = group(list, 7);
  const resbuf* g = group(list, 71);
  kvdbTextBox(s && s->resval.str ? s->resval.str : "", h ? h->resval.real : defaultHeight(), w ? w->resval.real : 1.0,
              textStyleFont(st && st->resval.str ? st->resval.str : "STANDARD").c_str(), g ? g->resval.i16 : 0, lo, hi);
  return true;
}

}  // namespace

}  // namespace kvinput

extern "C" int kvedTextBox(const resbuf* args, double* pt1, double* pt2) {
  return kvinput::guarded([&]() -> int {
    if (!args || !pt1 || !pt2) return RTERROR;
    double lo[3], hi[3];
    if (!kvinput::textBox(args, lo, hi)) return RTERROR;
    for (int i = 0; i < 3; ++i) {
      pt1[i] = lo[i];
      pt2[i] = hi[i];
    }
    return RTNORM;
  });
}
