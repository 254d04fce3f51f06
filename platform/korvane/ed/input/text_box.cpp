// The host's text metric. No font outlines are read: every text is measured with one
// deterministic rule, so that the same text always gives the same box and tests can state it.
//
//   width   = characters x height x width factor (group 41, default 1) x the font's advance
//   top     = height (group 40; without it the drawing's TEXTSIZE, else 2.5)
//   bottom  = -0.25 x height when the text has a descender (one of "gjpqy,;"), else 0
//
// Characters are counted as the text shows them: a UTF-8 sequence is one character, the
// control codes "%%c", "%%d", "%%p" (diameter, degree, plus-minus) and "%%nnn" are one, "%%%"
// is one, and "%%u" / "%%o" (underline and overline switches) are none.
//
// Advance per font file (the style's group 3, without folder and extension, any case): the
// fonts of kAdvance below; every other font 1.0.
//
// The box is in the text's own frame: lower left and upper right relative to the insertion
// point (group 10), rotation (group 50) not applied, as the callers turn and place it
// themselves. Generation flags (group 71): 2 mirrors in x (the box runs from -width to 0),
// 4 upside down (the box runs from -height to the descent).
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "korvane/ed/input/db_link.h"
#include "korvane/ed/input/entity_geometry.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/kved_sysvars.h"

namespace kvinput {

namespace {

struct FontAdvance {
  const char* font;
  double advance;
};

// Narrow and wide stand-ins of the usual drafting fonts.
constexpr FontAdvance kAdvance[] = {
    {"txt", 1.0},   {"simplex", 0.9}, {"romans", 0.9},  {"monotxt", 1.0},
    {"isocp", 0.8}, {"romand", 1.0},  {"complex", 1.0}, {"italic", 0.9},
};

double fontAdvance(const std::string& fontFile) {
  std::string base = fontFile;
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const FontAdvance& f : kAdvance)
    if (base == f.font) return f.advance;
  return 1.0;
}

// Counts the shown characters and whether one of them descends.
void measure(const char* s, size_t& count, bool& descender) {
  count = 0;
  descender = false;
  for (size_t i = 0; s[i];) {
    if (s[i] == '%' && s[i + 1] == '%' && s[i + 2]) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i + 2])));
      if (c == 'u' || c == 'o') {
        i += 3;
        continue;
      }
      if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t j = i + 2;
        while (j < i + 5 && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        ++count;
        i = j;
        continue;
      }
      ++count;
      i += 3;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::strchr("gjpqy,;", static_cast<char>(c)) && c) descender = true;
    ++count;
    ++i;
    while (s[i] && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;  // rest of a UTF-8 sequence
  }
}

double defaultHeight() {
  resbuf rb;
  if (kvedGetVar("TEXTSIZE", &rb) == RTNORM && rb.restype == RTREAL && rb.resval.real > 0)
    return rb.resval.real;
  return 2.5;
}

}  // namespace

bool textBox(const resbuf* list, double* lo, double* hi) {
  const resbuf* t = group(list, 0);
  if (t && t->resval.str) {
    std::string type = t->resval.str;
    if (type != "TEXT" && type != "ATTRIB" && type != "ATTDEF") return false;
  }
  const resbuf* s = group(list, 1);
  const char* str = s && s->resval.str ? s->resval.str : "";
  const resbuf* h = group(list, 40);
  double height = h ? h->resval.real : defaultHeight();
  const resbuf* w = group(list, 41);
  double wf = w ? w->resval.real : 1.0;
  const resbuf* st = group(list, 7);
  double adv = fontAdvance(textStyleFont(st && st->resval.str ? st->resval.str : "STANDARD"));
  const resbuf* g = group(list, 71);
  int gen = g ? g->resval.i16 : 0;

  size_t count;
  bool desc;
  measure(str, count, desc);
  double width = static_cast<double>(count) * height * wf * adv;
  double bottom = desc ? -0.25 * height : 0.0;
  lo[0] = 0;
  lo[1] = bottom;
  hi[0] = width;
  hi[1] = height;
  if (gen & 2) {
    lo[0] = -width;
    hi[0] = 0;
  }
  if (gen & 4) {
    lo[1] = -height;
    hi[1] = -bottom;
  }
  lo[2] = hi[2] = 0;
  return true;
}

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
