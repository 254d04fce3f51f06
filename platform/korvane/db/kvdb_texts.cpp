// Texts and attributes: the accessors of each kind over its groups, transforms, outlines and
// the host's text metric.
#include "korvane/db/kvdb_texts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/db/kvdb_entity_internal.h"

using namespace kvdbent;
using namespace kvdbrow;

// ---------------------------------------------------------------- TEXT, ATTDEF, ATTRIB

static Kv::ErrorStatus setStyleByName(KvDbObject* o, const char* name) {
  if (!name || !*name) return Kv::eInvalidInput;
  if (o->database() && kvdbFindRecord(o->database(), "STYLE", name).isNull()) return Kv::eKeyNotFound;
  return o->setField(KvDbField::ofText(7, name));
}
static Kv::ErrorStatus setStyleById(KvDbObject* o, KvDbObjectId id) {
  KvDbTextStyleTableRecord* rec = nullptr;
  if (Kv::ErrorStatus es = kvdbOpenObject(rec, id, KvDb::kForRead)) return es;
  std::string n = rec->getName();
  rec->close();
  return setStyleByName(o, n.c_str());
}
static KvDbObjectId styleIdOf(const KvDbObject* o) {
  KvDbDatabase* db = o->database() ? o->database() : kvdbWorkingDatabase();
  return db ? kvdbFindRecord(db, "STYLE", o->textField(7, "Standard")) : KvDbObjectId();
}
// The font file (group 3) of the text's style, empty when the style is not found.
static std::string styleFontOf(const KvDbObject* o) {
  KvDbObjectId style = styleIdOf(o);
  return style.isResident() ? style.stub()->obj->textField(3, "") : std::string();
}

KVRX_DEFINE_CREATABLE(KvDbText, KvDbEntity, "TEXT")
KVDB_TABLE_FILING(KvDbText, "TEXT")
KvDbText::KvDbText() = default;
KvDbText::KvDbText(const KvGePoint3d& p, const char* text, double height, double rotation) {
  m_fields.push_back(KvDbField::ofPoint(10, p));
  m_fields.push_back(KvDbField::ofText(1, text));
  if (height > 0) m_fields.push_back(KvDbField::ofReal(40, height));
  m_fields.push_back(KvDbField::ofReal(50, rotation));
}
KvGePoint3d KvDbText::position() const { return ecsToWcs(pointField(10), normal()); }
Kv::ErrorStatus KvDbText::setPosition(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, wcsToEcs(p, normal()))); }
KvGePoint3d KvDbText::alignmentPoint() const { return ecsToWcs(pointField(11), normal()); }
Kv::ErrorStatus KvDbText::setAlignmentPoint(const KvGePoint3d& p) {
  return setField(KvDbField::ofPoint(11, wcsToEcs(p, normal())));
}
const char* KvDbText::textString() const { return textField(1, ""); }
Kv::ErrorStatus KvDbText::setTextString(const char* s) { return setField(KvDbField::ofText(1, s)); }
double KvDbText::height() const { return realField(40, 2.5); }
Kv::ErrorStatus KvDbText::setHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, h));
}
double KvDbText::rotation() const { return realField(50, 0); }
Kv::ErrorStatus KvDbText::setRotation(double r) { return setField(KvDbField::ofReal(50, normAngle(r))); }
double KvDbText::widthFactor() const { return realField(41, 1); }
Kv::ErrorStatus KvDbText::setWidthFactor(double w) {
  if (!(w > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, w));
}
double KvDbText::oblique() const { return realField(51, 0); }
Kv::ErrorStatus KvDbText::setOblique(double a) {
  // The host slants glyphs by at most 85 degrees.
  if (!(std::fabs(a) <= 85 * kPi / 180)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(51, a));
}
const char* KvDbText::textStyleName() const { return textField(7, "Standard"); }
KvDbObjectId KvDbText::textStyle() const { return styleIdOf(this); }
Kv::ErrorStatus KvDbText::setTextStyle(const char* name) { return setStyleByName(this, name); }
Kv::ErrorStatus KvDbText::setTextStyle(KvDbObjectId id) { return setStyleById(this, id); }
int16_t KvDbText::horizontalMode() const { return static_cast<int16_t>(intField(72, 0)); }
int16_t KvDbText::verticalMode() const {
  return static_cast<int16_t>(intField(schemaName() && std::strcmp(schemaName(), "TEXT") == 0 ? 73 : 74, 0));
}
Kv::ErrorStatus KvDbText::setHorizontalMode(int16_t m) { return setField(KvDbField::ofInt(72, m)); }
Kv::ErrorStatus KvDbText::setVerticalMode(int16_t m) {
  return setField(KvDbField::ofInt(std::strcmp(schemaName(), "TEXT") == 0 ? 73 : 74, m));
}
KvGeVector3d KvDbText::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbText::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGePoint3d p = position(), a = alignmentPoint();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  setPosition(p);
  return setAlignmentPoint(a);
}
double KvDbText::thickness() const { return realField(39, 0); }
Kv::ErrorStatus KvDbText::setThickness(double t) {
  if (!std::isfinite(t)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(39, t));
}
bool KvDbText::isMirroredInX() const { return intField(71, 0) & 2; }
bool KvDbText::isMirroredInY() const { return intField(71, 0) & 4; }
static Kv::ErrorStatus setGenerationBit(KvDbText* t, int bit, bool on) {
  const int32_t flags = t->intField(71, 0);
  return t->setField(KvDbField::ofInt(71, static_cast<int16_t>(on ? flags | bit : flags & ~bit)));
}
Kv::ErrorStatus KvDbText::mirrorInX(bool on) { return setGenerationBit(this, 2, on); }
Kv::ErrorStatus KvDbText::mirrorInY(bool on) { return setGenerationBit(this, 4, on); }
Kv::ErrorStatus KvDbText::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  KvGeVector3d n = normal();
  KvGeMatrix3d toW = KvGeMatrix3d::planeToWorld(n);
  KvGeVector3d dir = toW * KvGeVector3d(std::cos(rotation()), std::sin(rotation()), 0);
  KvGePoint3d p = m * position(), a = m * alignmentPoint();
  double s = planeScale(m, n);
  KvGeVector3d nn = (m * n).normal();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + nn));
  setPosition(p);
  setAlignmentPoint(a);
  KvGeVector3d d = KvGeMatrix3d::worldToPlane(nn) * (m * dir);
  setRotation(std::atan2(d.y, d.x));
  return setHeight(height() * s);
}

KVRX_DEFINE_CREATABLE(KvDbAttributeDefinition, KvDbText, "ATTDEF")
KVDB_TABLE_FILING(KvDbAttributeDefinition, "ATTDEF")
KvDbAttributeDefinition::KvDbAttributeDefinition() = default;
const char* KvDbAttributeDefinition::tag() const { return textField(2, ""); }
Kv::ErrorStatus KvDbAttributeDefinition::setTag(const char* t) { return setField(KvDbField::ofText(2, t)); }
const char* KvDbAttributeDefinition::prompt() const { return textField(3, ""); }
Kv::ErrorStatus KvDbAttributeDefinition::setPrompt(const char* p) { return setField(KvDbField::ofText(3, p)); }
int16_t KvDbAttributeDefinition::attributeFlags() const { return static_cast<int16_t>(intField(70, 0)); }
Kv::ErrorStatus KvDbAttributeDefinition::setAttributeFlags(int16_t f) { return setField(KvDbField::ofInt(70, f)); }
int16_t KvDbAttributeDefinition::fieldLength() const { return static_cast<int16_t>(intField(73, 0)); }

KVRX_DEFINE_CREATABLE(KvDbAttribute, KvDbText, "ATTRIB")
KVDB_TABLE_FILING(KvDbAttribute, "ATTRIB")
KvDbAttribute::KvDbAttribute() = default;
const char* KvDbAttribute::tag() const { return textField(2, ""); }
Kv::ErrorStatus KvDbAttribute::setTag(const char* t) { return setField(KvDbField::ofText(2, t)); }
int16_t KvDbAttribute::attributeFlags() const { return static_cast<int16_t>(intField(70, 0)); }
Kv::ErrorStatus KvDbAttribute::setAttributeFlags(int16_t f) { return setField(KvDbField::ofInt(70, f)); }
Kv::ErrorStatus KvDbAttribute::setAttributeFromBlock(const KvDbAttributeDefinition* def, const KvGeMatrix3d& xf) {
  if (!def) return Kv::eNullObjectPointer;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  for (int code : {8, 6, 62, 370, 48, 39, 10, 40, 1, 50, 41, 51, 7, 71, 72, 11, 210})
    if (const KvDbField* f = def->field(code)) setField(*f);
  setField(KvDbField::ofText(2, def->tag()));
  setField(KvDbField::ofInt(70, def->attributeFlags()));
  setField(KvDbField::ofInt(74, def->intField(74, 0)));
  return transformBy(xf);
}

// ---------------------------------------------------------------- MTEXT

KVRX_DEFINE_CREATABLE(KvDbMText, KvDbEntity, "MTEXT")
KVDB_TABLE_FILING(KvDbMText, "MTEXT")
KvDbMText::KvDbMText() = default;
KvGePoint3d KvDbMText::location() const { return pointField(10); }
Kv::ErrorStatus KvDbMText::setLocation(const KvGePoint3d& p) { return setField(KvDbField::ofPoint(10, p)); }
std::string KvDbMText::contents() const {
  std::string s;
  for (const KvDbField& f : m_tail)
    if (f.code == 3) s += f.text;
  return s + textField(1, "");
}
Kv::ErrorStatus KvDbMText::setContents(const char* text) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  std::string s = text ? text : "";
  noteGroupsChanged();
  m_tail.clear();
  // Chunks of 250 characters in 3 groups, the rest in the 1 group (never splitting a UTF-8
  // sequence).
  size_t pos = 0;
  while (s.size() - pos > 250) {
    size_t n = 250;
    while (n > 1 && (static_cast<unsigned char>(s[pos + n]) & 0xC0) == 0x80) --n;
    m_tail.push_back(KvDbField::ofText(3, s.substr(pos, n).c_str()));
    pos += n;
  }
  return setField(KvDbField::ofText(1, s.substr(pos).c_str()));
}
double KvDbMText::textHeight() const { return realField(40, 2.5); }
Kv::ErrorStatus KvDbMText::setTextHeight(double h) {
  if (!(h > 0)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(40, h));
}
double KvDbMText::width() const { return realField(41, 0); }
Kv::ErrorStatus KvDbMText::setWidth(double w) {
  if (w < 0) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(41, w));
}
double KvDbMText::rotation() const {
  KvGeVector3d d = KvGeMatrix3d::worldToPlane(normal()) * direction();
  return normAngle(std::atan2(d.y, d.x));
}
Kv::ErrorStatus KvDbMText::setRotation(double r) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  removeField(50);
  KvGeVector3d d = KvGeMatrix3d::planeToWorld(normal()) * KvGeVector3d(std::cos(r), std::sin(r), 0);
  return setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d));
}
int16_t KvDbMText::attachment() const { return static_cast<int16_t>(intField(71, 1)); }
Kv::ErrorStatus KvDbMText::setAttachment(int16_t a) {
  if (a < 1 || a > 9) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(71, a));
}
// The direction 11 in the world; without it, the angle 50 in the text's own system.
static KvGeVector3d mtextDirection(const KvDbObject* o) {
  const KvDbField* angle = o->field(50);
  KvGeVector3d d = o->field(11) || !angle ? o->pointField(11, {1, 0, 0}) - KvGePoint3d::kOrigin
                                          : KvGeMatrix3d::planeToWorld(safeNormal(o)) *
                                                KvGeVector3d(std::cos(angle->real[0]), std::sin(angle->real[0]), 0);
  return d.isZeroLength() || !std::isfinite(d.x + d.y + d.z) ? KvGeVector3d::kXAxis : d.normal();
}
KvGeVector3d KvDbMText::direction() const { return mtextDirection(this); }
Kv::ErrorStatus KvDbMText::validateFields() {
  // Other programs may give the angle as group 50 instead of the direction: it becomes the
  // direction (which wins when both are given), so that the text keeps one angle, the one its
  // accessors, pictures and transforms use, and files written again say it both ways.
  if (!field(50) || field(11)) return Kv::eOk;
  // The groups as they were just read, completed in place (the read itself is the change).
  m_fields.push_back(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + mtextDirection(this)));
  noteGroupsChanged();
  return Kv::eOk;
}
KvGeVector3d KvDbMText::normal() const { return safeNormal(this); }
Kv::ErrorStatus KvDbMText::setNormal(const KvGeVector3d& n) {
  if (n.isZeroLength()) return Kv::eInvalidInput;
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  const double r = rotation();
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + n.normal()));
  return setRotation(r);
}
double KvDbMText::lineSpacingFactor() const { return realField(44, 1); }
Kv::ErrorStatus KvDbMText::setLineSpacingFactor(double f) {
  if (!(f >= 0.25 && f <= 4)) return Kv::eInvalidInput;
  return setField(KvDbField::ofReal(44, f));
}
int16_t KvDbMText::flowDirection() const { return static_cast<int16_t>(intField(72, 1)); }
Kv::ErrorStatus KvDbMText::setFlowDirection(int16_t d) {
  if (d != 1 && d != 3 && d != 5) return Kv::eInvalidInput;
  return setField(KvDbField::ofInt(72, d));
}
// The text metric (below) with the font's advance given.
static void textBoxWithAdvance(const char* text, double height, double wf, double adv, int gen, double lo[3],
                               double hi[3]);
namespace {
double fontAdvance(std::string_view fontFile);
}  // namespace

namespace {
// The style's font file and width factor, which every line of a multi-line text is measured with.
struct LineMetric {
  std::string font;
  double widthFactor = 1.0;
  double height = 2.5;
  double advance = 1.0;  // the font's (found once for every line)
  // The line's width along the text and its depth below the base line.
  std::pair<double, double> measure(const std::string& line) const {
    double lo[3], hi[3];
    textBoxWithAdvance(line.c_str(), height, widthFactor, advance, 0, lo, hi);
    return {hi[0] - lo[0], -lo[1]};
  }
  double width(const std::string& line) const { return measure(line).first; }
};

LineMetric lineMetricOf(const KvDbMText& t) {
  LineMetric m;
  m.height = t.textHeight();
  KvDbObjectId style = t.textStyle();
  if (style.isResident()) {
    const KvDbObject* rec = style.stub()->obj;
    m.font = rec->textField(3, "");
    const double wf = rec->realField(41, 1.0);
    if (wf > 0 && std::isfinite(wf)) m.widthFactor = wf;
  }
  m.advance = fontAdvance(m.font.c_str());  // the font as the text metric is given it
  return m;
}

// A file or entity list gives a multi-line text's width (42) and right after it its height
// (43), each measured on its own: the height is the one measured with the width, not measured
// (nor its style looked up) again. Armed by the width, taken by the height of the same text.
thread_local const KvDbMText* t_heightFollows = nullptr;
thread_local const KvDbMText* t_heightOfLast = nullptr;

// The lines the host shows: the paragraphs ("\P"), each broken at blanks where a line would
// grow wider than the reference width (when one is set). A word wider than the reference width
// keeps a line of its own. A line grows by the width of the blank and word it takes, so that a
// long paragraph is measured word by word, not line by line again.
std::vector<std::string> shownLines(const std::string& s, double refWidth, const LineMetric& m) {
  std::vector<std::string> out;
  // A line exactly as wide as the reference width still fits.
  const double limit = refWidth * (1 + 1e-12);
  size_t from = 0;
  for (;;) {
    const size_t at = s.find("\\P", from);
    const std::string para = s.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (!(refWidth > 0) || para.find(' ') == std::string::npos || m.width(para) <= limit) {
      out.push_back(para);
    } else {
      std::string line;
      double lineWidth = 0;
      for (size_t w = 0;;) {
        const size_t blank = para.find(' ', w);
        const std::string word = para.substr(w, blank == std::string::npos ? std::string::npos : blank - w);
        if (w == 0) {
          line = word;
          lineWidth = m.width(word);
        } else if (const double more = m.width(" " + word); lineWidth + more <= limit) {
          line += " " + word;
          lineWidth += more;
        } else {
          out.push_back(line);
          line = word;
          lineWidth = m.width(word);
        }
        if (blank == std::string::npos) break;
        w = blank + 1;
      }
      out.push_back(line);
    }
    if (at == std::string::npos) break;
    from = at + 2;
  }
  return out;
}
}  // namespace
// A text whose metric gives no finite size (damaged height groups) measures 0.
const KvDbMText::Measured& KvDbMText::measured() const {
  const bool justMeasured = t_heightOfLast == this;
  t_heightOfLast = nullptr;
  if (justMeasured && m_measured && m_measured->groupsAt == groupChanges()) return *m_measured;
  const LineMetric m = lineMetricOf(*this);
  if (m_measured && m_measured->groupsAt == groupChanges() && m_measured->font == m.font &&
      m_measured->widthFactor == m.widthFactor)
    return *m_measured;
  if (!m_measured) m_measured = std::make_unique<Measured>();
  Measured& out = *m_measured;
  const std::vector<std::string> lines = ::shownLines(contents(), width(), m);
  double w = 0, lastDepth = 0;
  for (const std::string& line : lines) {
    const auto [lineWidth, depth] = m.measure(line);
    w = std::max(w, lineWidth);
    lastDepth = depth;
  }
  const double h = m.height;
  const double total =
      h + static_cast<double>(lines.size() - 1) * h * 5.0 / 3.0 * lineSpacingFactor() + lastDepth;
  out.width = std::isfinite(w) ? w : 0.0;
  out.height = std::isfinite(total) ? total : 0.0;
  out.groupsAt = groupChanges();
  out.font = m.font;
  out.widthFactor = m.widthFactor;
  return out;
}
std::vector<std::string> KvDbMText::shownLines() const {
  return ::shownLines(contents(), width(), lineMetricOf(*this));
}
double KvDbMText::actualWidth() const { return measured().width; }
double KvDbMText::actualHeight() const { return measured().height; }
void KvDbMText::getBoundingPoints(std::vector<KvGePoint3d>& points) const {
  const double w = actualWidth(), h = actualHeight();
  const int a = std::clamp<int>(attachment(), 1, 9) - 1;
  const double left = -w * (a % 3) / 2.0;  // left, centre, right
  const double top = h * (a / 3) / 2.0;    // top, middle, bottom
  KvGeVector3d x = direction().normal();
  KvGeVector3d y = normal().normal().crossProduct(x);
  const KvGePoint3d o = location();
  points.clear();
  points.push_back(o + x * left + y * top);
  points.push_back(o + x * (left + w) + y * top);
  points.push_back(o + x * left + y * (top - h));
  points.push_back(o + x * (left + w) + y * (top - h));
}
const char* KvDbMText::textStyleName() const { return textField(7, "Standard"); }
KvDbObjectId KvDbMText::textStyle() const { return styleIdOf(this); }
Kv::ErrorStatus KvDbMText::setTextStyle(KvDbObjectId id) { return setStyleById(this, id); }
Kv::ErrorStatus KvDbMText::transformBy(const KvGeMatrix3d& m) {
  if (Kv::ErrorStatus es = assertWriteEnabled()) return es;
  double s = planeScale(m, normal());
  KvGeVector3d d = m * direction();
  setLocation(m * location());
  removeField(50);
  setField(KvDbField::ofPoint(11, KvGePoint3d::kOrigin + d.normal()));
  setField(KvDbField::ofPoint(210, KvGePoint3d::kOrigin + (m * normal()).normal()));
  setWidth(width() * s);
  return setTextHeight(textHeight() * s);
}


// ---------------------------------------------------------------- the text metric
//
// No font outlines are read: every text is measured with one deterministic rule, so that the
// same text always gives the same box and tests can state it.
//
//   width   = characters x height x width factor x the font's advance
//   top     = height
//   bottom  = -0.25 x height when the text has a descender (one of "gjpqy,;"), else 0
//
// Characters are counted as the text shows them: a UTF-8 sequence is one character, the
// control codes "%%c", "%%d", "%%p" (diameter, degree, plus-minus) and "%%nnn" are one, "%%%"
// is one, and "%%u" / "%%o" (underline and overline switches) are none.
//
// Advance per font file (without folder and extension, any case): the fonts of kAdvance below;
// every other font 1.0.
//
// The box is in the text's own frame: lower left and upper right relative to the insertion
// point, rotation not applied. Generation flags: 2 mirrors in x (the box runs from -width to
// 0), 4 upside down (the box runs from -height to the descent).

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

double fontAdvance(std::string_view base) {
  size_t slash = base.find_last_of("/\\");
  if (slash != std::string_view::npos) base = base.substr(slash + 1);
  size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  // The fonts' names are in lower case: the name is compared in any case.
  for (const FontAdvance& f : kAdvance) {
    size_t i = 0;
    while (i < base.size() && f.font[i] && std::tolower(static_cast<unsigned char>(base[i])) == f.font[i]) ++i;
    if (i == base.size() && !f.font[i]) return f.advance;
  }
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
    switch (c) {
      case 'g': case 'j': case 'p': case 'q': case 'y': case ',': case ';': descender = true; break;
      default: break;
    }
    ++count;
    ++i;
    while (s[i] && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;  // rest of a UTF-8 sequence
  }
}

}  // namespace

void kvdbTextBox(const char* text, double height, double wf, const char* fontFile, int gen, double lo[3],
                 double hi[3]) {
  textBoxWithAdvance(text, height, wf, fontAdvance(fontFile ? fontFile : ""), gen, lo, hi);
}

static void textBoxWithAdvance(const char* text, double height, double wf, double adv, int gen, double lo[3],
                               double hi[3]) {
  size_t count;
  bool desc;
  measure(text ? text : "", count, desc);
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
}

// ---------------------------------------------------------------- outlines

namespace {
// The four corners of a box (x from xs, y from ys, in the order given) turned by the direction
// (c, s) about the insertion point.
std::vector<KvGePoint3d> turnedBox(const KvGePoint3d& ins, const double xs[4], const double ys[4], double c, double s) {
  std::vector<KvGePoint3d> box;
  for (int i = 0; i < 4; ++i) box.push_back({ins.x + xs[i] * c - ys[i] * s, ins.y + xs[i] * s + ys[i] * c, ins.z});
  return box;
}
}  // namespace

void KvDbText::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  // The box of the text metric, turned by the rotation, in the plane of the normal.
  const std::string font = styleFontOf(this);
  double lo[3], hi[3];
  kvdbTextBox(textString(), height(), widthFactor(), font.c_str(), intField(71, 0), lo, hi);
  double rot = rotation(), c = std::cos(rot), s = std::sin(rot);
  const double xs[4] = {lo[0], hi[0], hi[0], lo[0]}, ys[4] = {lo[1], lo[1], hi[1], hi[1]};
  std::vector<KvGePoint3d> box = turnedBox(pointField(10), xs, ys, c, s);
  KvGeMatrix3d m = xf * ecsMatrix(this);
  for (KvGePoint3d& p : box) p = m * p;
  out.addPolyline(box, true, true);
}

void KvDbMText::addOutline(KvGeOutline& out, const KvGeMatrix3d& xf, int) const {
  // The box the text measures (its lines as shown, in its style's font and width factor), placed
  // by its attachment: the box its glyphs are drawn in.
  std::vector<KvGePoint3d> corners;
  getBoundingPoints(corners);
  std::vector<KvGePoint3d> box = {corners[0], corners[1], corners[3], corners[2]};
  for (KvGePoint3d& p : box) p = xf * p;
  out.addPolyline(box, true, true);
}

// ---------------------------------------------------------------- rows

namespace {
std::vector<KvDbSectionSpec> textSection() {
  return {{"KvDbText",
           {opt(39), req(10), def(40, 2.5), req(1), def(50, 0), def(41, 1), def(51, 0), deft(7, "Standard"),
            def(71, 0), def(72, 0), def(11, 0, 0, 0), normal()}}};
}
}  // namespace

namespace {
double actualWidthOf(const KvDbObject& o) {
  const KvDbMText* t = KvDbMText::cast(&o);
  t_heightFollows = t;
  return t ? t->actualWidth() : 0.0;
}
double actualHeightOf(const KvDbObject& o) {
  const KvDbMText* t = KvDbMText::cast(&o);
  if (t && t_heightFollows == t) t_heightOfLast = t;
  t_heightFollows = nullptr;
  return t ? t->actualHeight() : 0.0;
}
}  // namespace

void kvdbTextRows(KvDbKindRows& rows) {
  auto& v = rows.kinds;
  {
    KvDbKindSpec t = entity("TEXT", textSection());
    t.sections.push_back({"KvDbText", {def(73, 0)}});
    v.push_back(t);
  }
  {
    KvDbKindSpec t = entity("ATTDEF", textSection());
    t.sections.push_back({"KvDbAttributeDefinition", {deft(3, ""), req(2), def(70, 0), def(73, 0), def(74, 0)}});
    v.push_back(t);
  }
  {
    KvDbKindSpec t = entity("ATTRIB", textSection());
    t.sections.push_back({"KvDbAttribute", {req(2), def(70, 0), def(73, 0), def(74, 0)}});
    v.push_back(t);
  }
  v.push_back(entity("MTEXT", {{"KvDbMText", {req(10), def(40, 2.5), def(41, 0), opt(46), def(71, 1), def(72, 1),
                                              tailHere(), deft(1, ""), deft(7, "Standard"), normal(),
                                              def(11, 1, 0, 0), derived(42, actualWidthOf), derived(43, actualHeightOf), opt(50),
                                              opt(73), opt(44)}}},
                     {3}));
  rows.makers.insert(rows.makers.end(), {{"TEXT", make<KvDbText>},
                                         {"MTEXT", make<KvDbMText>},
                                         {"ATTDEF", make<KvDbAttributeDefinition>},
                                         {"ATTRIB", make<KvDbAttribute>}});
  // Files keep the rotation and the oblique angle in degrees, a multiline text's rotation too.
  for (const char* name : {"TEXT", "ATTDEF", "ATTRIB"}) rows.spellings.push_back({.dxfName = name, .degreeAngles = {50, 51}});
  rows.spellings.push_back({.dxfName = "MTEXT", .degreeAngles = {50}});
}
