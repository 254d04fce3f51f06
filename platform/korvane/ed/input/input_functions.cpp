// The typed input functions: points, corners, distances, angles, numbers, texts and keywords.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved_sysvars.h"

using namespace kvinput;

namespace {

// Selects the branch of askValue that reads an answer and the refusal text shown when it does not
// fit. Angle and Orient share one branch and differ just in whether ANGBASE is subtracted. Keyword
// input has its own loop in kvedGetKword, which uses Kword for the refusal text.
enum class Want { Point, Dist, Angle, Orient, Int, Real, Kword };

// Null until kvedSetTransparentRunner installs a runner; until then kvedInputRunTransparent treats
// text with a leading quote as ordinary text.
int (*g_transparentRunner)(const std::string&, double*) = nullptr;

// The settings of kvedInitGet apply to one input: taken (and cleared) when the input starts.
struct InitSettings {
  // Bits tested below: 1 refuses Enter, 2 refuses zero, 4 refuses negative values, 8 skips the
  // limits check, 32 draws the rubber band dashed, 64 drops z from distances, 128 accepts
  // arbitrary text.
  int options = 0;
  std::vector<Keyword> keywords;
};

InitSettings takeInit() {
  InitSettings s;
  kvinput::takeInit(s.options, s.keywords);
  return s;
}

// Seventeen significant digits let each coordinate be read back as the same double. The point (1,
// 2, 3) becomes "1,2,3".
std::string formatPoint(const double* p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%.17g,%.17g,%.17g", p[0], p[1], p[2]);
  return buf;
}

// Terminates the result whenever there is a buffer. With bufLen 4, "LINE" is stored as "LIN" and
// the status is RTINPUTTRUNCATED, so callers must treat that status as carrying text too.
int copyOut(const std::string& text, char* result, size_t bufLen) {
  if (!result || bufLen == 0) return RTERROR;
  size_t n = text.size() < bufLen - 1 ? text.size() : bufLen - 1;
  std::memcpy(result, text.data(), n);
  result[n] = '\0';
  return n < text.size() ? RTINPUTTRUNCATED : RTNORM;
}

// Brings an angle into the range from 0 up to, but not including, a full turn. fmod keeps the sign
// of its argument, so -pi/2 stays negative there and the added turn makes it 3pi/2.
double normAngle(double a) {
  const double two = 2 * std::numbers::pi;
  a = std::fmod(a, two);
  if (a < 0) a += two;
  // A tiny negative angle plus a full turn can round to exactly a full turn; this brings it back
  // to 0.
  if (a >= two) a -= two;
  return a;
}

// ANGBASE and ANGDIR of the drawing (east and counterclockwise when they cannot be read).
double angBase() {
  resbuf rb;
  if (kvedGetVar("ANGBASE", &rb) == RTNORM && (rb.restype == RTREAL || rb.restype == RTANG))
    return rb.resval.real;
  return 0.0;
}
bool angClockwise() {
  resbuf rb;
  return kvedGetVar("ANGDIR", &rb) == RTNORM && rb.restype == RTSHORT && rb.resval.i16 == 1;
}

// With LIMCHECK on, points must lie within LIMMIN and LIMMAX (in x and y).
bool outsideLimits(const double* p) {
  resbuf on, lo, hi;
  if (kvedGetVar("LIMCHECK", &on) != RTNORM || on.restype != RTSHORT || on.resval.i16 == 0) return false;
  // Limits that cannot be read restrict nothing.
  if (kvedGetVar("LIMMIN", &lo) != RTNORM || kvedGetVar("LIMMAX", &hi) != RTNORM) return false;
  // The comparisons are strict, so a point exactly on the limits counts as inside.
  return p[0] < lo.resval.point[0] || p[1] < lo.resval.point[1] || p[0] > hi.resval.point[0] ||
         p[1] > hi.resval.point[1];
}

// The point an answer gives (typed text relative to the last point), or false.
bool answerPoint(const Answer& a, double* out) {
  // A pick without a point gives no coordinates, so the caller sees false and handles it as an
  // unsuitable answer.
  if (a.kind == Answer::Point || (a.kind == Answer::Pick && a.hasPoint)) {
    for (int i = 0; i < 3; ++i) out[i] = a.pt[i];
    return true;
  }
  if (a.kind == Answer::Text) return parsePoint(a.text, doc().lastPoint, out);
  return false;
}

bool answerReal(const Answer& a, double* out) {
  if (a.kind == Answer::Real) {
    *out = a.real;
    // An infinite or NaN value is still written to out, so callers must go by the return value.
    return std::isfinite(a.real);
  }
  if (a.kind == Answer::Int) {
    *out = a.ival;
    return true;
  }
  if (a.kind == Answer::Text) return parseReal(a.text, out);
  return false;
}

const char* refusalText(Want w) {
  switch (w) {
    case Want::Point:
      return "\nA point or an option keyword is required.";
    case Want::Dist:
      return "\nA distance, two points or an option keyword is required.";
    case Want::Angle:
    case Want::Orient:
      return "\nAn angle, two points or an option keyword is required.";
    case Want::Int:
      return "\nAn integer between -32768 and 32767 or an option keyword is required.";
    case Want::Real:
      return "\nA real number or an option keyword is required.";
    case Want::Kword:
      return "\nInvalid option keyword.";
  }
  return "\nInvalid input.";
}

// The second point of a distance or an angle given by two points.
int secondPoint(const double* first, double* out) {
  prompt("\nSecond point: ");
  // Just a point or a cancel leaves this loop. Enter is asked again here whatever option 1 says,
  // because the settings are not passed in.
  for (;;) {
    Answer a = nextAnswer();
    if (a.kind == Answer::Cancel) return RTCAN;
    if (answerPoint(a, out)) {
      // The first point serves as the base, and out is both input and result. The last point is
      // set afterwards, so it holds the computed position and not the raw one.
      kvedComputeInputPoint(out, first, kvedPointEntry(a), out);  // object snaps, filter, monitors
      setLastPoint(out);
      return RTNORM;
    }
    (void)first;
    prompt("\nA point is required.");
    prompt("\nSecond point: ");
  }
}

// The two ends of a distance or angle leg: the base point and the answer, or the answer and a
// second point asked for.
int legPoints(const double* base, const double* pt, double* p1, double* p2) {
  // With a base point the leg is complete after one answer, and no second prompt appears.
  if (base) {
    for (int i = 0; i < 3; ++i) p1[i] = base[i], p2[i] = pt[i];
    return RTNORM;
  }
  // p1 must be filled before the call, since secondPoint uses it as the base for computing the
  // second point.
  for (int i = 0; i < 3; ++i) p1[i] = pt[i];
  return secondPoint(p1, p2);
}

// What an input with a base point draws to the cursor: a rubber line, or the rectangle of
// a corner input.
enum class Rubber { Line, Box };

// The rubber band to a cursor sample, as temporary vectors in the complement colour (dashed,
// drawn highlighted, with kvedInitGet option 32).
void drawRubber(Rubber kind, const double* base, const double* to, bool dashed) {
  if (kind == Rubber::Line) {
    kvedGrDraw(base, to, -1, dashed ? 1 : 0);
    return;
  }
  // The sides run parallel to x and y at the base point's z. From (0,0) to (4,3) the corners are
  // (0,0), (4,0), (4,3) and (0,3).
  const double c[4][3] = {{base[0], base[1], base[2]},
                          {to[0], base[1], base[2]},
                          {to[0], to[1], base[2]},
                          {base[0], to[1], base[2]}};
  // The remainder joins the last corner back to the first, which closes the rectangle.
  for (int i = 0; i < 4; ++i) kvedGrDraw(c[i], c[(i + 1) % 4], -1, dashed ? 1 : 0);
}

// The common loop. For points `out` has three doubles, otherwise one; ival for integers.
int askValue(Want w, const double* base, const char* promptText, double* out, int* ival,
             Rubber rubber = Rubber::Line) {
  // Taken once, ahead of the loop: taking clears the stored settings, so a refused answer can be
  // asked again under the same options and keywords just because they are held here.
  InitSettings init = takeInit();
  const int opt = init.options;
  for (;;) {
    prompt(promptText);
    Source from;
    // The second argument is true only with a base point; the loop below hands that base to
    // drawRubber, which needs one.
    Answer a = nextAnswer(&from, base != nullptr);
    // Cursor samples are used up here, redrawing the band without repeating the prompt, and do not
    // reach the checks below.
    while (a.kind == Answer::Move) {
      drawRubber(rubber, base, a.pt, (opt & 32) != 0);
      a = nextAnswer(&from, true);
    }
    if (a.kind == Answer::Cancel) return RTCAN;
    if (a.kind == Answer::Enter) {
      if (opt & 1) {
        prompt(refusalText(w));
        continue;
      }
      // The caller's result is left untouched, as it is for a cancel or a keyword.
      return RTNONE;
    }
    // A command typed with "'" runs inside this prompt, which is then asked again; a point a
    // script function answers is the answer of a point prompt; a cancel inside it cancels here.
    const int transparent = kvedInputRunTransparent(a);
    if (transparent == kKvTransparentCancelled) return RTCAN;
    // At a point prompt a point from the runner falls through instead: the answer has been
    // rewritten as a Point, which the Want::Point case then takes.
    if (transparent == kKvTransparentRan || (transparent == kKvTransparentPoint && w != Want::Point)) continue;
    // Keywords are matched before any point or number is parsed, so a keyword that looks like a
    // value wins. The matched keyword is left in lastInput, where kvedGetInput reads it.
    if (a.kind == Answer::Text && !init.keywords.empty()) {
      std::string g = matchKeyword(init.keywords, a.text);
      if (!g.empty()) {
        doc().lastInput = g;
        return RTKWORD;
      }
    }
    // Object-snap modes typed at a point prompt apply to the next point.
    if (w != Want::Int && w != Want::Real && a.kind == Answer::Text && kvedOsnapOverride(a.text.c_str())) continue;
    bool ok = false;
    double v = 0;
    double pt[3];
    switch (w) {
      case Want::Point:
        if (answerPoint(a, pt)) {
          kvedComputeInputPoint(pt, base, kvedPointEntry(a), pt);  // object snaps, filter, monitors
          // The limits are tested on the computed point, because a snap may have moved it. A
          // refused point does not become the last point.
          if (!(opt & 8) && outsideLimits(pt)) {
            prompt("\nThe point lies outside the drawing limits.");
            continue;
          }
          for (int i = 0; i < 3; ++i) out[i] = pt[i];
          setLastPoint(pt);
          return RTNORM;
        }
        break;
      case Want::Dist:
        // Text that parses as a point is taken as one end of a leg; a plain distance is tried
        // after that.
        if (answerPoint(a, pt)) {
          double p1[3], p2[3];
          kvedComputeInputPoint(pt, base, kvedPointEntry(a), pt);  // object snaps, filter, monitors
          // Set before legPoints may ask for the second point, so that a relative entry there is
          // measured from this one.
          setLastPoint(pt);
          if (int st = legPoints(base, pt, p1, p2); st != RTNORM) return st;
          // With option 64 the distance is measured in the xy plane. From (0,0,0) to (3,4,12) the
          // result is 13 without it and 5 with it.
          double dz = (opt & 64) ? 0.0 : p2[2] - p1[2];
          v = std::sqrt((p2[0] - p1[0]) * (p2[0] - p1[0]) + (p2[1] - p1[1]) * (p2[1] - p1[1]) + dz * dz);
          ok = true;
        } else {
          ok = answerReal(a, &v);
        }
        break;
      case Want::Angle:
      case Want::Orient:
        if (answerPoint(a, pt)) {
          double p1[3], p2[3];
          kvedComputeInputPoint(pt, base, kvedPointEntry(a), pt);  // object snaps, filter, monitors
          setLastPoint(pt);
          if (int st = legPoints(base, pt, p1, p2); st != RTNORM) return st;
          // Points that coincide in x and y give no direction, even when z differs. Leaving the
          // switch with ok false sends the answer to the checks for unsuitable input.
          if (p1[0] == p2[0] && p1[1] == p2[1]) break;
          double abs = std::atan2(p2[1] - p1[1], p2[0] - p1[0]);
          // Orient keeps the direction from the x axis, Angle measures it from ANGBASE. With
          // ANGBASE pi/2, a leg along +x gives 0 for Orient and 3pi/2 for Angle. Both results run
          // counterclockwise, whatever ANGDIR says.
          v = w == Want::Orient ? normAngle(abs) : normAngle(abs - angBase());
          ok = true;
        } else if (a.kind == Answer::Text) {
          // Typed angles are in the drawing's angle units and convention (from ANGBASE, in
          // ANGDIR); the conversion answers the direction.
          double abs = 0;
          if (kvdbAngToF(a.text.c_str(), -1, &abs) == RTNORM) {
            v = w == Want::Orient ? normAngle(abs) : normAngle(abs - angBase());
            ok = true;
          }
        } else if (answerReal(a, &v)) {
          // Numbers are degrees in the drawing's convention.
          double t = v * std::numbers::pi / 180.0;
          // The number is first turned into a direction, so both kinds can share the last step.
          // With ANGBASE pi/2 and clockwise angles, 30 gives pi/2 - pi/6 = pi/3: Orient answers
          // pi/3, and Angle answers -pi/6 brought to 11pi/6.
          double abs = angBase() + (angClockwise() ? -t : t);
          v = w == Want::Orient ? normAngle(abs) : normAngle(abs - angBase());
          ok = true;
        }
        break;
      case Want::Int: {
        long long n = 0;
        if (a.kind == Answer::Int) {
          n = a.ival;
          ok = true;
        } else if (a.kind == Answer::Real) {
          // A real number passes when it is whole: 3.0 becomes 3, while 3.5 is refused. The bound
          // on its size keeps the cast within range; the narrower limit follows below.
          ok = std::isfinite(a.real) && a.real == std::floor(a.real) && std::fabs(a.real) < 1e9;
          n = ok ? static_cast<long long>(a.real) : 0;
        } else if (a.kind == Answer::Text) {
          ok = parseInt(a.text, &n);
        }
        // Applies to all three sources alike, so 40000 is refused whether it was typed or supplied
        // as a number.
        ok = ok && n >= -32768 && n <= 32767;
        v = static_cast<double>(n);
        break;
      }
      case Want::Real:
        ok = answerReal(a, &v);
        break;
      case Want::Kword:
        break;
    }
    if (ok && w != Want::Point) {
      // The value is tested after conversion, so with option 2 an angle that points along ANGBASE
      // is refused as zero.
      if ((opt & 2) && v == 0) {
        prompt("\nThe value must not be zero.");
        continue;
      }
      // Angles are exempt because normAngle has already made them non-negative; a typed -90
      // arrives here as 270 degrees in radians.
      if ((opt & 4) && v < 0 && w != Want::Angle && w != Want::Orient) {
        prompt("\nThe value must not be negative.");
        continue;
      }
      if (w == Want::Int)
        *ival = static_cast<int>(v);
      else
        *out = v;
      return RTNORM;
    }
    // Arbitrary text comes last, so keywords and valid values are recognised first and just the
    // remainder is returned as typed.
    if (a.kind == Answer::Text && (opt & 128)) {
      doc().lastInput = a.text;
      return RTKWORD;
    }
    // A number given where it is not taken stands for its text typed, when any text may be.
    if ((a.kind == Answer::Real || a.kind == Answer::Int) && (opt & 128)) {
      char text[32];
      // to_chars writes the shortest text that reads back as the same number and adds no
      // terminator, hence the assignment by range below.
      auto [end, ec] = a.kind == Answer::Real ? std::to_chars(text, text + sizeof text, a.real)
                                              : std::to_chars(text, text + sizeof text, a.ival);
      if (ec == std::errc()) {
        doc().lastInput.assign(text, end);
        return RTKWORD;
      }
    }
    (void)from;
    prompt(refusalText(w));
  }
}

// Commands ask with the same few keyword texts over and over: the last ones parsed are kept.
bool parsedKeywords(const char* text, std::vector<Keyword>& out) {
  struct Parsed {
    std::string text;
    std::vector<Keyword> list;
  };
  // Kept between calls and keyed by the exact keyword text.
  static std::array<Parsed, 8> kept;
  static size_t next = 0;
  // Null and empty texts bypass the table: a null cannot be compared, and an unused slot holds an
  // empty text that would match as if it had been parsed.
  if (!text || !*text) return parseKeywords(text, out);
  for (const Parsed& p : kept)
    if (p.text == text) {
      out = p.list;
      return true;
    }
  // A text that fails to parse is not kept, so it fails again on the next call.
  if (!parseKeywords(text, out)) return false;
  kept[next] = {text, out};
  // Slots are replaced in turn: the ninth different text overwrites the first. A hit does not
  // extend a slot's stay.
  next = (next + 1) % kept.size();
  return true;
}

}  // namespace

// The runner gets the text with its leading quote and answers one of the kKvTransparent codes; it
// fills the point when it answers kKvTransparentPoint. Passing null turns transparent input off.
void kvedSetTransparentRunner(int (*runner)(const std::string& text, double* point)) { g_transparentRunner = runner; }

// A quote alone is ordinary text, as at least one character must follow it. The answer is changed
// only when the runner gives a point; otherwise the caller still holds the typed text.
int kvedInputRunTransparent(KvEdAnswer& answer) {
  if (answer.kind != KvEdAnswer::Text || answer.text.size() < 2 || answer.text[0] != '\'' || !g_transparentRunner)
    return kKvNotTransparent;
  double pt[3] = {0, 0, 0};
  int t = g_transparentRunner(answer.text, pt);
  if (t == kKvTransparentPoint) {
    // Starting from an empty answer drops the typed command text, so nothing of it stays beside
    // the point.
    answer = KvEdAnswer{};
    answer.kind = KvEdAnswer::Point;
    answer.computed = true;
    for (int i = 0; i < 3; ++i) answer.pt[i] = pt[i];
  }
  return t;
}

extern "C" {

// Stores the settings for the next input, which takes and clears them. A second call before that
// input replaces the first one's settings.
int kvedInitGet(int options, const char* keywords) {
  return kvinput::guarded([&]() -> int {
    DocState& d = doc();
    std::vector<Keyword> list;
    if (!parsedKeywords(keywords, list)) {
      // A bad keyword text also discards the settings stored earlier, so the next input does not
      // run with options meant for another prompt.
      d.initOptions = 0;
      d.keywords.clear();
      return RTERROR;
    }
    d.initOptions = options;
    d.keywords = std::move(list);
    return RTNORM;
  });
}

int kvedGetPoint(const double* base, const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    // Option 32 must be read here, before askValue takes the settings and clears them.
    if (base) doc().graphics.rubberBands.push_back({{base[0], base[1], base[2]}, (doc().initOptions & 32) != 0});
    KvEdInputContextScope ctx(KvEdInputRequest::GetPoint, base, promptText);  // input-context events
    return ctx.end(askValue(Want::Point, base, promptText, result, nullptr), result);
  });
}

int kvedGetCorner(const double* base, const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    // The rectangle cannot be drawn without a first corner, so a base is required here. This
    // return comes before askValue, so the stored settings remain for the next input.
    if (!result || !base) return RTERROR;
    KvEdInputContextScope ctx(KvEdInputRequest::GetCorner, base, promptText);  // input-context events
    return ctx.end(askValue(Want::Point, base, promptText, result, nullptr, Rubber::Box), result);
  });
}

int kvedGetDist(const double* base, const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    KvEdInputContextScope ctx(KvEdInputRequest::GetDistance, base, promptText);  // input-context events
    int st = askValue(Want::Dist, base, promptText, result, nullptr);
    // The result is read only after RTNORM; with any other status the caller's variable may never
    // have been set.
    return ctx.end(st, nullptr, st == RTNORM ? *result : 0);
  });
}

// Answers radians from 0 to below a full turn, measured counterclockwise from ANGBASE.
int kvedGetAngle(const double* base, const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    KvEdInputContextScope ctx(KvEdInputRequest::GetAngle, base, promptText);  // input-context events
    int st = askValue(Want::Angle, base, promptText, result, nullptr);
    return ctx.end(st, nullptr, st == RTNORM ? *result : 0);
  });
}

// Like kvedGetAngle, but measured from the x axis whatever ANGBASE is. ANGBASE and ANGDIR still
// affect how a typed angle is read.
int kvedGetOrient(const double* base, const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    KvEdInputContextScope ctx(KvEdInputRequest::GetOrientation, base, promptText);  // input-context events
    int st = askValue(Want::Orient, base, promptText, result, nullptr);
    return ctx.end(st, nullptr, st == RTNORM ? *result : 0);
  });
}

int kvedGetInt(const char* promptText, int* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    // askValue stores integers through ival and leaves this one unwritten for them.
    double unused;
    KvEdInputContextScope ctx(KvEdInputRequest::GetInteger, nullptr, promptText);  // input-context events
    int st = askValue(Want::Int, nullptr, promptText, &unused, result);
    ctx.result().ivalue = st == RTNORM ? *result : 0;
    return ctx.end(st);
  });
}

int kvedGetReal(const char* promptText, double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    KvEdInputContextScope ctx(KvEdInputRequest::GetReal, nullptr, promptText);  // input-context events
    int st = askValue(Want::Real, nullptr, promptText, result, nullptr);
    return ctx.end(st, nullptr, st == RTNORM ? *result : 0);
  });
}

int kvedGetString(int cronly, const char* promptText, char* result, size_t bufLen) {
  KvEdInputContextScope ctx(KvEdInputRequest::GetString, nullptr, promptText);  // input-context events
  // The context scope is opened outside the guarded part, so ctx.end is reached for the argument
  // errors as well.
  int st = kvinput::guarded([&]() -> int {
    if (!result || bufLen == 0) return RTERROR;
    // Text input takes no initget settings, but it does end them.
    takeInit();
    prompt(promptText);
    Source from;
    Answer a = nextAnswer(&from);
    std::string text;
    switch (a.kind) {
      case Answer::Cancel:
        return RTCAN;
      case Answer::Enter:
        // Enter gives an empty string with RTNORM, not RTNONE as in the other inputs.
        break;
      case Answer::Text:
        text = a.text;
        break;
      case Answer::Real: {
        char buf[64];
        // Seventeen digits keep the exact value but can show its rounding: 0.1 becomes
        // "0.10000000000000001".
        std::snprintf(buf, sizeof buf, "%.17g", a.real);
        text = buf;
        break;
      }
      case Answer::Int:
        text = std::to_string(a.ival);
        break;
      case Answer::Point:
        text = formatPoint(a.pt);
        break;
      default:
        // Picks and other kinds have no text form here and end the input instead of asking again.
        return RTERROR;
    }
    if (!cronly) {
      // A blank ends the answer as Enter would; what follows it is the next answer.
      size_t b = text.find_first_not_of(' ');
      // Leading blanks are dropped first; otherwise the search below would stop at once and return
      // an empty answer.
      text = b == std::string::npos ? std::string() : text.substr(b);
      size_t sp = text.find(' ');
      if (sp != std::string::npos) {
        std::string rest = text.substr(sp + 1);
        text.erase(sp);
        // "A1 B2 C3" answers "A1" and puts back "B2 C3" under the same source. A single trailing
        // blank leaves nothing to put back.
        if (!rest.empty()) {
          Answer r;
          r.kind = Answer::Text;
          r.text = rest;
          pushBack(r, from);
        }
      }
    }
    return copyOut(text, result, bufLen);
  });
  ctx.result().text = st == RTNORM || st == RTINPUTTRUNCATED ? result : "";
  return ctx.end(st);
}

// A matched keyword comes back in result with RTNORM, where the value inputs answer RTKWORD and
// leave the keyword to kvedGetInput. It is stored in lastInput as well.
int kvedGetKword(const char* promptText, char* result, size_t bufLen) {
  KvEdInputContextScope ctx(KvEdInputRequest::GetKeyword, nullptr, promptText);  // input-context events
  int st = kvinput::guarded([&]() -> int {
    if (!result || bufLen == 0) return RTERROR;
    InitSettings init = takeInit();
    for (;;) {
      prompt(promptText);
      Answer a = nextAnswer();
      if (a.kind == Answer::Cancel) return RTCAN;
      if (a.kind == Answer::Enter) {
        if (init.options & 1) {
          prompt(refusalText(Want::Kword));
          continue;
        }
        // Without option 1, Enter ends the input with an empty string and RTNONE.
        result[0] = '\0';
        return RTNONE;
      }
      std::string text;
      if (a.kind == Answer::Text)
        text = a.text;
      else if (a.kind == Answer::Int)
        text = std::to_string(a.ival);
      std::string g = text.empty() ? std::string() : matchKeyword(init.keywords, text);
      if (!g.empty()) {
        doc().lastInput = g;
        return copyOut(g, result, bufLen);
      }
      if (!text.empty() && (init.options & 128)) {
        doc().lastInput = text;
        return copyOut(text, result, bufLen);
      }
      prompt(refusalText(Want::Kword));
    }
  });
  ctx.result().text = st == RTNORM || st == RTINPUTTRUNCATED ? result : "";
  return ctx.end(st);
}

// Serves to fetch the text after RTKWORD. Reading does not clear it, so a repeated call gives the
// same text.
int kvedGetInput(char* result, size_t bufLen) { return copyOut(doc().lastInput, result, bufLen); }

int kvedGetLastPoint(double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    for (int i = 0; i < 3; ++i) result[i] = doc().lastPoint[i];
    return RTNORM;
  });
}

int kvedSetLastPoint(const double* pt) {
  return kvinput::guarded([&]() -> int {
    // A rejected point leaves the previous one in place; coordinates that are not finite would
    // spoil later entries relative to it.
    if (!pt || !std::isfinite(pt[0]) || !std::isfinite(pt[1]) || !std::isfinite(pt[2])) return RTERROR;
    DocState& d = doc();
    for (int i = 0; i < 3; ++i) d.lastPoint[i] = pt[i];
    return RTNORM;
  });
}

// Copies the stored cursor position without waiting for input.
int kvedGetCursor(double* result) {
  return kvinput::guarded([&]() -> int {
    if (!result) return RTERROR;
    for (int i = 0; i < 3; ++i) result[i] = doc().cursor[i];
    return RTNORM;
  });
}

}  // extern "C"
