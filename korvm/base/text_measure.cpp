// Text boxes, text lengths, fitting, "text{number}" and reals as texts (the script functions:
// text_measure_script.cpp).
#include "korvm/base/text_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ge/kvge.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/rb_list.h"
#include "kvme/kvme_sysvar.h"
#include "mavren/mvl_codepage.h"
#include "mavren/mvl_heap.h"

namespace {

const char* typeOf(resbuf* list) {
  resbuf* t = mvl_entassoc(0, list);
  return t && t->resval.str ? t->resval.str : "";
}

double realOr(resbuf* list, int code, double fallback) {
  resbuf* g = mvl_entassoc(code, list);
  return g ? g->resval.real : fallback;
}

KvGeVector3d vectorOr(resbuf* list, int code, const KvGeVector3d& fallback) {
  resbuf* g = mvl_entassoc(code, list);
  return g ? KvGeVector3d(g->resval.point) : fallback;
}

// The first element of the code, appended at the end when there is none; null when memory runs
// out.
resbuf* groupToSet(KvRbChain& list, int code) {
  if (resbuf* g = mvl_entassoc(code, list.get())) return g;
  return KvRbAppender(list).add(code);
}

// Sets the value of the first element of the code (see groupToSet). False when memory runs out.
bool setReal(KvRbChain& list, int code, double value) {
  resbuf* g = groupToSet(list, code);
  if (g) g->resval.real = value;
  return g != nullptr;
}

bool setPoint(KvRbChain& list, int code, const double* value) {
  resbuf* g = groupToSet(list, code);
  if (g) std::memcpy(g->resval.point, value, sizeof g->resval.point);
  return g != nullptr;
}

// The groups a temporary TEXT takes from a list of another type to measure its text.
constexpr int kTextGroups[] = {1, 7, 10, 11, 210, 40, 41, 50, 51, 71, 72, 73, 74};

// The length of the text along its direction (the width of the host's text box). TEXT and ATTRIB
// lists are measured as they stand, other types through a temporary TEXT list.
bool measuredLength(resbuf* list, double& length) {
  double lo[3], hi[3];
  const char* type = typeOf(list);
  int status;
  if (!std::strcmp(type, "TEXT") || !std::strcmp(type, "ATTRIB")) {
    status = kvedTextBox(list, lo, hi);
  } else {
    KvRbChain text;
    KvRbAppender out(text);
    if (!out.append(kvutBuildList(RTDXF0, "TEXT", RTNONE))) return false;
    for (int code : kTextGroups) {
      resbuf* g = mvl_entassoc(code, list);
      if (g && !out.append(mvl_copylist(g, g->next))) return false;
    }
    status = kvedTextBox(text.get(), lo, hi);
  }
  if (status != RTNORM) return false;
  length = std::fabs(hi[0] - lo[0]);
  return true;
}

void put(double (*corners)[3], int i, const KvGePoint3d& p) {
  corners[i][0] = p.x;
  corners[i][1] = p.y;
  corners[i][2] = p.z;
}

int mtextBox(resbuf* list, int16_t margin, double (*corners)[3]) {
  resbuf* at = mvl_entassoc(10, list);
  if (!at) return RTERROR;
  const KvGePoint3d insertion(at->resval.point);
  const KvGeVector3d normal = vectorOr(list, 210, KvGeVector3d::kZAxis).normal();
  const KvGeVector3d d = vectorOr(list, 11, KvGeVector3d::kXAxis).normal();
  const KvGeVector3d down = d.crossProduct(normal);
  resbuf* a = mvl_entassoc(71, list);
  int attachment = a ? a->resval.i16 : 1;
  if (attachment < 1 || attachment > 9) attachment = 1;
  const double width = realOr(list, 42, 0.0);
  const double height = realOr(list, 43, 0.0);
  double t = 0.0;
  if (margin == 1) t = std::min(height, width) / 3.0;
  else if (margin == 2) t = realOr(list, 40, 0.0) * 0.5;
  const double w = width + t, h = height + t, q = t / 2.0;
  // Columns left, centre, right and rows top, middle, bottom of the attachment point.
  const double left[] = {q, w / 2.0, w - q};
  const double up[] = {q, h / 2.0, h - q};
  const KvGePoint3d p = insertion - d * left[(attachment - 1) % 3] - down * up[(attachment - 1) / 3];
  put(corners, 0, p + down * h);
  put(corners, 1, p + d * w + down * h);
  put(corners, 2, p + d * w);
  put(corners, 3, p);
  return 1;
}

int textBox(resbuf* list, int16_t margin, double (*corners)[3]) {
  double lo[3], hi[3];
  int status = kvedTextBox(list, lo, hi);
  if (status != RTNORM) return status;
  resbuf* at = mvl_entassoc(10, list);
  if (!at) return RTERROR;
  double m = 0.0;
  const double width = hi[0] - lo[0], height = hi[1] - lo[1];
  if (margin == 1) m = std::fabs(std::min(width, height)) / 6.0;
  else if (margin == 2) m = std::fabs(height) * 0.25;
  const double x1 = lo[0] - m, y1 = lo[1] - m, x2 = hi[0] + m, y2 = hi[1] + m;
  const double box[4][2] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
  const double angle = realOr(list, 50, 0.0);
  const double c = std::cos(angle), s = std::sin(angle);
  resbuf* n = mvl_entassoc(210, list);
  resbuf from{};
  if (n) {
    from.restype = RT3DPOINT;
    std::memcpy(from.resval.point, n->resval.point, sizeof from.resval.point);
  } else {
    from.restype = RTSHORT;  // no normal: the entity's system is the world
    from.resval.i16 = 0;
  }
  resbuf world{};
  world.restype = RTSHORT;
  world.resval.i16 = 0;
  for (int i = 0; i < 4; ++i) {
    const double own[3] = {at->resval.point[0] + box[i][0] * c - box[i][1] * s,
                           at->resval.point[1] + box[i][0] * s + box[i][1] * c, at->resval.point[2]};
    status = kvedTrans(own, &from, &world, 0, corners[i]);
    if (status != RTNORM) return status;
  }
  return 1;
}

}  // namespace

extern "C" {

int mvl_textbox(MvlTextBoxReq* request) {
  if (!request || !request->elist || !request->corners) return RTERROR;
  if (!std::strcmp(typeOf(request->elist), "MTEXT")) return mtextBox(request->elist, request->margin, request->corners);
  return textBox(request->elist, request->margin, request->corners);
}

int mvl_textbox_measured(MvlTextBoxReq* request) {
  if (!request || !request->elist || !request->corners) return RTERROR;
  KvRbChain copy;
  KvRbAppender out(copy);
  for (const resbuf* rb = request->elist; rb && rb->restype != -3; rb = rb->next) {
    // What names the original (and would clash with it) stays out; extended data too.
    if (rb->restype == -1 || rb->restype == 5 || rb->restype == 102 || rb->restype == 330 || rb->restype == 360 ||
        rb->restype == RTLB || rb->restype == RTLE)
      continue;
    if (!out.append(mvl_copylist(const_cast<resbuf*>(rb), rb->next))) return RTERROR;
  }
  kds_name made = {0, 0};
  if (kvdbEntMakeX(copy.get(), made) != RTNORM || (!made[0] && !made[1])) return RTERROR;
  KvRbChain measured(mvl_entget(made));
  kvdbEntDel(made);
  if (!measured || std::strcmp(typeOf(measured.get()), "MTEXT") != 0) return RTERROR;
  return mtextBox(measured.get(), request->margin, request->corners);
}

int mvl_texlen(MvlTextLenReq* request) {
  if (!request) return 0;
  request->length = 0.0;
  resbuf* text = mvl_entassoc(1, request->elist);
  if (!text || !text->resval.str || !*text->resval.str) return 1;
  double lo[3], hi[3];
  if (kvedTextBox(request->elist, lo, hi) != RTNORM) return 0;
  request->length = std::fabs(hi[0] - lo[0]);
  return 1;
}

int mvl_txcorr(resbuf** listCell, double maxFactor, double widthFactor) {
  if (!listCell || !*listCell || maxFactor < 0.0) return 0;
  KvRbChain copy(mvl_copylist(*listCell, nullptr));
  if (!copy) return 0;
  // The list cell's chain is replaced by the corrected copy.
  auto done = [&]() {
    KvRbChain replaced(*listCell);
    *listCell = copy.release();
    return 1;
  };
  resbuf* text = mvl_entassoc(1, copy.get());
  if (maxFactor == 0.0 || !text || !text->resval.str || !*text->resval.str) return done();
  resbuf* alignment = mvl_entassoc(72, copy.get());
  resbuf* heightGroup = mvl_entassoc(40, copy.get());
  bool ok = alignment && heightGroup;
  if (ok) {
    if (widthFactor > 0.0) ok = setReal(copy, 41, widthFactor);
    else widthFactor = realOr(copy.get(), 41, 1.0);
  }
  double length = 0.0;
  ok = ok && measuredLength(copy.get(), length);
  if (ok && alignment->resval.i16 == 5) {
    // A fit text keeps its length by narrowing: it becomes left-aligned at its first point.
    alignment->resval.i16 = 0;
    resbuf* first = mvl_entassoc(10, copy.get());
    ok = first && setPoint(copy, 11, first->resval.point);
  }
  if (ok && alignment->resval.i16 != 3) {
    const double maxLength = maxFactor * heightGroup->resval.real;
    if (maxLength < length && length > 0.0) ok = setReal(copy, 41, maxLength / length * widthFactor);
  }
  return ok ? done() : 0;
}

int mvl_txmax(const char* text, char* textOut, size_t textSize, double* numberOut) {
  if (numberOut) *numberOut = 0.0;
  if (textOut && textSize) *textOut = '\0';
  if (!text) return 1;
  const char* open = mvl_strchr(text, '{');
  size_t n = open ? static_cast<size_t>(open - text) : std::strlen(text);
  if (textOut && textSize) {
    size_t keep = std::min(n, textSize - 1);
    // Never half a character: continuation bytes of a cut UTF-8 sequence go with it.
    while (keep > 0 && keep < n && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    std::memcpy(textOut, text, keep);
    textOut[keep] = '\0';
  }
  // The number ends at the closing brace at the latest: a brace is no part of a number.
  if (open && numberOut) *numberOut = std::atof(open + 1);
  return 1;
}

int mvl_rtos(double value, int unitMode, int precision, char* out) {
  if (!out) return -1;
  KvImKorvSysVar zeros("DIMZIN", 0);
  return kvdbRToS(value, unitMode, precision, out) == RTNORM ? RTNORM : -1;
}

int mvl_rtos2(double value, int unitMode, int precision, char* out) {
  if (!out) return -1;
  KvImKorvSysVar zeros("DIMZIN", 8);
  return kvdbRToS(value, unitMode, precision, out) == RTNORM ? RTNORM : -1;
}

}  // extern "C"
