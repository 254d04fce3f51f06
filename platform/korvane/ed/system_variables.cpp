// The host's system variables: one typed table with defaults, scopes and limits; values kept
// per session, per profile (registry) or per drawing; reading, checked writing and the editor's
// change notifications.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "korvane/db/kvdb.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/ed/ucs_viewports.h"

namespace {

// Answers reads and writes of named variables from one table of rows, each giving a default, a
// scope and a check. A read finds the row, then takes the value from the scope's home: a
// process-wide map, the current drawing, or a calculation made on the spot. A write converts the
// offered buffer to the row's type, checks it, and only then stores it, with editor reactors told
// before and after unless the call is internal. The row's default supplies the type and is the
// fallback wherever nothing has been stored.
enum Check : uint8_t {
  kAny = 0,
  kRange,        // shorts between lo and hi
  kPositive,     // reals above 0
  kNonNegative,  // reals from 0
  kLayer,        // texts naming things of the drawing
  kLinetype,
  kTextStyle,
  kColor,
  kTileMode,        // 0 or 1; switching moves to the space's viewport
  kViewportNumber,  // a viewport of the current configuration
};

// The bounds lo and hi are read only by the checks that compare whole numbers; for the other
// checks they stay 0 and mean nothing.
struct Row {
  KvSysVarInfo info;
  KvSysVarValue def;
  Check check = kAny;
  int lo = 0, hi = 0;
};

// These short constructors set the type tag together with the one member that belongs to it, so a
// table entry cannot name one type and fill another.
KvSysVarValue S(int v) { KvSysVarValue x; x.type = RTSHORT; x.i = v; return x; }
KvSysVarValue R(double v) { KvSysVarValue x; x.type = RTREAL; x.r = v; return x; }
KvSysVarValue P2(double a, double b) {
  KvSysVarValue x; x.type = RTPOINT; x.pt[0] = a; x.pt[1] = b; x.pt[2] = 0; return x;
}
KvSysVarValue P3(double a, double b, double c) {
  KvSysVarValue x; x.type = RT3DPOINT; x.pt[0] = a; x.pt[1] = b; x.pt[2] = c; return x;
}
KvSysVarValue T(const char* s) { KvSysVarValue x; x.type = RTSTR; x.s = s; return x; }

using Sc = KvSysVarScope;
constexpr bool RO = true;
constexpr bool RW = false;

// The variable's type is copied from its default, so writing R(0.0) or S(0) in the table decides
// what reads return and which values writes accept.
Row row(const char* name, Sc scope, bool ro, KvSysVarValue def, Check check = kAny, int lo = 0,
        int hi = 0) {
  Row r;
  r.info = KvSysVarInfo{name, def.type, scope, ro};
  r.def = def;
  r.check = check;
  r.lo = lo;
  r.hi = hi;
  return r;
}

// The host's variables, alphabetical. Defaults are those of a new imperial drawing.
const std::vector<Row>& rows() {
  // Built on first use and never freed. The name index keeps pointers into this vector, so its
  // rows must stay put once it is built.
  static const std::vector<Row>* table = new std::vector<Row>{
      row("ANGBASE", Sc::DrawingHeader, RW, R(0.0)),
      row("ANGDIR", Sc::DrawingHeader, RW, S(0), kRange, 0, 1),
      // Attribute display: 0 none, 1 as each attribute says (invisible ones hidden), 2 all.
      row("ATTMODE", Sc::DrawingHeader, RW, S(1), kRange, 0, 2),
      row("ATTDIA", Sc::Registry, RW, S(0), kRange, 0, 1),
      row("ATTREQ", Sc::Registry, RW, S(1), kRange, 0, 1),
      row("APERTURE", Sc::Registry, RW, S(10), kRange, 1, 50),
      row("AUNITS", Sc::DrawingHeader, RW, S(0), kRange, 0, 4),
      row("AUPREC", Sc::DrawingHeader, RW, S(0), kRange, 0, 8),
      row("AUTOSNAP", Sc::Registry, RW, S(63), kRange, 0, 63),
      row("BLIPMODE", Sc::Registry, RW, S(0), kRange, 0, 1),
      row("CDATE", Sc::Computed, RO, R(0.0)),
      row("CECOLOR", Sc::DrawingHeader, RW, T("BYLAYER"), kColor),
      row("CELTYPE", Sc::DrawingHeader, RW, T("BYLAYER"), kLinetype),
      row("CELWEIGHT", Sc::DrawingHeader, RW, S(-1), kRange, -3, 211),
      row("CHAMFERA", Sc::DrawingHeader, RW, R(0.0), kNonNegative),
      row("CHAMFERB", Sc::DrawingHeader, RW, R(0.0), kNonNegative),
      row("CIRCLERAD", Sc::Session, RW, R(0.0), kNonNegative),
      row("CLAYER", Sc::DrawingHeader, RW, T("0"), kLayer),
      row("CMDACTIVE", Sc::Computed, RO, S(0)),
      row("CMDDIA", Sc::Registry, RW, S(1), kRange, 0, 1),
      row("CMDECHO", Sc::Session, RW, S(1), kRange, 0, 1),
      row("CMDNAMES", Sc::Computed, RO, T("")),
      row("COORDS", Sc::Registry, RW, S(1), kRange, 0, 3),
      row("CPROFILE", Sc::Computed, RO, T("<<Unnamed Profile>>")),
      row("CURSORSIZE", Sc::Registry, RW, S(5), kRange, 1, 100),
      row("CVPORT", Sc::DrawingHeader, RW, S(2), kViewportNumber, 1, 32767),
      row("DATE", Sc::Computed, RO, R(0.0)),
      row("DBMOD", Sc::Computed, RO, S(0)),
      row("DIMASSOC", Sc::DrawingHeader, RW, S(2), kRange, 0, 2),
      row("DIMASZ", Sc::DrawingHeader, RW, R(2.5), kNonNegative),
      row("DIMDEC", Sc::DrawingHeader, RW, S(2), kRange, 0, 8),
      row("DIMEXE", Sc::DrawingHeader, RW, R(1.25), kNonNegative),
      row("DIMEXO", Sc::DrawingHeader, RW, R(0.625), kNonNegative),
      row("DIMGAP", Sc::DrawingHeader, RW, R(0.625)),
      row("DIMSCALE", Sc::DrawingHeader, RW, R(1.0), kNonNegative),
      row("DIMSTYLE", Sc::DrawingHeader, RO, T("Standard")),
      row("DIMTAD", Sc::DrawingHeader, RW, S(1), kRange, 0, 4),
      row("DIMTXT", Sc::DrawingHeader, RW, R(2.5), kPositive),
      row("DIMZIN", Sc::DrawingHeader, RW, S(0), kRange, 0, 15),
      row("DRAGMODE", Sc::DrawingHeader, RW, S(2), kRange, 0, 2),
      row("DWGCODEPAGE", Sc::DrawingHeader, RO, T("ANSI_1252")),
      row("DWGNAME", Sc::Computed, RO, T("Drawing1.dxf")),
      row("DWGPREFIX", Sc::Computed, RO, T("")),
      row("DWGTITLED", Sc::Computed, RO, S(0)),
      row("ELEVATION", Sc::DrawingHeader, RW, R(0.0)),
      row("ERRNO", Sc::Computed, RW, S(0)),
      row("EXPERT", Sc::Session, RW, S(0), kRange, 0, 5),
      row("EXTMAX", Sc::Computed, RO, P3(-1e20, -1e20, -1e20)),
      row("EXTMIN", Sc::Computed, RO, P3(1e20, 1e20, 1e20)),
      row("FILEDIA", Sc::Registry, RW, S(1), kRange, 0, 1),
      row("FILLMODE", Sc::DrawingHeader, RW, S(1), kRange, 0, 1),
      row("FILLETRAD", Sc::DrawingHeader, RW, R(0.0), kNonNegative),
      row("GRIDMODE", Sc::Drawing, RW, S(0), kRange, 0, 1),
      row("GRIDUNIT", Sc::Drawing, RW, P2(0.5, 0.5)),
      row("HIGHLIGHT", Sc::Session, RW, S(1), kRange, 0, 1),
      // The hatch command's defaults: pattern name, angle (radians), scale, space and double flag.
      row("HPANG", Sc::Session, RW, R(0.0)),
      row("HPDOUBLE", Sc::Session, RW, S(0), kRange, 0, 1),
      row("HPNAME", Sc::Session, RW, T("STRIPES")),
      row("HPSCALE", Sc::Session, RW, R(1.0), kPositive),
      row("HPSPACE", Sc::Session, RW, R(1.0), kPositive),
      row("INSBASE", Sc::DrawingHeader, RW, P3(0, 0, 0)),
      row("INSNAME", Sc::Session, RW, T("")),
      row("LASTPOINT", Sc::Computed, RW, P3(0, 0, 0)),
      row("LIMCHECK", Sc::DrawingHeader, RW, S(0), kRange, 0, 1),
      row("LIMMAX", Sc::DrawingHeader, RW, P2(12, 9)),
      row("LIMMIN", Sc::DrawingHeader, RW, P2(0, 0)),
      row("LOCALE", Sc::Session, RO, T("en")),
      row("LTSCALE", Sc::DrawingHeader, RW, R(1.0), kPositive),
      row("LUNITS", Sc::DrawingHeader, RW, S(2), kRange, 1, 5),
      row("LUPREC", Sc::DrawingHeader, RW, S(4), kRange, 0, 8),
      row("MEASUREINIT", Sc::Registry, RW, S(0), kRange, 0, 1),
      row("MEASUREMENT", Sc::DrawingHeader, RW, S(0), kRange, 0, 1),
      row("MENUNAME", Sc::Session, RO, T("korv")),
      row("MIRRTEXT", Sc::DrawingHeader, RW, S(0), kRange, 0, 1),
      row("MODEMACRO", Sc::Session, RW, T("")),
      row("ORTHOMODE", Sc::DrawingHeader, RW, S(0), kRange, 0, 1),
      row("OSMODE", Sc::Registry, RW, S(4133), kRange, 0, 32767),
      row("OSNAPCOORD", Sc::Registry, RW, S(2), kRange, 0, 2),
      row("PDMODE", Sc::DrawingHeader, RW, S(0)),
      row("PDSIZE", Sc::DrawingHeader, RW, R(0.0)),
      row("PEDITACCEPT", Sc::Registry, RW, S(0), kRange, 0, 1),
      row("PICKBOX", Sc::Registry, RW, S(3), kRange, 0, 50),
      row("PICKSTYLE", Sc::DrawingHeader, RW, S(1), kRange, 0, 3),
      row("PLINETYPE", Sc::Registry, RW, S(2), kRange, 0, 2),
      row("PLINEWID", Sc::DrawingHeader, RW, R(0.0), kNonNegative),
      row("POLARADDANG", Sc::Registry, RW, T("")),
      row("POLARANG", Sc::Registry, RW, R(1.5707963267948966), kPositive),
      row("POLARDIST", Sc::Registry, RW, R(0.0), kNonNegative),
      row("POLARMODE", Sc::Registry, RW, S(0), kRange, 0, 15),
      row("PUCSNAME", Sc::Computed, RO, T("")),
      row("PUCSORG", Sc::Computed, RO, P3(0, 0, 0)),
      row("PUCSXDIR", Sc::Computed, RO, P3(1, 0, 0)),
      row("PUCSYDIR", Sc::Computed, RO, P3(0, 1, 0)),
      row("REFEDITNAME", Sc::Drawing, RO, T("")),
      row("REGENMODE", Sc::DrawingHeader, RW, S(1), kRange, 0, 1),
      row("SCREENSIZE", Sc::Session, RO, P2(1024, 768)),
      row("SDI", Sc::Registry, RW, S(0), kRange, 0, 3),
      row("SNAPMODE", Sc::Drawing, RW, S(0), kRange, 0, 1),
      row("SNAPANG", Sc::Drawing, RW, R(0.0)),
      row("SNAPBASE", Sc::Drawing, RW, P2(0, 0)),
      row("SNAPISOPAIR", Sc::Drawing, RW, S(0), kRange, 0, 2),
      row("SNAPTYPE", Sc::Registry, RW, S(0), kRange, 0, 1),
      row("SNAPUNIT", Sc::Drawing, RW, P2(0.5, 0.5)),
      row("SNAPSTYL", Sc::Drawing, RW, S(0), kRange, 0, 1),
      row("SPLINESEGS", Sc::DrawingHeader, RW, S(8), kRange, 1, 32767),
      row("SPLINETYPE", Sc::DrawingHeader, RW, S(6), kRange, 5, 6),
      row("SYSCODEPAGE", Sc::Session, RO, T("ANSI_1252")),
      row("TARGET", Sc::Computed, RO, P3(0, 0, 0)),
      row("TEXTSIZE", Sc::DrawingHeader, RW, R(0.2), kPositive),
      row("TEXTSTYLE", Sc::DrawingHeader, RW, T("Standard"), kTextStyle),
      row("THICKNESS", Sc::DrawingHeader, RW, R(0.0)),
      row("TILEMODE", Sc::DrawingHeader, RW, S(1), kTileMode, 0, 1),
      row("TRACEWID", Sc::DrawingHeader, RW, R(0.05), kNonNegative),
      row("UCSICON", Sc::Drawing, RW, S(3), kRange, 0, 3),
      row("UCSNAME", Sc::Computed, RO, T("")),
      row("UCSORG", Sc::Computed, RO, P3(0, 0, 0)),
      row("UCSXDIR", Sc::Computed, RO, P3(1, 0, 0)),
      row("UCSYDIR", Sc::Computed, RO, P3(0, 1, 0)),
      row("UNDOCTL", Sc::Computed, RO, S(KV_UNDOCTL_ON | KV_UNDOCTL_AUTO)),
      row("USERI1", Sc::DrawingHeader, RW, S(0)),
      row("USERI2", Sc::DrawingHeader, RW, S(0)),
      row("USERI3", Sc::DrawingHeader, RW, S(0)),
      row("USERI4", Sc::DrawingHeader, RW, S(0)),
      row("USERI5", Sc::DrawingHeader, RW, S(0)),
      row("USERR1", Sc::DrawingHeader, RW, R(0.0)),
      row("USERR2", Sc::DrawingHeader, RW, R(0.0)),
      row("USERR3", Sc::DrawingHeader, RW, R(0.0)),
      row("USERR4", Sc::DrawingHeader, RW, R(0.0)),
      row("USERR5", Sc::DrawingHeader, RW, R(0.0)),
      row("USERS1", Sc::Session, RW, T("")),
      row("USERS2", Sc::Session, RW, T("")),
      row("USERS3", Sc::Session, RW, T("")),
      row("USERS4", Sc::Session, RW, T("")),
      row("USERS5", Sc::Session, RW, T("")),
      row("VIEWCTR", Sc::Computed, RO, P3(0, 0, 0)),
      row("VIEWDIR", Sc::Computed, RO, P3(0, 0, 1)),
      row("VIEWSIZE", Sc::Computed, RO, R(10.0)),
      row("VSMAX", Sc::Computed, RO, P3(0, 0, 0)),
      row("VSMIN", Sc::Computed, RO, P3(0, 0, 0)),
  };
  return *table;
}

const Row* findRow(const char* name) {
  if (!name) return nullptr;
  // Variables are read at every prompt: found through an index of the table made once.
  static const auto* index = [] {
    // The keys are views of the names held by the rows, not copies; they stay valid because the
    // table lives as long as the process.
    auto* byName = new std::unordered_map<std::string_view, const Row*>;
    // With a duplicate name emplace keeps the first row, and the later one could not be reached by
    // name.
    for (const Row& r : rows()) byName->emplace(r.info.name, &r);
    return byName;
  }();
  // Only the asked name is folded, not the keys, so a new row's name must be spelled in the form
  // kvhostNameUpper returns or it will not be found.
  const auto at = index->find(kvhostNameUpper(name));
  return at == index->end() ? nullptr : at->second;
}

// Session and registry values (the registry's profile store is the session here).
std::map<std::string, KvSysVarValue>& hostValues() {
  // Holds only what has been written, for the whole process rather than per drawing. A missing key
  // means the row's default still applies, so nothing has to be filled in at start.
  static auto* m = new std::map<std::string, KvSysVarValue>;
  return *m;
}

// The host's clock. KORV_CLOCK (seconds since the epoch) fixes it, so that runs that print
// dates or store time stamps in drawings give the same output every time.
std::time_t hostClock() {
  if (const char* fixed = std::getenv("KORV_CLOCK")) {
    char* end = nullptr;
    const long long v = std::strtoll(fixed, &end, 10);
    // The whole text must be a number from 0 up: "86400" fixes the clock, while "86400x", "-5" or
    // an empty text falls through to the real time.
    if (end != fixed && *end == 0 && v >= 0) return static_cast<std::time_t>(v);
  }
  return std::time(nullptr);
}

double calendarDate() {
  std::time_t now = hostClock();
  std::tm t{};
  localtime_r(&now, &t);
  // Packs local date and time into one real, the date before the point and the time after it: 5
  // March 2024 at 14:07:09 gives 20240305 + 140709 / 1e6 = 20240305.140709.
  return (t.tm_year + 1900) * 10000.0 + (t.tm_mon + 1) * 100.0 + t.tm_mday +
         (t.tm_hour * 10000.0 + t.tm_min * 100.0 + t.tm_sec) / 1e6;
}

double julianDate() {
  std::time_t now = hostClock();
  // 2440587.5 is the Julian date of the Unix epoch, midnight UTC, and 86400 the seconds in a day,
  // so a clock of 43200 gives 2440588.0. No time zone is applied here, unlike in calendarDate.
  return 2440587.5 + static_cast<double>(now) / 86400.0;
}

std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // The slash is kept so that a file name can be appended directly: "/work/plan.dxf" gives
  // "/work/", and a bare "plan.dxf" gives an empty text.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Values the host works out when asked.
KvSysVarValue computed(const Row& r) {
  // Starting from the default sets the type and leaves a usable answer in the branches that do
  // nothing without a current document. The name tests below then overwrite only the member that
  // matches the type.
  KvSysVarValue v = r.def;
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  std::string n = r.info.name;
  if (n == "CDATE") v.r = calendarDate();
  else if (n == "DATE") v.r = julianDate();
  else if (n == "CMDACTIVE") v.i = doc ? doc->cmdActive() : 0;
  else if (n == "CMDNAMES") {
    // Active commands are joined by apostrophes in the order the document lists them, so two
    // entries LINE and ZOOM read as LINE'ZOOM; without a document the text is empty.
    v.s.clear();
    if (doc)
      for (const std::string& c : doc->activeCommands()) v.s += (v.s.empty() ? "" : "'") + c;
  } else if (n == "CPROFILE") v.s = kvProfileManagerPtr()->currentProfile();
  else if (n == "DBMOD") v.i = doc ? kvedDrawingModified(doc->database()) : 0;
  else if (n == "DWGNAME") v.s = doc ? doc->docTitle() : r.def.s;
  else if (n == "DWGPREFIX") {
    v.s = doc && doc->isTitled() ? folderOf(doc->fileName()) : kvedWorkingFolder();
  } else if (n == "DWGTITLED") v.i = doc && doc->isTitled() ? 1 : 0;
  else if (n == "ERRNO") v.i = kvedErrno();
  else if (n == "EXTMIN" || n == "EXTMAX") {
    // The current space's entities; an empty drawing reads EXTMIN above EXTMAX.
    double low[3], high[3];
    // When no extents are reported the defaults stay, 1e20 for EXTMIN and -1e20 for EXTMAX, which
    // a caller can recognise because the minimum lies above the maximum.
    if (doc && kvedDrawingExtents(doc->database(), low, high))
      for (int k = 0; k < 3; ++k) v.pt[k] = n == "EXTMIN" ? low[k] : high[k];
  }
  else if (n == "UNDOCTL") v.i = doc ? doc->undoCtl() : r.def.i;
  else if (n == "LASTPOINT") {
    if (doc) kvedGetLastPoint(v.pt);
  } else if (n.find("UCS") != std::string::npos) {  // UCSNAME, UCSORG, ..., PUCSYDIR
    // Reached by any computed name containing "UCS" that no earlier test took. A new computed
    // variable with those letters would land here unless its own test is placed above.
    if (doc) kvedDrawingUcs(doc->database(), n, &v);
  }
  else if (n == "TARGET") {
    // The view's target, in the current user system.
    if (doc) {
      KvEdView view = kvedGetView();
      // The last argument is 0 because the target is a position; VIEWDIR passes 1 for a direction.
      kvdbWcs2Ucs(view.target, v.pt, 0);
    }
  } else if (n == "VIEWDIR") {
    // From the target towards the viewer, in the current user system.
    if (doc) {
      KvEdView view = kvedGetView();
      kvdbWcs2Ucs(view.direction, v.pt, 1);
    }
  } else if (n == "VSMIN" || n == "VSMAX") {
    // The corners of the view on the screen (SCREENSIZE's proportions), in the display system.
    if (doc) {
      KvEdView view = kvedGetView();
      // Half the view's width and height. The 1024 and 768 repeat SCREENSIZE's default, so the two
      // must change together. A view of height 9 centred on (10, 5) has halves 6 and 4.5, giving
      // VSMIN (4, 0.5) and VSMAX (16, 9.5).
      double half[2] = {view.height * 1024.0 / 768.0 / 2, view.height / 2};
      double sign = n == "VSMIN" ? -1.0 : 1.0;
      v.pt[0] = view.centre[0] + sign * half[0];
      v.pt[1] = view.centre[1] + sign * half[1];
      v.pt[2] = 0;
    }
  } else if (n == "VIEWCTR" || n == "VIEWSIZE") {
    if (doc) {
      KvEdView view = kvedGetView();
      v.pt[0] = view.centre[0];
      v.pt[1] = view.centre[1];
      v.pt[2] = 0;
      // Both the point and the real are filled for either name; toResbuf later picks the one that
      // the row's type calls for.
      v.r = view.height;
    }
  }
  return v;
}

KvSysVarValue current(const Row& r) {
  switch (r.info.scope) {
    case Sc::Computed:
      return computed(r);
    case Sc::Session:
    case Sc::Registry: {
      auto it = hostValues().find(r.info.name);
      // The fallback to the default is made on reading and is not stored, so the map keeps only
      // explicit writes.
      return it == hostValues().end() ? r.def : it->second;
    }
    case Sc::Drawing:
    case Sc::DrawingHeader: {
      KvApDocument* doc = kvDocManagerPtr()->curDocument();
      KvSysVarValue v;
      // A drawing that does not supply the value, or the lack of a current document, leads to the
      // row's default instead of an error.
      if (doc && kvedDrawingVarGet(doc->database(), r.info, &v)) return v;
      return r.def;
    }
  }
  return r.def;
}

bool toResbuf(const KvSysVarValue& v, resbuf* out) {
  out->restype = v.type;
  switch (v.type) {
    // The value is narrowed to 16 bits; writes from a buffer have already been limited to that
    // range by fromResbuf.
    case RTSHORT: out->resval.i16 = static_cast<int16_t>(v.i); return true;
    case RTLONG: out->resval.i32 = v.i; return true;
    case RTREAL: out->resval.real = v.r; return true;
    case RTPOINT:
    case RT3DPOINT:
      // All three coordinates are copied even for a 2D point, whose third is kept at 0 by P2 and
      // fromResbuf.
      for (int k = 0; k < 3; ++k) out->resval.point[k] = v.pt[k];
      return true;
    case RTSTR:
      // The buffer gets its own heap copy, since the value it comes from is a temporary in
      // kvedGetVar. The caller owns that copy and has to free it.
      out->resval.str = ::strdup(v.s.c_str());
      return out->resval.str != nullptr;
  }
  return false;
}

// Converts an offered value to the variable's type; false when the type does not fit.
bool fromResbuf(const Row& r, const resbuf* in, KvSysVarValue* out) {
  *out = r.def;
  int16_t t = in->restype;
  switch (r.info.type) {
    case RTSHORT:
      // A long is taken for a short variable only if it fits: 32767 passes, while 40000 is refused
      // rather than wrapped to a negative number.
      if (t == RTSHORT) out->i = in->resval.i16;
      else if (t == RTLONG && in->resval.i32 >= -32768 && in->resval.i32 <= 32767) out->i = in->resval.i32;
      else return false;
      return true;
    case RTLONG:
      if (t == RTSHORT) out->i = in->resval.i16;
      else if (t == RTLONG) out->i = in->resval.i32;
      else return false;
      return true;
    case RTREAL:
      // Angles and orientations travel in the same real member, and whole numbers are widened, so
      // a script may offer 2 where 2.0 is meant.
      if (t == RTREAL || t == RTANG || t == RTORINT) out->r = in->resval.real;
      else if (t == RTSHORT) out->r = in->resval.i16;
      else if (t == RTLONG) out->r = in->resval.i32;
      else return false;
      // Infinity and NaN are refused here, which lets the sign checks in accepted compare plain
      // numbers.
      return std::isfinite(out->r);
    case RTPOINT:
    case RT3DPOINT:
      if (t != RTPOINT && t != RT3DPOINT) return false;
      for (int k = 0; k < 3; ++k) out->pt[k] = in->resval.point[k];
      // The third coordinate survives only if both the variable and the offered value are 3D.
      // LIMMAX offered (24, 18, 5) becomes (24, 18, 0), and a 2D value given to INSBASE gets 0 as
      // its height.
      if (r.info.type == RTPOINT || t == RTPOINT) out->pt[2] = 0.0;
      return std::isfinite(out->pt[0]) && std::isfinite(out->pt[1]) && std::isfinite(out->pt[2]);
    case RTSTR:
      if (t != RTSTR) return false;
      // A null text counts as empty; whether empty is allowed is left to the row's check.
      out->s = in->resval.str ? in->resval.str : "";
      return true;
  }
  return false;
}

// The order matters: a name's index plus one is the colour number that gets stored, so RED is 1
// and WHITE is 7.
const char* const kColorNames[] = {"RED", "YELLOW", "GREEN", "CYAN", "BLUE", "MAGENTA", "WHITE"};

// The host's value checks; a text may come back in the form the host keeps.
bool accepted(const Row& r, KvSysVarValue* v) {
  // Each check reads just one member of the value, so the check given to a row must suit the type
  // of its default: the bounded ones need a short, the sign ones a real, the rest a text.
  switch (r.check) {
    case kAny: return true;
    case kRange:
    case kTileMode:
    // For CVPORT this tests only the bounds 1 to 32767; it does not look up whether such a
    // viewport exists.
    case kViewportNumber: return v->i >= r.lo && v->i <= r.hi;
    case kPositive: return v->r > 0;
    case kNonNegative: return v->r >= 0;
    case kLayer: return !v->s.empty() && kvedDrawingHasSymbol("LAYER", v->s);
    case kLinetype: {
      std::string u = kvhostNameUpper(v->s);
      // The two keywords are stored in upper case and skip the symbol lookup, so they are accepted
      // whatever linetypes the drawing holds.
      if (u == "BYLAYER" || u == "BYBLOCK") { v->s = u; return true; }
      return !v->s.empty() && kvedDrawingHasSymbol("LTYPE", v->s);
    }
    case kTextStyle: return !v->s.empty() && kvedDrawingHasSymbol("STYLE", v->s);
    case kColor: {
      std::string u = kvhostNameUpper(v->s);
      if (u == "BYLAYER" || u == "BYBLOCK") { v->s = u; return true; }
      // A named colour is stored as its number: "green" is folded to GREEN, found at index 2 and
      // kept as "3".
      for (int k = 0; k < 7; ++k)
        if (u == kColorNames[k]) { v->s = std::to_string(k + 1); return true; }
      char* end = nullptr;
      long n = std::strtol(u.c_str(), &end, 10);
      // The empty test is needed because strtol would stop at the terminator and look successful.
      // Trailing characters are refused too, as are 0 and 256.
      if (u.empty() || *end || n < 1 || n > 255) return false;
      // Writing the parsed number back gives one spelling per colour, so "007" is kept as "7".
      v->s = std::to_string(n);
      return true;
    }
  }
  return false;
}

int store(const Row& r, const KvSysVarValue& v) {
  switch (r.info.scope) {
    case Sc::Session:
    case Sc::Registry:
      hostValues()[r.info.name] = v;
      return RTNORM;
    case Sc::Drawing:
    case Sc::DrawingHeader: {
      KvApDocument* doc = kvDocManagerPtr()->curDocument();
      if (!doc) return RTERROR;
      // The viewport machinery keeps these two: a switch brings the new viewport's UCS along.
      if (r.check == kTileMode) return kvedStoreTilemode(doc->database(), v.i);
      if (r.check == kViewportNumber) return kvedStoreCvport(doc->database(), v.i);
      return kvedDrawingVarSet(doc->database(), r.info, v) ? RTNORM : RTERROR;
    }
    case Sc::Computed:
      // Computed values have no slot of their own, so a write succeeds only for the names handled
      // here, each passed to the part of the editor that holds it. ERRNO needs no document.
      if (std::string(r.info.name) == "ERRNO") {
        kvedSetErrno(v.i);
        return RTNORM;
      }
      if (std::string(r.info.name) == "LASTPOINT") {
        if (!kvDocManagerPtr()->curDocument()) return RTERROR;
        return kvedSetLastPoint(v.pt);
      }
      // UNDOCTL is read-only in the table, so setVar lets only internal writes get this far.
      // Without a document it falls through to the error below.
      if (std::string(r.info.name) == "UNDOCTL") {
        if (KvApDocument* doc = kvDocManagerPtr()->curDocument()) {
          kvedSetUndoCtl(doc, static_cast<int16_t>(v.i));
          return RTNORM;
        }
      }
      return RTERROR;
  }
  return RTERROR;
}

int setVar(const char* name, const resbuf* value, bool internal) {
  const Row* r = findRow(name);
  if (!r || !value) return RTERROR;
  // Internal callers may write read-only variables, but the type conversion and value check below
  // still apply to them.
  if (r->info.readOnly && !internal) return RTERROR;
  KvSysVarValue v;
  // Conversion must come first, since accepted reads the member that fromResbuf has filled and may
  // rewrite the text into its stored form. A value refused here changes nothing and notifies
  // nobody.
  if (!fromResbuf(*r, value, &v) || !accepted(*r, &v)) return RTERROR;
  // Internal writes return before the notifications, so reactors do not hear of them.
  if (internal) return store(*r, v);
  kvedEditor()->notify([&](KvEditorReactor* re) { re->sysVarWillChange(r->info.name); });
  int st = store(*r, v);
  // Sent even when storing failed, with false as the flag, so every sysVarWillChange is followed
  // by its matching call.
  kvedEditor()->notify([&](KvEditorReactor* re) { re->sysVarChanged(r->info.name, st == RTNORM); });
  return st;
}

}  // namespace

const std::vector<KvSysVarInfo>& kvedSysVarTable() {
  static const std::vector<KvSysVarInfo>* infos = [] {
    // Copies just the public part of each row, once and in table order; defaults and checks stay
    // private to this unit.
    auto* v = new std::vector<KvSysVarInfo>;
    for (const Row& r : rows()) v->push_back(r.info);
    return v;
  }();
  return *infos;
}

// Gives the table's default even if another value is now in force, and leaves out untouched when
// the name is unknown.
bool kvedSysVarDefault(const char* name, KvSysVarValue* out) {
  const Row* r = findRow(name);
  if (!r) return false;
  *out = r->def;
  return true;
}

extern "C" int kvedGetVar(const char* name, resbuf* result) {
  if (!result) return RTERROR;
  const Row* r = findRow(name);
  if (!r) return RTERROR;
  // Cleared so that the result reads as a single buffer and not as the head of whatever list the
  // caller's memory pointed to.
  result->next = nullptr;
  return toResbuf(current(*r), result) ? RTNORM : RTERROR;
}

extern "C" int kvedSetVar(const char* name, const resbuf* value) {
  return setVar(name, value, false);
}

int kvedSetVarInternal(const char* name, const resbuf* value) { return setVar(name, value, true); }
