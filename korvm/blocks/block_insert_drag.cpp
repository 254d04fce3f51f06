// The insertion drag of the block insertion: point, scale and rotation asked on a temporary
// reference of the block that follows the cursor (see block_files.h).
#include "korvm/blocks/block_insert_internal.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvm/base/entity_access.h"
#include "korvm/base/matrix.h"
#include "korvm/input/prompts.h"
#include "korvm/input/selection_sets.h"
#include "mavren/mvl_msg.h"

namespace {

// Asks the insertion point, the scale and the rotation, in that order, while a temporary reference
// follows the cursor. mvl_alblock_drag puts the questions and notes the current stage in a
// DragWork; each point input passes that same struct to mvl_alblock_dragfn, which turns it and the
// cursor position into a world matrix. Keywords at the insertion point can settle scale or
// rotation early and drop the later question. The answers are gathered in the DragWork, and the
// request receives point, scale and rotation only after the last question has ended well.
constexpr double kPi = 3.14159265358979323846;
// A wanted factor of 2 becomes 2000 in the matrix, which brings the reference made at 0.001 to
// twice its defined size.
constexpr double kBaseFactor = 1000;  // the inverse of the temporary reference's scale
// Tells the drag that the matrix has been filled in.
constexpr int kReady = 5100;

// fmod keeps the sign of its argument, so a negative remainder needs one more turn: -pi/2 becomes
// 3 pi/2, and 5 pi becomes pi.
double twoPi(double a) {
  double r = std::fmod(a, 2 * kPi);
  return r < 0 ? r + 2 * kPi : r;
}

void copy3(double* to, const double* from) { std::memcpy(to, from, sizeof(double) * 3); }

// The transformation in the user system made a world one: U M U^-1.
void ucsToWorld(const double ucsM[4][4], double out[4][4]) {
  double u[4][4], inv[4][4];
  // Without a user system matrix the transformation is taken as a world one already.
  if (!mvl_get_ucsmat(u)) {
    std::memcpy(out, ucsM, sizeof(double) * 16);
    return;
  }
  // The user system's matrix is a rotation and a move: its inverse is the transpose with the
  // moved origin.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) inv[r][c] = u[c][r];
    // The inverse move is the origin turned back and negated. For an unturned system with its
    // origin at (5, 0, 0) this gives -5 in x.
    inv[r][3] = -(u[0][r] * u[0][3] + u[1][r] * u[1][3] + u[2][r] * u[2][3]);
  }
  inv[3][0] = inv[3][1] = inv[3][2] = 0;
  inv[3][3] = 1;
  double t[4][4];
  // Read from right to left, the product takes a world point into the user system, transforms it
  // there and brings it back. The order of the two multiplications must not be swapped.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[r][c] = ucsM[r][0] * inv[0][c] + ucsM[r][1] * inv[1][c] + ucsM[r][2] * inv[2][c] + ucsM[r][3] * inv[3][c];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = u[r][0] * t[0][c] + u[r][1] * t[1][c] + u[r][2] * t[2][c] + u[r][3] * t[3][c];
}

// Column form in the user system: move the drag start onto the target, turned and scaled.
void placing(const double start[3], const double target[3], double rotation, const double scale[3],
             double out[4][4]) {
  const double c = std::cos(rotation), s = std::sin(rotation);
  double m[4][4] = {{c * scale[0], -s * scale[1], 0, 0}, {s * scale[0], c * scale[1], 0, 0}, {0, 0, scale[2], 0},
                    {0, 0, 0, 1}};
  // The move is chosen last so that start lands exactly on target. With start (10, 0, 0), target
  // (4, 2, 0), no rotation and scale 2, it is (-16, 2, 0): start scales to 20 and ends at 4.
  for (int r = 0; r < 3; ++r) m[r][3] = target[r] - (m[r][0] * start[0] + m[r][1] * start[1] + m[r][2] * start[2]);
  ucsToWorld(m, out);
}

// A rubber band drawn in the complement colour: drawing it again takes it away.
struct Band {
  bool shown = false;
  double from[3] = {0, 0, 0}, to[3] = {0, 0, 0};
  // Draws from the stored points, so these must not change while the band is shown, or the second
  // drawing would miss the first.
  void toggle() { kvedGrDraw(from, to, -1, 0); }
  void show(const double* a, const double* b) {
    // The old band has to go before its points are overwritten.
    hide();
    copy3(from, a);
    copy3(to, b);
    toggle();
    shown = true;
  }
  void hide() {
    if (shown) toggle();
    shown = false;
  }
};

struct DragWork {
  // Selects what the cursor controls: 0 the insertion point, 1 the x and y scale, 2 the rotation,
  // 3 the z scale.
  int stage = 0;
  double start[3] = {0, 0, 0};  // the temporary reference's insertion point (user system)
  double ins[3] = {0, 0, 0};
  double scale[3] = {1, 1, 1};
  double rotation = 0;
  // The direction that counts as zero rotation, with ANGBASE included.
  double zero = 0;
  double last[3] = {0, 0, 0};
  bool hasBase = false;
  double base[3] = {0, 0, 0};
  Band band;
  MvlViewState view;
  // The point the accepting event keeps for LASTPOINT: the point input gives LASTPOINT back
  // as it found it when it ends, so it is written once the input has returned.
  bool lastPending = false;
  double lastPoint[3] = {0, 0, 0};
};

void setLastPoint(const double* p) {
  resbuf rb{};
  rb.restype = RT3DPOINT;
  copy3(rb.resval.point, p);
  kvedSetVar("LASTPOINT", &rb);
}

}  // namespace

// During movement it fills the matrix and returns kReady; for the other states it does its
// bookkeeping and returns 1. A missing work record, point or matrix, or an unknown stage, gives 0.
extern "C" int mvl_alblock_dragfn(double* p, double m[4][4], const int64_t*, int state, void* data) {
  auto* w = static_cast<DragWork*>(data);
  if (!w) return 0;
  if (state == kMvlDragFirst || state == kMvlDragFurther) {
    if (!p || !m) return 0;
    // A redraw took the rubber band off the screen: it is drawn anew, not taken away.
    if (mvl_viewstat(&w->view) == 1) w->band.shown = false;
    double f[3];
    double rotation = w->rotation;
    copy3(w->last, p);
    switch (w->stage) {
      case 0:
        if (w->hasBase) w->band.show(w->base, p);
        // The factors known so far are shown at the cursor, enlarged to make up for the tiny
        // temporary reference.
        for (int i = 0; i < 3; ++i) f[i] = w->scale[i] * kBaseFactor;
        placing(w->start, p, rotation, f, m);
        return kReady;
      case 1:
      case 3: {
        if (w->stage == 1) {
          // The cursor's offset from the insertion point is the scale itself: 3 to the right and 2
          // up shows the block at 3 by 2, with z at 1 during the drag.
          f[0] = (p[0] - w->ins[0]) * kBaseFactor;
          f[1] = (p[1] - w->ins[1]) * kBaseFactor;
          f[2] = kBaseFactor;
        } else {
          f[0] = w->scale[0] * kBaseFactor;
          f[1] = w->scale[1] * kBaseFactor;
          // The z factor is the distance to the cursor in space, the same measure that is taken
          // when the point is accepted.
          f[2] = std::hypot(p[0] - w->ins[0], p[1] - w->ins[1], p[2] - w->ins[2]) * kBaseFactor;
          w->band.show(w->ins, p);
        }
        rotation = w->rotation - w->zero;
        break;
      }
      case 2:
        w->band.show(w->ins, p);
        rotation = std::atan2(p[1] - w->ins[1], p[0] - w->ins[0]) - w->zero;
        for (int i = 0; i < 3; ++i) f[i] = w->scale[i] * kBaseFactor;
        break;
      default:
        return 0;
    }
    placing(w->start, w->ins, rotation, f, m);
    return kReady;
  }
  // An insertion point picked without a base point is left out here, so this code then does not
  // write LASTPOINT itself.
  if (state == kMvlDragAccepted && p && (w->stage != 0 || w->hasBase)) {
    copy3(w->lastPoint, p);
    w->lastPending = true;
  }
  // The band has to be erased when the input ends, as it is not part of the drawing and nothing
  // else would remove it.
  if (state == kMvlDragEnd || state == kMvlDragLast) w->band.hide();
  return 1;
}

namespace {

const char* message(int number) {
  const char* text = nullptr;
  return mvl_msg("mvlbasc7", static_cast<int16_t>(number), &text) == 1 && text ? text : "";
}

// One point input of the drag with the stage's settings.
int16_t askPoint(const mvl_alblock_input& in, const char* prompt, const std::string& keywords, int options,
                 const kds_name ss, DragWork& work, double* out) {
  // The options are added to the caller's own input bits. The scale and rotation stages, which
  // read typed text as a value, pass 128; the insertion point passes 0.
  if (mvl_initget(in.initbit | options, keywords.empty() ? nullptr : keywords.c_str()) != 1) return 0;
  MvlGetPointDesc d;
  d.prompt = prompt;
  d.snapModes = in.ofi;
  d.snapOverride = in.snap_override;
  d.sysvarList = in.sysvarlist;
  d.snapSettings = in.snap_settings;
  d.dragSet[0] = ss[0];
  d.dragSet[1] = ss[1];
  d.dragFunction = mvl_alblock_dragfn;
  d.dragData = &work;
  // Cleared first so that a point kept from an earlier input cannot be written for this one.
  work.lastPending = false;
  const int16_t r = mvl_getpoint(&d);
  // out is set for a picked point only; callers must look at the return code before using it.
  if (r == RT3DPOINT) copy3(out, d.resultPoint);
  if (work.lastPending) setLastPoint(work.lastPoint);
  work.lastPending = false;
  return r;
}

// A keyword of ours as a pair: the text, and the same as its language-independent form.
std::string pair(const char* text) { return std::string(text) + " _" + text; }

// Whether the entered keyword (a pair, or a word) is the text.
bool isKeyword(const char* entered, const char* text) {
  // The entered word must end or be followed by a blank where the text ends, so that the pair form
  // matches too. For a text X, both "x" and "X _X" match while "XYZ" does not. An empty text
  // matches nothing, which covers a message that could not be fetched.
  if (!entered || !*text) return false;
  const size_t n = std::strlen(text);
  return strncasecmp(entered, text, n) == 0 && (entered[n] == '\0' || entered[n] == ' ');
}

std::string joined(const char* given, const std::string& more) {
  std::string s = given ? given : "";
  // Keywords are separated by a slash, and none is added when either side is empty.
  if (!more.empty()) s += s.empty() ? more : "/" + more;
  return s;
}

// A real asked with the default shown; Enter keeps the default.
int16_t askReal(const char* prompt, double def, double* out) {
  double value = def;
  const int16_t r = mvl_getreal(&value, prompt, nullptr, def, nullptr, 0);
  if (r == RTREAL) *out = value;
  else if (r == RTNONE) *out = def;
  return r == RTREAL || r == RTNONE ? 1 : r;
}

// The value of a keyword entry: a distance or an angle, by two points or typed.
int16_t askEntryValue(const char* prompt, bool angle, const double* base, double* out) {
  MvlDistAngleDesc d;
  d.result = out;
  d.kind = angle ? MVL_DA_ANGLE : MVL_DA_DISTANCE;
  d.basePoint = base;
  d.prompt = prompt;
  // The result goes straight into out, and the callers go on only when 1 comes back.
  d.options = 2;
  return mvl_getdistangle(&d);
}

}  // namespace

// Returns 1 with the request filled, RTCAN, RTKWORD for a keyword the caller has to deal with,
// 5000 for Enter where that is allowed, or 0. Stages that were not asked for are passed over and
// keep the request's values.
int mvl_alblock_drag(mvl_alblock_req& r, const AlblockDragSetup& setup, const kds_name temporary) {
  DragWork w;
  w.hasBase = r.has_base_pt != 0;
  copy3(w.base, r.base_pt);
  copy3(w.start, setup.start);
  copy3(w.ins, r.ins);
  copy3(w.scale, r.scale);
  // Preparation: the zero direction with ANGBASE, both brought into 0 to 2 pi.
  w.zero = twoPi(r.anglezero + setup.angbase);
  w.rotation = twoPi(r.rotation);
  kds_name ss = {0, 0};
  // A new set of the temporary reference, which the drag carries along.
  if (!mvl_ssadd(ss, temporary, RTENAME)) return 0;
  // Once the set exists, each way out goes through here, so that the band is erased and the set
  // freed.
  const auto done = [&](int result) {
    w.band.hide();
    mvl_ssfree(ss);
    return result;
  };
  bool scaleAsked = r.size_man != 0;
  bool rotationAsked = r.ask_rot != 0;
  bool markedAtPoint[3] = {setup.atPoint[0], setup.atPoint[1], setup.atPoint[2]};
  // The scale at the insertion point is still unknown, so the drag shows one computed for the base
  // point, or for the view centre without a base. The real one follows after the pick.
  if (markedAtPoint[0] || markedAtPoint[1] || markedAtPoint[2]) {
    double preview = 1;
    if (mvl_getblockscale_at(&r.sizesym, w.hasBase ? w.base : nullptr, "VIEWCTR", &preview) == 1)
      for (int i = 0; i < 3; ++i)
        if (markedAtPoint[i]) w.scale[i] = preview;
  }
  // The insertion point.
  if (r.ask_ins) {
    struct Entry {
      int keyword, prompt;
      int sets;  // 0 all scales, 1 x, 2 y, 3 z, 4 rotation
      // If true, the value settles the matter and the later question is dropped. If false, it only
      // changes what the drag shows and what the later question starts from.
      bool ends;
    };
    static const Entry entries[10] = {{2, 14, 0, true},  {3, 15, 1, true},  {4, 16, 2, true},  {5, 17, 3, true},
                                      {6, 19, 4, true},  {7, 37, 0, false}, {8, 34, 1, false}, {9, 35, 2, false},
                                      {10, 36, 3, false}, {11, 38, 4, false}};
    // The list of options is built anew in each round, because a settled scale or rotation must no
    // longer be offered.
    for (;;) {
      std::string options;
      const Entry* offered[10] = {};
      int count = 0;
      for (int i = 0; i < 10 && r.keywords; ++i) {
        const Entry& e = entries[i];
        const bool scaleEntry = e.sets != 4;
        // With a uniform scale only the entries for all three factors are offered, as single ones
        // would break the uniformity.
        bool enabled = scaleEntry ? scaleAsked && (!setup.uniform || e.sets == 0) : rotationAsked;
        if (!enabled) continue;
        options += std::string(options.empty() ? "" : "/") + pair(message(e.keyword));
        offered[count++] = &e;
      }
      const char* prompt = r.in_ins.prompt ? r.in_ins.prompt : message(count ? 1 : 33);
      w.stage = 0;
      double picked[3];
      const int16_t a = askPoint(r.in_ins, prompt, joined(r.in_ins.initstr, options), 0, ss, w, picked);
      if (a == RTCAN) return done(RTCAN);
      if (a == RTKWORD || a == RTSTR) {
        const char* word = mvl_get_mvl_keyword();
        const Entry* chosen = nullptr;
        for (int i = 0; i < count && word; ++i)
          if (isKeyword(word, message(offered[i]->keyword))) chosen = offered[i];
        // The word is none of the keywords offered here, so it belongs to the caller's own list
        // and is handed on.
        if (!chosen) return done(RTKWORD);
        double value = 0;
        const int16_t v = askEntryValue(message(chosen->prompt), chosen->sets == 4, nullptr, &value);
        if (v == RTCAN) return done(RTCAN);
        // Without a usable value nothing changes and the insertion point is asked again.
        if (v != 1) continue;
        if (chosen->sets == 4) {
          w.rotation = twoPi(value);
          if (chosen->ends) rotationAsked = false;
        } else {
          for (int i = 0; i < 3; ++i)
            if (chosen->sets == 0 || chosen->sets == i + 1) {
              w.scale[i] = value;
              // A factor entered by hand must not be overwritten by the one computed at the point.
              markedAtPoint[i] = false;
            }
          if (chosen->ends) scaleAsked = false;
        }
        continue;
      }
      // Enter takes the base point if there is one. Otherwise it ends the drag with 5000 if the
      // caller allows that, and in the remaining case the question is repeated.
      if (a == RTNONE) {
        if (w.hasBase) {
          copy3(w.ins, w.base);
          r.ended_by_enter = 1;
          break;
        }
        if (r.ins_rtnone_possible) {
          r.ended_by_enter = 1;
          return done(5000);
        }
        continue;
      }
      if (a != RT3DPOINT) return done(0);
      copy3(w.ins, picked);
      break;
    }
    // The point is final now, so the waiting factors are computed for it. If that fails, the
    // factor shown during the drag stays.
    for (int i = 0; i < 3; ++i) {
      if (!markedAtPoint[i]) continue;
      double s = 1;
      if (mvl_getblockscale_at(&r.sizesym, w.ins, nullptr, &s) == 1) w.scale[i] = s;
    }
  }
  // The scale.
  if (scaleAsked) {
    if (setup.uniform) {
      double x = w.scale[0];
      const int16_t a = askReal(message(14), w.scale[0], &x);
      if (a == RTCAN) return done(RTCAN);
      if (a != 1) return done(0);
      // An answer of 0 leaves the three factors as they were.
      if (x != 0) w.scale[0] = w.scale[1] = w.scale[2] = x;
    } else {
      bool askZ = false;
      int corner = 0;  // 0 the value shown, 1 corner, 2 XYZ
      for (;;) {
        char prompt[512];
        if (r.in_scl.prompt) std::snprintf(prompt, sizeof prompt, "%s", r.in_scl.prompt);
        else if (corner == 1) std::snprintf(prompt, sizeof prompt, "%s", message(20));
        else if (corner == 2) std::snprintf(prompt, sizeof prompt, "%s", message(40));
        else std::snprintf(prompt, sizeof prompt, message(39), w.scale[0]);
        w.stage = 1;
        double picked[3];
        std::string words = joined(r.in_scl.initstr, pair(message(12)) + "/" + pair(message(13)));
        const int16_t a = askPoint(r.in_scl, prompt, words, 128, ss, w, picked);
        if (a == RTCAN) return done(RTCAN);
        if (a == RTKWORD || a == RTSTR) {
          const char* word = mvl_get_mvl_keyword();
          char* end = nullptr;
          const double number = a == RTSTR && word ? std::strtod(word, &end) : 0;
          // The whole word must be a number. With "2x" the conversion stops before the end, and
          // the word goes on to the keyword test.
          if (a == RTSTR && end && end != word && *end == '\0') {
            if (number == 0) continue;
            w.scale[0] = number;
            // The z factor follows x unless XYZ was chosen. Typing 2 and then Enter at the y
            // question gives 2, 2, 2.
            if (!askZ) w.scale[2] = number;
            const int16_t y = askReal(message(41), w.scale[0], &w.scale[1]);
            if (y == RTCAN) return done(RTCAN);
            if (y != 1) return done(0);
            break;
          }
          if (isKeyword(word, message(12))) {
            corner = 1;
          }
          else if (isKeyword(word, message(13))) {
            corner = 2;
            askZ = true;
          } else {
            return done(RTKWORD);
          }
          continue;
        }
        if (a == RTNONE) {
          // Enter accepts the x factor shown, which is then also the default for y.
          const int16_t y = askReal(message(41), w.scale[0], &w.scale[1]);
          if (y == RTCAN) return done(RTCAN);
          if (y != 1) return done(0);
          break;
        }
        if (a != RT3DPOINT) return done(0);
        const double dx = picked[0] - w.ins[0], dy = picked[1] - w.ins[1];
        // A corner level with the insertion point would give a zero factor, so it is asked again.
        // From (10, 10), a corner at (13, 12) gives x 3, y 2 and, without XYZ, z 3.
        if (dx == 0 || dy == 0) continue;
        w.scale[0] = dx;
        w.scale[1] = dy;
        if (!askZ) w.scale[2] = dx;
        break;
      }
      // Runs only after the XYZ keyword and repeats until there is a z factor: a distance from the
      // insertion point, a typed number other than 0, or x on Enter.
      while (askZ) {
        w.stage = 3;
        double picked[3];
        const int16_t a = askPoint(r.in_scl, message(17), r.in_scl.initstr ? r.in_scl.initstr : "", 128, ss, w, picked);
        if (a == RTCAN) return done(RTCAN);
        if (a == RT3DPOINT) {
          w.scale[2] = std::hypot(picked[0] - w.ins[0], picked[1] - w.ins[1], picked[2] - w.ins[2]);
        } else if (a == RTNONE) {
          w.scale[2] = w.scale[0];
        } else if (a == RTSTR) {
          const char* word = mvl_get_mvl_keyword();
          char* end = nullptr;
          const double number = word ? std::strtod(word, &end) : 0;
          if (!end || end == word || *end != '\0' || number == 0) continue;
          w.scale[2] = number;
        } else if (a == RTKWORD) {
          return done(RTKWORD);
        } else {
          return done(0);
        }
        askZ = false;
      }
    }
  }
  // The rotation.
  if (rotationAsked) {
    for (;;) {
      w.stage = 2;
      double picked[3];
      const char* prompt = r.in_ang.prompt ? r.in_ang.prompt : message(19);
      const int16_t a = askPoint(r.in_ang, prompt, r.in_ang.initstr ? r.in_ang.initstr : "", 128, ss, w, picked);
      if (a == RTCAN) return done(RTCAN);
      if (a == RT3DPOINT) {
        // The zero direction is taken off, and the caller adds ANGBASE again. With ANGBASE at 90
        // degrees and anglezero 0, a cursor direction of 120 is kept as 30 and ends as 120.
        w.rotation = twoPi(std::atan2(picked[1] - w.ins[1], picked[0] - w.ins[0]) - w.zero);
        break;
      }
      if (a == RTNONE) break;
      if (a == RTKWORD) {
        // A keyword is meaningful to the caller only if it supplied keywords of its own; otherwise
        // the question is repeated.
        if (r.in_ang.initstr) return done(RTKWORD);
        continue;
      }
      if (a == RTSTR) {
        const char* word = mvl_get_mvl_keyword();
        if (!word || !*word) break;
        double angle = 0;
        if (kvdbAngToF(word, -1, &angle) != RTNORM) continue;
        // The caller adds ANGBASE afterwards, so it is subtracted from the typed angle here. Text
        // that is not an angle has already led back to the question.
        w.rotation = twoPi(angle - setup.angbase);
        break;
      }
      return done(0);
    }
  }
  // Reached only when no question was cancelled or failed; the earlier exits leave these three
  // values of the request as they came.
  copy3(r.ins, w.ins);
  copy3(r.scale, w.scale);
  r.rotation = w.rotation;
  return done(1);
}
