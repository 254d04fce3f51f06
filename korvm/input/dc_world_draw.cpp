// Device-context drawing: the world draw, its context (GDI state, pens, brushes, fonts) and the
// sub-entity traits with their colour resolution.
#include "korvm/input/dc_world_draw.h"

#include <strings.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_graphics.h"
#include "win/kvwin_window.h"

namespace {

// The class of a name in the host's class dictionary, looked up until found.
KvRxClass* dictionaryClass(KvRxClass*& cache, const char* name) {
  // A failed lookup leaves the cache null, so the next call asks again and a class registered
  // later is still found. Once found, the pointer is kept for good.
  if (!cache) cache = kvrxClassByName(name);
  return cache;
}

}  // namespace

// ---------------------------------------------------------------- the world draw

KvRxClass* MvlDCWorldDraw::desc() {
  static KvRxClass* c = nullptr;
  return dictionaryClass(c, "MvlDCWorldDraw");
}
// desc() can be null, so the answer falls back to the base class and callers get whatever class
// the base draw reports.
KvRxClass* MvlDCWorldDraw::isA() const { return desc() ? desc() : KvGiWorldDraw::desc(); }

// The context's destructor restores the attached device context, so that device context must still
// be valid here unless setDC(nullptr) came first.
MvlDCWorldDraw::~MvlDCWorldDraw() {
  delete m_geometry;
  delete m_context;
}

int MvlDCWorldDraw::ensure() {
  // The two members are assigned together at the end, so either both exist or neither does. The
  // other methods rely on this when they test one and use the other.
  if (m_geometry && m_context) return 0;
  auto* g = m_geometry ? m_geometry : new (std::nothrow) MvlDCWorldGeometry(this);
  auto* c = m_context ? m_context : new (std::nothrow) MvlDCContext(m_window, this);
  if (!g || !c) {
    // Frees just what this call allocated. An object that was already a member is left alone, and
    // the members stay unchanged, so a later call can try again.
    if (g != m_geometry) delete g;
    if (c != m_context) delete c;
    return 6;
  }
  m_geometry = g;
  m_context = c;
  return 0;
}

int MvlDCWorldDraw::setView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up,
                            double width, double height) {
  if (int es = ensure()) return es;
  return m_geometry->setView(position, target, up, width, height);
}

int MvlDCWorldDraw::setViewport(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) {
  if (int es = ensure()) return es;
  return m_geometry->setViewport(lowerLeft, upperRight);
}

void MvlDCWorldDraw::setDC(CDC* dc) {
  // Without a view there is nothing to draw with: a paint waits for one.
  if (!m_context || !m_geometry) return;
  // Attaching comes first because setClip needs a device context. With null this undoes the last
  // paint's selections, and the method ends after the picture is reset.
  m_context->attach(dc);
  m_geometry->newPicture();
  if (!dc) return;
  RECT r = m_geometry->viewportPixels();
  // A GDI rectangle region leaves out its right and bottom edges. Growing by one keeps the last
  // column and row drawable: with right at 799 the region ends at 800 and pixel 799 is still
  // inside.
  ++r.right;
  ++r.bottom;
  m_context->setClip(r);
  // Clip and pixel scale are read from the geometry at attach time, which is why the view and
  // viewport have to be set before the device context. The scale is the x factor from view units
  // to pixels.
  m_context->setPixelScale(m_geometry->deviceMatrix()(0, 0));
}

bool MvlDCWorldDraw::getMatrix(double matrix[16]) const {
  if (!m_geometry || !matrix) return false;
  const KvGeMatrix3d& m = m_geometry->currentMatrix();
  // Element (1, 2) lands at index 6. On a false return the caller's array has not been touched.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix[r * 4 + c] = m(r, c);
  return true;
}

KvGiSubEntityTraits& MvlDCWorldDraw::subEntityTraits() const {
  // The method is const in the base interface, yet the objects are made on first use, hence the
  // cast. A reference cannot report failure, so running out of memory becomes an exception here,
  // where setView returns 6.
  if (const_cast<MvlDCWorldDraw*>(this)->ensure()) throw std::bad_alloc();
  return m_context->traits();
}

KvGiWorldGeometry& MvlDCWorldDraw::geometry() const {
  if (const_cast<MvlDCWorldDraw*>(this)->ensure()) throw std::bad_alloc();
  return *m_geometry;
}

// ---------------------------------------------------------------- the traits

KvRxClass* MvlDCSubEntityTraits::desc() {
  static KvRxClass* c = nullptr;
  return dictionaryClass(c, "MvlDCSubEntityTraits");
}
KvRxClass* MvlDCSubEntityTraits::isA() const { return desc() ? desc() : KvGiStoredTraits::desc(); }

void MvlDCSubEntityTraits::setColor(int16_t colorIndex) {
  // An index the colour class refuses leaves both the stored and the resolved colour as they were.
  if (!m_color.setColorIndex(colorIndex)) return;
  resolve();
}

void MvlDCSubEntityTraits::setTrueColor(const KvCmColor& color) {
  m_color = color;
  resolve();
}

void MvlDCSubEntityTraits::setLayer(KvDbObjectId layerId) {
  m_layer = layerId;
  // An index or true colour of its own does not depend on the layer, so the layer record is opened
  // again just for a by-layer colour.
  if (m_color.isByLayer()) resolve();
}

void MvlDCSubEntityTraits::setFillType(KvGiFillType fillType) {
  // While the lock is on, a request is dropped, not remembered: unlocking does not bring it back.
  if (!m_fillLocked) m_fill = fillType;
}

void MvlDCSubEntityTraits::setupForEntity(KvDbEntity* entity) {
  if (!entity) return;
  // The layer has to be stored before setTrueColor below, because resolving a by-layer colour
  // reads it.
  m_layer = entity->layerId();
  // Cleared first, so that without a database or a readable linetype table the previous entity's
  // linetype does not carry over.
  m_linetype = KvDbObjectId();
  // An entity that belongs to no database yet has its linetype name looked up in the working
  // database.
  if (KvDbDatabase* db = entity->database() ? entity->database() : kvdbWorkingDatabase()) {
    KvDbObjectPointer<KvDbLinetypeTable> types(db->linetypeTableId(), KvDb::kForRead);
    if (types) types->getAt(entity->linetype(), m_linetype);
  }
  setTrueColor(entity->color());
  setLineWeight(entity->lineWeight());
}

namespace {

// A layer's colour for drawing: its index or true colour; by layer or by block (which a layer
// should not have) is black.
KvCmColor layerColour(KvDbObjectId layerId) {
  KvDbObjectPointer<KvDbLayerTableRecord> layer(layerId, KvDb::kForRead, true);
  // A layer that cannot be opened, a null id for example, draws in black as well, so callers get a
  // usable colour in each case.
  if (!layer) return KvCmColor(0, 0, 0);
  KvCmColor c = layer->color();
  if (c.isByLayer() || c.isByBlock()) return KvCmColor(0, 0, 0);
  return c;
}

}  // namespace

// Turns the stored colour into the one to draw with: none becomes by layer, by layer and by block
// are looked up, and an index becomes a true colour. The result is fixed when the colour is set,
// so the current drawable and the geometry's stack must be up to date before that. m_color keeps
// the unresolved value, which lets setLayer resolve again.
void MvlDCSubEntityTraits::resolve() {
  KvCmColor c = m_color;
  if (c.isNone()) {
    // A colour of none counts as by layer on the layer of the entity being drawn. This also
    // changes the stored layer, not just the local colour.
    if (KvDbEntity* e = KvDbEntity::cast(m_current)) m_layer = e->layerId();
    // Index 256 means by layer, so the next test takes that branch.
    c.setColorIndex(256);
  }
  if (c.isByLayer()) {
    // With no layer the colour stays unresolved as by layer, and colorRef then answers black until
    // a layer is set.
    if (m_layer.isNull()) {
      m_resolved = c;
      return;
    }
    c = layerColour(m_layer);
  } else if (c.isByBlock()) {
    // The innermost drawable being drawn whose colour is not by block decides.
    c.setColorIndex(7);
    // The geometry is reached through the context and the world draw, since the traits hold no
    // pointer to it. Without one the colour stays at index 7.
    MvlDCWorldGeometry* geo = m_owner && m_owner->owner() ? m_owner->owner()->dcGeometry() : nullptr;
    if (geo) {
      const std::vector<KvGiDrawable*>& stack = geo->drawableStack();
      // Walks from the innermost drawable outwards. For a by-block line in a by-block reference
      // nested in a red reference, the first two are passed over and the line is drawn red.
      for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const KvDbEntity* e = KvDbEntity::cast(*it);
        if (!e) continue;
        KvCmColor own = e->color();
        if (own.isByBlock()) continue;
        // A by-layer entity on the stack gives the colour of its own layer, not of the layer
        // stored in these traits.
        c = own.isByLayer() ? layerColour(e->layerId()) : own;
        break;
      }
    }
  }
  // The colour found on a layer or an enclosing entity can itself be none, so this test comes
  // after the branches.
  if (c.isNone()) c.setColorIndex(7);
  // Done last because a layer or an enclosing entity can also supply an index. After this step
  // colorRef can read red, green and blue directly.
  if (c.isByACI()) {
    const int32_t rgb = kvedGetRGB(c.colorIndex());
    c = KvCmColor::byTrueColor(rgb);
  }
  m_resolved = c;
}

COLORREF MvlDCSubEntityTraits::colorRef() const {
  // A COLORREF keeps red in the lowest byte, so pure red is 0x000000FF. Anything that is not a
  // true colour, such as by layer without a layer, gives black.
  return m_resolved.isByColor() ? RGB(m_resolved.red(), m_resolved.green(), m_resolved.blue()) : RGB(0, 0, 0);
}

// ---------------------------------------------------------------- the context

KvRxClass* MvlDCContext::desc() {
  static KvRxClass* c = nullptr;
  return dictionaryClass(c, "MvlDCContext");
}
KvRxClass* MvlDCContext::isA() const { return desc() ? desc() : KvGiContext::desc(); }

// The traits just store the pointer to this half-built context; they follow it later, when a
// colour is resolved.
MvlDCContext::MvlDCContext(HWND window, MvlDCWorldDraw* owner) : m_window(window), m_owner(owner), m_traits(this) {}

MvlDCContext::~MvlDCContext() {
  // Detaching first takes the pen, brush, font and clip region out of the device context. GDI does
  // not delete a pen, brush or font properly while it is selected.
  attach(nullptr);
  for (HGDIOBJ o : {m_pen, m_textFont, m_brush, m_symbolFont, m_clip})
    if (o) DeleteObject(o);
}

void MvlDCContext::attach(CDC* dc) {
  // Must run while the old device context is still valid, so its owner has to detach before
  // releasing it. Restoring to the saved level also drops any state saved on top of it.
  if (m_dc && m_savedState) m_dc->RestoreDC(m_savedState);
  m_savedState = 0;
  m_dc = dc;
  // SaveDC gives 0 when it fails, and the test above then skips the restore.
  if (m_dc) m_savedState = m_dc->SaveDC();
}

void MvlDCContext::setClip(const RECT& rect) {
  if (!m_dc) return;
  HRGN region = CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
  if (!region) return;
  // GDI selects a copy of the region, so the handle stays ours and the one from the previous call
  // can be deleted freely.
  m_dc->SelectClipRgn(region);
  if (m_clip) DeleteObject(m_clip);
  m_clip = region;
}

// Puts a solid pen, one pixel wide, in the traits' colour into the device context. It first
// compares the pen already selected, so a run of lines in one colour makes a single GDI object.
// The caller must have checked that a device context is attached.
bool MvlDCContext::selectPen() {
  const COLORREF colour = m_traits.colorRef();
  LOGPEN current{};
  if (GetObjectA(m_dc->GetCurrentObject(OBJ_PEN), sizeof current, &current) &&
      current.lopnStyle == PS_SOLID && current.lopnWidth.x == 1 && current.lopnColor == colour)
    return true;
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  if (!pen) return false;
  if (!m_dc->SelectObject(pen)) {
    // The new pen was not taken, so it is freed here, and the pen selected before stays in use
    // along with m_pen.
    DeleteObject(pen);
    return false;
  }
  // The old pen goes only after the new one has replaced it in the device context, since a
  // selected pen must not be deleted.
  if (m_pen) DeleteObject(m_pen);
  m_pen = pen;
  return true;
}

// Works as selectPen does: reuse a matching solid brush, otherwise select a new one first and
// delete the old one after.
bool MvlDCContext::selectBrush() {
  const COLORREF colour = m_traits.colorRef();
  LOGBRUSH current{};
  if (GetObjectA(m_dc->GetCurrentObject(OBJ_BRUSH), sizeof current, &current) && current.lbStyle == BS_SOLID &&
      current.lbColor == colour)
    return true;
  HBRUSH brush = CreateSolidBrush(colour);
  if (!brush) return false;
  if (!m_dc->SelectObject(brush)) {
    DeleteObject(brush);
    return false;
  }
  if (m_brush) DeleteObject(m_brush);
  m_brush = brush;
  return true;
}

int MvlDCContext::drawPolyline(const POINT* points, int count) {
  if (!m_dc) return 0;
  // The result is ignored: if no pen can be made, the line is still drawn with the pen that is
  // selected.
  selectPen();
  return m_dc->Polyline(points, count);
}

int MvlDCContext::drawPolygon(const POINT* points, int count) {
  if (!m_dc) return 0;
  selectPen();
  if (m_traits.fillType() == kKvGiFillAlways) selectBrush();
  return m_dc->Polygon(points, count);
}

bool MvlDCContext::systemFont() {
  if (m_systemFontKnown) return true;
  // Once: a 32-pixel "System" font on the desktop's context tells its character set and its
  // pitch and family.
  CWnd* desktop = CWnd::GetDesktopWindow();
  CDC* dc = desktop ? desktop->GetDC() : nullptr;
  // Nothing is remembered on failure, so the next call measures again.
  if (!dc) return false;
  HFONT font = CreateFontA(32, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           PROOF_QUALITY, DEFAULT_PITCH, "System");
  bool ok = false;
  if (font) {
    HGDIOBJ old = dc->SelectObject(font);
    TEXTMETRICA tm{};
    if (dc->GetTextMetrics(&tm)) {
      m_systemCharset = tm.tmCharSet;
      m_systemPitchAndFamily = tm.tmPitchAndFamily;
      // The flag is set only once the metrics are in, so the character set and pitch are never
      // used unmeasured.
      ok = m_systemFontKnown = true;
    }
    // The desktop's own font goes back in before ours is deleted and the context is released.
    if (old) dc->SelectObject(old);
    DeleteObject(font);
  }
  desktop->ReleaseDC(dc);
  return ok;
}

// Picks a face in three steps: the style's TrueType face, then the face mapped from its shape font
// file, then "System" when there is just a big font file. Returns 0 and leaves the selected font
// alone when none of these gives a face.
int MvlDCContext::selectTextFont(const KvGiTextStyle& style, int heightPixels, double angleDegrees) {
  if (!m_dc) return 0;
  std::string face;
  bool bold = false, italic = false;
  int charset = 0, pitch = 0;
  style.font(face, bold, italic, charset, pitch);
  int weight = bold ? FW_BOLD : FW_NORMAL;
  if (face.empty()) {
    // lookup answers "Txt" for an unknown file, so any non-empty file name yields a face and the
    // big font is not considered. The row's weight and italic replace the style's; character set
    // and pitch stay as the style gave them.
    if (*style.fileName()) {
      MvlShxFontRow row = MvlShxFontMap::lookup(style.fileName());
      face = row.face;
      weight = row.weight;
      italic = row.italic;
    } else if (*style.bigFontFileName() && systemFont()) {
      face = "System";
      charset = m_systemCharset;
      pitch = m_systemPitchAndFamily;
    }
  }
  if (face.empty()) return 0;
  // GDI takes angles in tenths of a degree: 30.25 degrees gives 302.5, which rounds to 303.
  const int escapement = static_cast<int>(std::lround(angleDegrees * 10));
  LOGFONTA current{};
  if (GetObjectA(m_dc->GetCurrentObject(OBJ_FONT), sizeof current, &current) &&
      strcasecmp(current.lfFaceName, face.c_str()) == 0 && current.lfHeight == heightPixels &&
      current.lfEscapement == escapement && current.lfWeight == weight && (current.lfItalic != 0) == italic &&
      current.lfCharSet == charset)
    return 1;
  HFONT font = CreateFontA(heightPixels, 0, escapement, escapement, weight, italic ? 1 : 0, style.isUnderlined() ? 1 : 0,
                           0, static_cast<uint32_t>(charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           static_cast<uint32_t>(pitch), face.c_str());
  if (!font) return 0;
  if (!m_dc->SelectObject(font)) {
    DeleteObject(font);
    return 0;
  }
  if (m_textFont) DeleteObject(m_textFont);
  m_textFont = font;
  // Tells drawSymbol that its cached font was derived from an earlier text font and has to be made
  // anew.
  m_textFontChanged = true;
  return 1;
}

int MvlDCContext::textOut(const char* text, int length) {
  // With a device context, an empty string counts as drawn and gives 1; without one the answer is
  // 0.
  if (!m_dc || length <= 0) return m_dc ? 1 : 0;
  m_dc->SetTextColor(m_traits.colorRef());
  // The text goes to the logical origin, so the caller has to place and align it through the state
  // of the device context.
  return m_dc->TextOut(0, 0, text, length);
}

int MvlDCContext::textOutSystem(const char* text, int length) {
  if (!m_dc || length <= 0) return m_dc ? 1 : 0;
  LOGFONTA lf{};
  // Starts from the font now selected, so height, angle and weight carry over and just face,
  // character set and pitch change below.
  if (!systemFont() || !GetObjectA(m_dc->GetCurrentObject(OBJ_FONT), sizeof lf, &lf)) return 0;
  std::strncpy(lf.lfFaceName, "System", LF_FACESIZE - 1);
  lf.lfCharSet = m_systemCharset;
  lf.lfPitchAndFamily = m_systemPitchAndFamily;
  HFONT temporary = CreateFontIndirectA(&lf);
  if (!temporary) return 0;
  HGDIOBJ previous = m_dc->SelectObject(temporary);
  m_dc->SetTextColor(m_traits.colorRef());
  int done = m_dc->TextOut(0, 0, text, length);
  // The text font is selected again before the temporary one is deleted. m_textFont and the
  // changed flag are not involved, so the next textOut continues as before.
  if (previous) m_dc->SelectObject(previous);
  DeleteObject(temporary);
  return done;
}

int MvlDCContext::drawSymbol(int kind) {
  // The diameter, degree and plus-minus signs (the latter two as characters of the code page).
  static const char* const kSymbols[] = {nullptr, "n", "\xC2\xB0", "\xC2\xB1"};
  // Kinds 1 to 3 index the table directly; entry 0 is a null placeholder, and the test keeps it
  // from being read.
  if (!m_dc || kind < 1 || kind > 3) return 0;
  HGDIOBJ text = m_dc->GetCurrentObject(OBJ_FONT);
  // The smaller font is derived once for each text font, and kept until selectTextFont selects
  // another one.
  if (!m_symbolFont || m_textFontChanged) {
    LOGFONTA lf{};
    if (!GetObjectA(text, sizeof lf, &lf)) return 0;
    // Seven tenths of the text height, cut towards zero: 32 gives 22, and -32 gives -22.
    lf.lfHeight = static_cast<int32_t>(lf.lfHeight * 0.7);
    HFONT symbol = CreateFontIndirectA(&lf);
    if (!symbol) return 0;
    if (m_symbolFont) DeleteObject(m_symbolFont);
    m_symbolFont = symbol;
    m_textFontChanged = false;
  }
  m_dc->SelectObject(m_symbolFont);
  m_dc->SetTextColor(m_traits.colorRef());
  int done = m_dc->TextOut(0, 0, kSymbols[kind], static_cast<int>(std::strlen(kSymbols[kind])));
  // Gives the text font back, so text drawn after the symbol has its full size again.
  m_dc->SelectObject(text);
  return done;
}

// ---------------------------------------------------------------- the shape-font table

namespace {

// The host's shape fonts and the TrueType faces of their designs: every design in a regular,
// a bold ("b"), an italic ("i") and a bold-italic ("bi") file; the system's own GD&T font
// KNVDT has a face of its own.
constexpr MvlShxFontRow kShxRows[MvlShxFontMap::kRows] = {
    {"KNVDT", "KNVDT", 400, false},
    {"kvarch", "Korvane Architect", 400, false},    {"kvarchb", "Korvane Architect", 700, false},
    {"kvarchbi", "Korvane Architect", 700, true},   {"kvarchi", "Korvane Architect", 400, true},
    {"kvblock", "Korvane Block", 400, false},       {"kvblockb", "Korvane Block", 700, false},
    {"kvblockbi", "Korvane Block", 700, true},      {"kvblocki", "Korvane Block", 400, true},
    {"kvbook", "Korvane Book", 400, false},         {"kvbookb", "Korvane Book", 700, false},
    {"kvbookbi", "Korvane Book", 700, true},        {"kvbooki", "Korvane Book", 400, true},
    {"kvcond", "Korvane Condensed", 400, false},    {"kvcondb", "Korvane Condensed", 700, false},
    {"kvcondbi", "Korvane Condensed", 700, true},   {"kvcondi", "Korvane Condensed", 400, true},
    {"kvdraft", "Korvane Draft", 400, false},       {"kvdraftb", "Korvane Draft", 700, false},
    {"kvdraftbi", "Korvane Draft", 700, true},      {"kvdrafti", "Korvane Draft", 400, true},
    {"kvengr", "Korvane Engraving", 400, false},    {"kvengrb", "Korvane Engraving", 700, false},
    {"kvengrbi", "Korvane Engraving", 700, true},   {"kvengri", "Korvane Engraving", 400, true},
    {"kvgoth", "Korvane Gothic", 400, false},       {"kvgothb", "Korvane Gothic", 700, false},
    {"kvgothbi", "Korvane Gothic", 700, true},      {"kvgothi", "Korvane Gothic", 400, true},
    {"kvgreek", "Korvane Greek", 400, false},       {"kvgreekb", "Korvane Greek", 700, false},
    {"kvgreekbi", "Korvane Greek", 700, true},      {"kvgreeki", "Korvane Greek", 400, true},
    {"kvhand", "Korvane Hand", 400, false},         {"kvhandb", "Korvane Hand", 700, false},
    {"kvhandbi", "Korvane Hand", 700, true},        {"kvhandi", "Korvane Hand", 400, true},
    {"kviso", "Korvane ISO", 400, false},           {"kvisob", "Korvane ISO", 700, false},
    {"kvisobi", "Korvane ISO", 700, true},          {"kvisoc", "Korvane ISO Condensed", 400, false},
    {"kvisocb", "Korvane ISO Condensed", 700, false}, {"kvisocbi", "Korvane ISO Condensed", 700, true},
    {"kvisoci", "Korvane ISO Condensed", 400, true}, {"kvisoi", "Korvane ISO", 400, true},
    {"kvlabel", "Korvane Label", 400, false},       {"kvlabelb", "Korvane Label", 700, false},
    {"kvlabelbi", "Korvane Label", 700, true},      {"kvlabeli", "Korvane Label", 400, true},
    {"kvmono", "Korvane Mono", 400, false},         {"kvmonob", "Korvane Mono", 700, false},
    {"kvmonobi", "Korvane Mono", 700, true},        {"kvmonoi", "Korvane Mono", 400, true},
    {"kvnarrow", "Korvane Narrow", 400, false},     {"kvnarrowb", "Korvane Narrow", 700, false},
    {"kvnarrowbi", "Korvane Narrow", 700, true},    {"kvnarrowi", "Korvane Narrow", 400, true},
    {"kvplot", "Korvane Plotter", 400, false},      {"kvplotb", "Korvane Plotter", 700, false},
    {"kvplotbi", "Korvane Plotter", 700, true},     {"kvploti", "Korvane Plotter", 400, true},
    {"kvroman", "Korvane Roman", 400, false},       {"kvromanb", "Korvane Roman", 700, false},
    {"kvromanbi", "Korvane Roman", 700, true},      {"kvromani", "Korvane Roman", 400, true},
    {"kvround", "Korvane Round", 400, false},       {"kvroundb", "Korvane Round", 700, false},
    {"kvroundbi", "Korvane Round", 700, true},      {"kvroundi", "Korvane Round", 400, true},
    {"kvsans", "Korvane Sans", 400, false},         {"kvsansb", "Korvane Sans", 700, false},
    {"kvsansbi", "Korvane Sans", 700, true},        {"kvsansi", "Korvane Sans", 400, true},
    {"kvscript", "Korvane Script", 400, false},     {"kvscriptb", "Korvane Script", 700, false},
    {"kvscriptbi", "Korvane Script", 700, true},    {"kvscripti", "Korvane Script", 400, true},
    {"kvserif", "Korvane Serif", 400, false},       {"kvserifb", "Korvane Serif", 700, false},
    {"kvserifbi", "Korvane Serif", 700, true},      {"kvserifi", "Korvane Serif", 400, true},
    {"kvstencil", "Korvane Stencil", 400, false},   {"kvstencilb", "Korvane Stencil", 700, false},
    {"kvstencilbi", "Korvane Stencil", 700, true},  {"kvstencili", "Korvane Stencil", 400, true},
    {"kvsymbol", "Korvane Symbol", 400, false},     {"kvsymbolb", "Korvane Symbol", 700, false},
    {"kvsymbolbi", "Korvane Symbol", 700, true},    {"kvsymboli", "Korvane Symbol", 400, true},
    {"kvtech", "Korvane Technic", 400, false},      {"kvtechb", "Korvane Technic", 700, false},
    {"kvtechbi", "Korvane Technic", 700, true},     {"kvtechi", "Korvane Technic", 400, true},
    {"kvtxt", "Txt", 400, false},                   {"kvtxtb", "Txt", 700, false},
    {"kvtxtbi", "Txt", 700, true},                  {"kvtxti", "Txt", 400, true},
};

}  // namespace

// The array holds kRows entries. lookup searches it by halves, so a new row must go in its
// case-insensitive place and kRows must grow with it, or some names will no longer be found.
const MvlShxFontRow* MvlShxFontMap::rows() { return kShxRows; }

// Binary search by file name, ignoring case, folder and extension. For "kvisoc.shx" it tries
// kvlabeli, kvengrbi, kvhandbi, kvisocb, kvisob and kvisobi before it meets kvisoc.
MvlShxFontRow MvlShxFontMap::lookup(const char* fileName) {
  const MvlShxFontRow none{"", "Txt", FW_NORMAL, false};
  if (!fileName) return none;
  // The file's own name, without a folder.
  const char* name = fileName;
  // Both kinds of slash count, so "fonts\kviso.shx" and "fonts/kviso.shx" both leave "kviso.shx".
  for (const char* p = fileName; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  int lo = 0, hi = kRows - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;  // 48 first
    const MvlShxFontRow& row = kShxRows[mid];
    const size_t n = std::strlen(row.stem);
    // Only as many characters as the stem has are compared, which leaves the extension out. A
    // negative result means the row sorts before the name. For "kviso.shx" against the row kvisob,
    // 'b' sorts after '.', so the search moves down.
    int c = strncasecmp(row.stem, name, n);
    // A stem that is only the start of a longer name ("kviso" of "kvisoc.shx") is not its row:
    // the longer name sorts after it.
    if (c == 0 && name[n] != '\0' && name[n] != '.') c = -1;
    if (c == 0) return row;
    // The row sorts before the name, so the search goes on in the upper half. Each round drops the
    // middle row, so the loop ends.
    if (c < 0) lo = mid + 1;
    else hi = mid - 1;
  }
  return none;
}
