// Conversions of the host: symbol-name check, numbers and angles to and from text, coordinate
// systems (UCS and the arbitrary-axis rule for entity systems) and line intersection.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_internal.h"
#include "korvane/db/kvdb_real_text.h"

namespace {
// Converts lengths and angles to drawing-unit text and back, checks symbol names, carries points
// between coordinate systems and intersects lines. The text functions validate their arguments,
// and those that take a unit or precision of -1 replace it from the working drawing's header. On
// the way out, text is built by fixed, fraction or exactText, may lose zeros in suppress, and is
// copied to the caller. On the way in, a cursor moves over the text through skipBlanks, number and
// inches, and must reach its end. Refused arguments go through fail, which records an error
// number.
constexpr double kPi = 3.14159265358979323846;

int fail(int err) {
  kvdbSetErrno(err);
  return RTERROR;
}

// With no working database the caller's default stands, so conversions also work when no drawing
// is open.
int headerOr(const char* name, int def) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  return db ? db->headerInt(name, def) : def;
}

// Copies at most 63 characters and the terminator.
int put(char* out, const std::string& s) {
  if (!out) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // The size of out is not passed in, so callers must supply room for 64 characters.
  std::snprintf(out, 64, "%s", s.c_str());
  return RTNORM;
}

// The exponent form of exactText (below) in fewer than size characters; empty when none fits.
std::string exactText(double v, int prec, size_t size) {
  char b[64];
  int digits = prec;
  // Looks for the shortest mantissa, from prec decimals up, that reads back as the same double.
  // With 16 decimals, 17 significant digits, any finite double is identified, so the loop ends
  // there without a test.
  for (; digits < 16; ++digits) {
    std::snprintf(b, sizeof b, "%.*E", digits, v);
    if (std::strtod(b, nullptr) == v) break;
  }
  // Gives decimals back until the text and its terminator fit, but never goes below prec: 1.5E+70
  // at prec 1 needs 8 bytes, so a size of 7 yields the empty string.
  for (; digits >= prec; --digits) {
    const int n = std::snprintf(b, sizeof b, "%.*E", digits, v);
    if (n > 0 && static_cast<size_t>(n) < size) return b;
  }
  return "";
}

// Decimals; a value whose decimals do not fit in the text in exponent form, as another number
// never: rounded to prec places as mantissa, 1.5E+70 would read 2E+70.
std::string fixed(double v, int prec) {
  char b[512];
  int n = std::snprintf(b, sizeof b, "%.*f", prec, v);
  // n is the length the full text needs, even where b was too small to hold it, so a cut text is
  // caught here too.
  if (n < 0 || n >= 64) return exactText(v, prec, 64);
  return b;
}

// Zero suppression of decimals ($DIMZIN): 4 leading zero, 8 trailing zeros.
std::string suppress(std::string s, int dimzin) {
  // A text without a point keeps its zeros, so 100 does not become 1. In exponent form the last
  // zeros belong to the exponent.
  if ((dimzin & 8) && s.find('.') != std::string::npos && s.find('E') == std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    // 2.5000 ends as 2.5, while 2.0000 has lost all its decimals and drops the point as well.
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s.empty() || s == "-") s += "0";
  }
  // Runs after the trailing zeros are gone: with both bits set, -0.5000 becomes -0.5 and then -.5,
  // while 0.0000 is by now a bare 0 and is kept.
  if (dimzin & 4) {
    if (s.compare(0, 2, "0.") == 0) s.erase(0, 1);
    else if (s.compare(0, 3, "-0.") == 0) s.erase(1, 1);
  }
  return s;
}

// A fraction of the given power-of-two precision: whole and numerator/denominator, reduced.
std::string fraction(double v, int prec) {
  // Precision 4 gives sixteenths; the limit of 8 gives 256ths.
  int den = 1 << (prec < 0 ? 0 : (prec > 8 ? 8 : prec));
  // Callers pass magnitudes and write the sign themselves, since floor would split -2.5 into -3
  // and a half.
  double whole = std::floor(v);
  long num = std::lround((v - whole) * den);
  // Rounding can fill the fraction: 2.99 in sixteenths gives 16/16, which is carried to 3.
  if (num == den) { whole += 1; num = 0; }
  // The denominator is a power of two, so halving is enough to reduce: 12/16 ends as 3/4.
  while (num && num % 2 == 0 && den % 2 == 0) { num /= 2; den /= 2; }
  std::string s;
  char b[64];
  if (num == 0) {
    std::snprintf(b, sizeof b, "%.0f", whole);
    s = b;
  } else if (whole == 0) {
    std::snprintf(b, sizeof b, "%ld/%d", num, den);
    s = b;
  } else {
    std::snprintf(b, sizeof b, "%.0f %ld/%d", whole, num, den);
    s = b;
  }
  return s;
}

void skipBlanks(const char*& p) {
  while (*p == ' ' || *p == '\t') ++p;
}

// A plain number at p (with its sign and exponent); false when none.
bool number(const char*& p, double& v) {
  char* end = nullptr;
  v = std::strtod(p, &end);
  // Where no number is found p stays put and v is 0, so a caller may treat the number as optional.
  if (end == p) return false;
  p = end;
  // strtod also accepts words for infinity and not-a-number, and overflows to infinity; these are
  // refused, with p already moved past them.
  return std::isfinite(v);
}

// Inches: "a", "a b/c", "b/c" (a trailing inch mark allowed).
bool inches(const char*& p, double& v) {
  skipBlanks(p);
  double a;
  if (!number(p, a)) return false;
  v = a;
  skipBlanks(p);
  if (*p == '/') {
    ++p;
    double d;
    if (!number(p, d) || d == 0) return false;
    v = a / d;
  } else if (std::isdigit(static_cast<unsigned char>(*p))) {
    double n, d;
    if (!number(p, n) || *p != '/') return false;
    ++p;
    if (!number(p, d) || d == 0) return false;
    // The fraction takes the sign of the whole part: -1 1/2 is -1.5, not -0.5.
    v = a + (a < 0 ? -n / d : n / d);
  }
  skipBlanks(p);
  if (*p == '"') ++p;
  return true;
}
}  // namespace

// Accepts names of 1 to 255 bytes without control characters or the listed punctuation; a vertical
// bar passes where pipeAllowed is set.
extern "C" int kvdbSNValid(const char* name, int pipeAllowed) {
  if (!name || !*name) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  size_t n = std::strlen(name);
  if (n > 255) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  for (const char* p = name; *p; ++p) {
    // Unsigned, so that bytes above 127 do not turn negative and fall under the control-character
    // test.
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || std::strchr("<>/\\\":;?*,=`", c)) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
    if (c == '|' && !pipeAllowed) return fail(KVDB_ERRNO_BAD_SYMBOL_NAME);
  }
  return RTNORM;
}

// Units 1 to 5 choose exponent form, decimals, feet with decimal inches, feet with fractional
// inches, and plain fractions. At precision 4 with $DIMZIN 0, 15.5 reads 1.5500E+01, 15.5000,
// 1'-3.5000", 1'-3 1/2" and 15 1/2.
extern "C" int kvdbRToS(double value, int unit, int prec, char* str) {
  if (!str) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // Cleared before the other checks, so a refused call leaves an empty text.
  str[0] = 0;
  if (!std::isfinite(value)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  if (unit == -1) unit = headerOr("$LUNITS", 2);
  if (prec == -1) prec = headerOr("$LUPREC", 4);
  if (unit < 1 || unit > 5 || prec < 0 || prec > 8) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  int dimzin = headerOr("$DIMZIN", 0);
  char b[128];
  switch (unit) {
    case 1:
      std::snprintf(b, sizeof b, "%.*E", prec, value);
      return put(str, b);
    case 2:
      return put(str, suppress(fixed(value, prec), dimzin));
    case 3: {
      // Feet are split from the magnitude, because floor of a negative value would give one foot
      // too many; the sign is put in front afterwards.
      double a = std::fabs(value);
      double feet = std::floor(a / 12.0);
      double in = a - feet * 12.0;
      std::string r = value < 0 ? "-" : "";
      r += fixed(feet, 0) + "'-" + suppress(fixed(in, prec), dimzin) + "\"";
      // put would cut a longer text and so show another number, hence the change to plain
      // decimals.
      return put(str, r.size() < 64 ? r : fixed(value, prec));
    }
    case 4: {
      double a = std::fabs(value);
      double feet = std::floor(a / 12.0);
      std::string in = fraction(a - feet * 12.0, prec);
      // Fractional inches can round up to a whole 12, which is carried: 23.99 at precision 4 gives
      // 2'-0" instead of 1'-12". A text with a blank or slash still has a fraction and needs no
      // carry.
      if (in.find(' ') == std::string::npos && in.find('/') == std::string::npos && std::atof(in.c_str()) >= 12) {
        feet += 1;
        in.assign(1, '0');
      }
      std::string r = value < 0 ? "-" : "";
      r += fixed(feet, 0) + "'-" + in + "\"";
      return put(str, r.size() < 64 ? r : fixed(value, prec));
    }
    default: {
      std::string r = value < 0 ? "-" : "";
      r += fraction(std::fabs(value), prec);
      return put(str, r.size() < 64 ? r : fixed(value, prec));
    }
  }
}

// Takes no header defaults; size is the caller's buffer with its terminator. The call fails when
// prec decimals do not fit, and gives more decimals where they are needed to read the same value
// back and there is room.
extern "C" int kvdbRToSExact(double value, int prec, size_t size, char* str) {
  if (!str) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  str[0] = 0;
  if (!std::isfinite(value) || prec < 0 || prec > 16 || size < 1 || size > 64) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  const std::string text = exactText(value, prec, size);
  if (text.empty()) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  std::memcpy(str, text.c_str(), text.size() + 1);
  return RTNORM;
}

namespace {

// The user's angle convention of the working drawing: where angles start (ANGBASE, radians)
// and whether they run clockwise (ANGDIR 1).
double angleBase() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  const double base = db ? db->headerReal("$ANGBASE", 0.0) : 0.0;
  // A base that is not finite would spoil each angle computed from it, so it counts as 0.
  return std::isfinite(base) ? base : 0.0;
}
bool anglesClockwise() { return headerOr("$ANGDIR", 0) == 1; }

double withinTurn(double a) {
  a = std::fmod(a, 2 * kPi);
  if (a < 0) a += 2 * kPi;
  // A tiny negative angle plus a full turn can round to exactly 2 pi, which lies outside the
  // half-open range.
  if (a >= 2 * kPi) a = 0;
  return a;
}

// The text of an angle as it stands (from east, counter-clockwise); a surveyor's bearing is a
// direction of its own whatever the convention.
int angleText(double value, int unit, int prec, char* str, bool userConvention);

}  // namespace

extern "C" int kvdbAngToS(double value, int unit, int prec, char* str) {
  return angleText(value, unit, prec, str, true);
}

// For the size of an angle rather than a direction, so ANGBASE and ANGDIR do not apply.
extern "C" int kvdbAngleSizeToS(double value, int unit, int prec, char* str) {
  return angleText(value, unit, prec, str, false);
}

namespace {

int angleText(double value, int unit, int prec, char* str, bool userConvention) {
  if (!str) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  str[0] = 0;
  if (!std::isfinite(value)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  if (unit == -1) unit = headerOr("$AUNITS", 0);
  if (prec == -1) prec = headerOr("$AUPREC", 0);
  if (unit < 0 || unit > 4 || prec < 0 || prec > 8) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  double a = std::fmod(value, 2 * kPi);
  // Shown from ANGBASE, clockwise with ANGDIR 1: a direction that differs from the base by the
  // rounding of the sum that made it shows as 0, not as a full turn (nor as -0).
  if (userConvention && unit != 4) {
    // With a base of 90 degrees and clockwise angles, east (0) gives -90, which is turned to 90.
    a = std::fmod(value - angleBase(), 2 * kPi);
    if (anglesClockwise()) a = -a;
    if (std::fabs(a) < 1e-12 || std::fabs(std::fabs(a) - 2 * kPi) < 1e-12) a = 0;
  }
  // fmod keeps the sign of its first operand, so -90 degrees arrives here negative and becomes
  // 270.
  if (a < 0) a += 2 * kPi;
  int dimzin = headerOr("$DIMZIN", 0);
  char b[128];
  switch (unit) {
    case 0: return put(str, suppress(fixed(a * 180 / kPi, prec), dimzin));
    case 2: return put(str, suppress(fixed(a * 200 / kPi, prec), dimzin) + "g");
    case 3: return put(str, suppress(fixed(a, prec), dimzin) + "r");
    case 1: {
      double deg = a * 180 / kPi;
      // Rounded once to whole seconds and then split, so seconds cannot read 60: 59.99999 degrees
      // becomes 216000 seconds, or 60d0'0".
      long total = std::lround(deg * 3600);
      long d = total / 3600, m = (total / 60) % 60, s = total % 60;
      // Precision 0 gives degrees, 1 and 2 add minutes, higher ones add seconds. 359.7 degrees
      // rounds to 360 and reads 0d.
      if (prec <= 0) std::snprintf(b, sizeof b, "%ldd", std::lround(deg) % 360);
      else if (prec <= 2) std::snprintf(b, sizeof b, "%ldd%ld'", d, m);
      else std::snprintf(b, sizeof b, "%ldd%ld'%ld\"", d, m, s);
      return put(str, b);
    }
    default: {
      // Surveyor's units: the bearing from north or south towards east or west.
      double deg = a * 180 / kPi;
      // 30 degrees lies 60 from north and reads N 60d0' E; 200 lies 70 from south and reads S
      // 70d0' W.
      const char* ns = (deg <= 90 || deg >= 270) ? "N" : "S";
      const char* ew = (deg < 180) ? "E" : "W";
      double off = deg <= 90 ? 90 - deg : deg <= 180 ? deg - 90 : deg <= 270 ? 270 - deg : deg - 270;
      long total = std::lround(off * 60);
      std::snprintf(b, sizeof b, "%s %ldd%ld' %s", ns, total / 60, total % 60, ew);
      return put(str, b);
    }
  }
}

}  // namespace

extern "C" int kvdbDisToF(const char* str, int unit, double* value) {
  if (!str || !value) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // The unit has to be in range, but the marks in the text decide how it is read.
  if (unit == -1) unit = headerOr("$LUNITS", 2);
  if (unit < 1 || unit > 5) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  const char* p = str;
  skipBlanks(p);
  bool neg = false;
  // The sign is taken off first so that it covers feet and inches together: -1'-6" is -18, not -6.
  if (*p == '-' || *p == '+') {
    neg = *p == '-';
    ++p;
  }
  double v = 0;
  const char* q = p;
  double feet;
  // Feet and inches: 1'-3 1/2" , 1'3" , 1'
  if (number(q, feet) && (skipBlanks(q), *q == '\'')) {
    ++q;
    skipBlanks(q);
    // This dash joins feet and inches and is not a sign.
    if (*q == '-') ++q;
    double in = 0;
    skipBlanks(q);
    if (*q && !inches(q, in)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
    v = feet * 12 + in;
    p = q;
  } else if (!inches(p, v)) {
    return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  }
  skipBlanks(p);
  // Leftover text refuses the whole string, and *value is then untouched.
  if (*p) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  *value = neg ? -v : v;
  return RTNORM;
}

extern "C" int kvdbAngToF(const char* str, int unit, double* value) {
  if (!str || !value) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  if (unit == -1) unit = headerOr("$AUNITS", 0);
  if (unit < 0 || unit > 4) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  const char* p = str;
  skipBlanks(p);
  double v = 0;
  bool bearing = false;
  if (unit == 4 && (*p == 'N' || *p == 'n' || *p == 'S' || *p == 's')) {
    bearing = true;
    bool north = *p == 'N' || *p == 'n';
    ++p;
    skipBlanks(p);
    double d = 0, m = 0, s = 0;
    if (!number(p, d)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
    if (*p == 'd' || *p == 'D') ++p;
    // Minutes and seconds are optional, because number leaves p in place and gives 0 when it finds
    // none.
    if (number(p, m) && *p == '\'') ++p;
    if (number(p, s) && *p == '"') ++p;
    skipBlanks(p);
    bool east = *p == 'E' || *p == 'e';
    if (!east && *p != 'W' && *p != 'w') return fail(KVDB_ERRNO_BAD_TABLE_ARG);
    ++p;
    double off = d + m / 60 + s / 3600;
    // Turns the bearing into an angle from east: N 60 E gives 30, S 70 W gives 200.
    double deg = north ? (east ? 90 - off : 90 + off) : (east ? 270 + off : 270 - off);
    v = deg * kPi / 180;
  } else {
    // A suffix letter outweighs the unit: 100g is 90 degrees under any unit. A bare number is
    // grads under unit 2, radians under unit 3, and degrees otherwise.
    double d;
    if (!number(p, d)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
    if (*p == 'd' || *p == 'D') {
      ++p;
      double m = 0, s = 0;
      const char* q = p;
      // p moves on only when the mark confirms the number, so digits without their mark stay
      // behind and are refused at the end.
      if (number(q, m) && *q == '\'') {
        p = q + 1;
        q = p;
        if (number(q, s) && *q == '"') p = q + 1;
      }
      // Minutes and seconds follow the sign of the degrees: -10d30' is -10.5.
      v = (d + (d < 0 ? -1 : 1) * (m / 60 + s / 3600)) * kPi / 180;
    } else if (*p == 'g' || *p == 'G' || (unit == 2 && *p == 0)) {
      // A bare number stands at the terminator here, which must not be stepped over.
      if (*p) ++p;
      v = d * kPi / 200;
    } else if (*p == 'r' || *p == 'R' || (unit == 3 && *p == 0)) {
      if (*p) ++p;
      v = d;
    } else {
      v = d * kPi / 180;
    }
  }
  skipBlanks(p);
  if (*p || !std::isfinite(v)) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  // Typed from ANGBASE, clockwise with ANGDIR 1; answered as the host answers directions: from
  // east, counter-clockwise, within one turn (0 up to 2 pi).
  if (!bearing) v = angleBase() + (anglesClockwise() ? -v : v);
  *value = withinTurn(v);
  return RTNORM;
}

// ---------------------------------------------------------------- coordinate systems

static int convert(const double* p, double* q, const KvGeMatrix3d& m, int asVector) {
  if (!p || !q) return fail(KVDB_ERRNO_BAD_TRANSFORM);
  // The input is copied before q is written, so p and q may be the same array.
  KvGePoint3d r(p[0], p[1], p[2]);
  if (asVector) {
    KvGeVector3d v(p[0], p[1], p[2]);
    v.transformBy(m);
    q[0] = v.x; q[1] = v.y; q[2] = v.z;
  } else {
    r.transformBy(m);
    q[0] = r.x; q[1] = r.y; q[2] = r.z;
  }
  return RTNORM;
}

static KvGeMatrix3d ucs() {
  KvGeMatrix3d m;
  kvdbUcsMatrix(m, nullptr);
  return m;
}

extern "C" int kvdbUcs2Wcs(const double* p, double* q, int asVector) { return convert(p, q, ucs(), asVector); }
extern "C" int kvdbWcs2Ucs(const double* p, double* q, int asVector) { return convert(p, q, ucs().inverse(), asVector); }

// A null, non-finite or zero normal defines no plane, so it is refused before a plane matrix is
// built from it.
static bool usableNormal(const double* n) {
  return n && std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]) &&
         !KvGeVector3d(n[0], n[1], n[2]).isZeroLength();
}
extern "C" int kvdbEcs2Wcs(const double* p, double* q, const double* normal, int asVector) {
  if (!usableNormal(normal)) return fail(KVDB_ERRNO_BAD_TRANSFORM);
  return convert(p, q, KvGeMatrix3d::planeToWorld(KvGeVector3d(normal[0], normal[1], normal[2])), asVector);
}
extern "C" int kvdbWcs2Ecs(const double* p, double* q, const double* normal, int asVector) {
  if (!usableNormal(normal)) return fail(KVDB_ERRNO_BAD_TRANSFORM);
  return convert(p, q, KvGeMatrix3d::worldToPlane(KvGeVector3d(normal[0], normal[1], normal[2])), asVector);
}

// Finds the parameters s and t where the two infinite lines come closest, and accepts the place if
// both closest points agree. From (0,0,0)-(4,0,0) and (1,-1,0)-(1,1,0): uu 16, vv 4, uv 0, uw -4,
// vw 2, den 64, so s is 0.25, t is 0.5 and the result is (1,0,0).
extern "C" int kvdbInters(const double* f1, const double* t1, const double* f2, const double* t2, int teston,
                          double* result) {
  if (!f1 || !t1 || !f2 || !t2 || !result) return fail(KVDB_ERRNO_BAD_TABLE_ARG);
  KvGePoint3d a(f1), b(f2);
  KvGeVector3d u = KvGePoint3d(t1) - a, v = KvGePoint3d(t2) - b;
  KvGeVector3d w = a - b;
  double uu = u.dotProduct(u), uv = u.dotProduct(v), vv = v.dotProduct(v);
  double uw = u.dotProduct(w), vw = v.dotProduct(w);
  double den = uu * vv - uv * uv;
  // den over uu * vv is the squared sine of the angle between the lines, so the test does not
  // depend on their lengths.
  if (uu == 0 || vv == 0 || std::fabs(den) <= 1e-12 * uu * vv) return RTERROR;  // parallel or degenerate
  double s = (uv * vw - vv * uw) / den;
  double t = (uu * vw - uv * uw) / den;
  KvGePoint3d pa = a + u * s, pb = b + v * t;
  // The gap allowed grows with the longer line but is never below 1e-10.
  double scale = std::max({1.0, std::sqrt(uu), std::sqrt(vv)});
  if (pa.distanceTo(pb) > 1e-10 * scale) return RTERROR;  // skew lines
  const double eps = 1e-10;
  // With teston the crossing must lie on both segments; eps, a share of a segment's length, lets
  // touching ends count.
  if (teston && (s < -eps || s > 1 + eps || t < -eps || t > 1 + eps)) return RTERROR;
  result[0] = pa.x;
  result[1] = pa.y;
  result[2] = pa.z;
  return RTNORM;
}
