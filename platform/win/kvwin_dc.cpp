// Device contexts drawn with cairo: window surfaces, picture files, GDI objects and the journal.
#include "win/kvwin_dc.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "win/kvwin_system_libraries.h"
#include "win/kvwin_window.h"

// A window's client-area pixels.
struct KvWinPixels {
  // This struct owns one reference to the surface. A context from GetDC takes its own, so
  // replacing the pixels after a resize does not free a surface that an open context still draws
  // on.
  cairo_surface_t* surface = nullptr;
  // The client size the surface was made for. kvwinPixelsOf compares it with the window's present
  // size to decide whether the pixels still fit.
  int width = 0, height = 0;
};

// One struct serves pens, brushes, fonts and regions, and a handle is a plain pointer to it. kind
// tells which of pen, brush, font or rect holds meaning; the others stay zeroed.
struct KvWinGdiObject {
  uint32_t kind = 0;
  // Set for entries of g_stock. Those are not counted in selected and are not in the object set,
  // so DeleteObject refuses them.
  bool stock = false;
  // A saved state adds one as well as a current selection: an object selected once and then saved
  // by SaveDC counts 2. DeleteObject refuses while this is above 0.
  int selected = 0;  // contexts it is selected into now
  LOGPEN pen{};
  LOGBRUSH brush{};
  LOGFONTA font{};
  RECT rect{};
};

namespace {

// ---------------------------------------------------------------- cairo and fontconfig

// cairo and fontconfig are loaded the first time something draws (a window's pixels, a picture),
// not with the program (kvwin_system_libraries.h): scripts, and drawings opened and saved, draw
// nothing.
#define KVWIN_CAIRO_FUNCTIONS(X) \
  X(cairo_clip) X(cairo_close_path) X(cairo_create) X(cairo_debug_reset_static_data) \
  X(cairo_destroy) X(cairo_fill) X(cairo_font_face_destroy) X(cairo_font_options_create) \
  X(cairo_font_options_set_antialias) X(cairo_font_options_set_hint_metrics) \
  X(cairo_font_options_set_hint_style) X(cairo_image_surface_create) \
  X(cairo_image_surface_get_data) X(cairo_image_surface_get_height) \
  X(cairo_image_surface_get_stride) X(cairo_image_surface_get_width) X(cairo_line_to) \
  X(cairo_matrix_init_identity) X(cairo_matrix_init_scale) X(cairo_move_to) X(cairo_new_path) \
  X(cairo_paint) X(cairo_pdf_surface_create) X(cairo_rectangle) X(cairo_reset_clip) \
  X(cairo_restore) X(cairo_rotate) X(cairo_save) X(cairo_scaled_font_create) \
  X(cairo_scaled_font_destroy) X(cairo_scaled_font_extents) X(cairo_scaled_font_text_extents) \
  X(cairo_set_antialias) X(cairo_set_dash) X(cairo_set_fill_rule) X(cairo_set_font_face) \
  X(cairo_set_font_matrix) X(cairo_set_font_options) X(cairo_set_line_cap) X(cairo_set_line_join) \
  X(cairo_set_line_width) \
  X(cairo_set_source_rgb) X(cairo_show_text) X(cairo_status_to_string) X(cairo_stroke) \
  X(cairo_surface_destroy) X(cairo_surface_finish) X(cairo_surface_flush) X(cairo_surface_get_type) \
  X(cairo_surface_reference) X(cairo_surface_status) X(cairo_surface_write_to_png) \
  X(cairo_svg_surface_create) X(cairo_text_extents) X(cairo_toy_font_face_create) \
  X(cairo_translate)
// Each list is expanded twice: once to declare the pointers in Graphics and once to look them up
// in loadGraphics. A library function called through gfx() has to stand in its list, or there is
// no member to call.
#define KVWIN_FONTCONFIG_FUNCTIONS(X) \
  X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFini) X(FcFontMatch) X(FcInit) \
  X(FcPatternAddString) X(FcPatternCreate) X(FcPatternDestroy) X(FcPatternGetString)

// Each member carries the name of the library function it points to, so gfx().cairo_fill(cr) reads
// like the direct call. The type comes from the library's header through decltype, which evaluates
// nothing and so creates no link-time need for the library.
struct Graphics {
#define KVWIN_POINTER(f) decltype(&::f) f = nullptr;
  KVWIN_CAIRO_FUNCTIONS(KVWIN_POINTER)
  KVWIN_FONTCONFIG_FUNCTIONS(KVWIN_POINTER)
#undef KVWIN_POINTER
  bool loaded = false;
};

// Opens both libraries and binds the listed functions. Success is judged by why: if it is still
// empty after the last binding, loaded becomes true. When a library does not open, the block is
// skipped and loaded keeps its false.
Graphics loadGraphics() {
  Graphics g;
  std::string why;
  void* cairo = kvwinOpenSystemLibrary("libcairo.so.2", &why);
  // Not tried when cairo failed, so why still tells of the cairo failure.
  void* fontconfig = cairo ? kvwinOpenSystemLibrary("libfontconfig.so.1", &why) : nullptr;
  if (cairo && fontconfig) {
// #f turns the listed name into the symbol's text, and g.f is the member of the same name that
// receives the address.
#define KVWIN_FROM_CAIRO(f) kvwinBindSystemFunction(cairo, #f, g.f, &why);
#define KVWIN_FROM_FONTCONFIG(f) kvwinBindSystemFunction(fontconfig, #f, g.f, &why);
    KVWIN_CAIRO_FUNCTIONS(KVWIN_FROM_CAIRO)
    KVWIN_FONTCONFIG_FUNCTIONS(KVWIN_FROM_FONTCONFIG)
#undef KVWIN_FROM_CAIRO
#undef KVWIN_FROM_FONTCONFIG
    g.loaded = why.empty();
  }
  if (!g.loaded)
    std::fprintf(stderr, "Drawing is not available (%s): no window is drawn and no picture made.\n", why.c_str());
  return g;
}

// The functions, loaded when first asked for; each is there once a window's pixels or a picture
// context exist (graphicsLoaded gates both).
const Graphics& gfx() {
  // Initialised on the first call and kept, failure included: a missing library is not looked for
  // again, and the message is printed once.
  static const Graphics g = loadGraphics();
  return g;
}
bool graphicsLoaded() { return gfx().loaded; }

// ---------------------------------------------------------------- state

struct DcState {
  // Null only until makeContext has selected the defaults. The drawing code reads through these
  // pointers without a check, so a context must not be handed out with one unset.
  HGDIOBJ pen = nullptr, brush = nullptr, font = nullptr;
  // While this is false the whole surface can be drawn on and clipRect has no meaning.
  bool clip = false;
  RECT clipRect{};
  int bkMode = OPAQUE;
  COLORREF bkColor = RGB(255, 255, 255);
  COLORREF textColor = RGB(0, 0, 0);
  // Three settings share this word: the horizontal place, the vertical place and whether text uses
  // and moves the current position. TextOutA takes them apart with masks.
  uint32_t align = TA_TOP | TA_LEFT | TA_NOUPDATECP;
  double posX = 0, posY = 0;  // the current position (text moves it by fractions of a pixel)
};

enum class Picture { none, png, pdf, svg };

}  // namespace

// An HDC is a pointer to this struct. The CDC sits inside it, so a CDC pointer lives exactly as
// long as its context and must not be used after the context is released.
struct KvWinDc {
  CDC cdc;
  // Null for a picture context; ReleaseDC compares it with the window it is given.
  HWND window = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  DcState st;
  // A stack of saved states. SaveDC returns its depth, so level 1 is saved[0].
  std::vector<DcState> saved;
  // The clip cairo holds now.
  bool appliedClip = false;
  // Kept apart from the wanted clip in st, so that clip changes and restores cost nothing until
  // something is drawn; applyClip then brings cairo in line.
  RECT appliedRect{};
  Picture picture = Picture::none;
  // Needed at closing time for a PNG, whose pixels stay in memory until then. PDF and SVG surfaces
  // get the path when they are made.
  std::string path;
};

namespace {

// The process-wide state. The two sets decide whether a handle is alive: a pointer is looked up by
// its value, which works even after its memory has been freed.
struct Gdi {
  std::unordered_set<KvWinGdiObject*> objects;
  std::unordered_set<KvWinDc*> contexts;
  bool journalOn = false;
  std::vector<KvWinGdiCall> journal;
};
Gdi& gdi() {
  // Made on first use and not destroyed, so code that runs during program exit can still release
  // contexts and objects.
  static Gdi* g = new Gdi;
  return *g;
}

// Indexed by the stock object's number. Numbers with no object here keep kind 0, which isStock and
// stockObject treat as absent.
KvWinGdiObject g_stock[SYSTEM_FONT + 1];

// A handle is looked at only once it is known to be an object: a deleted one is not.
bool isStock(HGDIOBJ o) { return o >= g_stock && o <= g_stock + SYSTEM_FONT && o->kind != 0; }

// Fills the table on the first call, then answers from it. Null comes back for a number out of
// range or one whose slot was left empty.
KvWinGdiObject* stockObject(int which) {
  KvWinGdiObject* stock = g_stock;
  static bool made = false;
  if (!made) {
    made = true;
    for (int i = 0; i <= SYSTEM_FONT; ++i) stock[i].stock = true;
    auto brush = [&](int i, uint32_t style, COLORREF c) {
      stock[i].kind = OBJ_BRUSH;
      stock[i].brush = LOGBRUSH{style, c, 0};
    };
    auto pen = [&](int i, uint32_t style, COLORREF c) {
      stock[i].kind = OBJ_PEN;
      stock[i].pen = LOGPEN{style, POINT{1, 0}, c};
    };
    brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
    brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
    brush(NULL_BRUSH, BS_NULL, 0);
    pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
    pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
    pen(NULL_PEN, PS_NULL, 0);
    KvWinGdiObject& f = stock[SYSTEM_FONT];
    f.kind = OBJ_FONT;
    // A positive height asks for a cell of 16 pixels, ascent and descent together, not for an em
    // of 16; see realise.
    f.font.lfHeight = 16;
    f.font.lfWeight = FW_BOLD;
    f.font.lfCharSet = ANSI_CHARSET;
    f.font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::strcpy(f.font.lfFaceName, "System");
  }
  if (which < 0 || which > SYSTEM_FONT || stock[which].kind == 0) return nullptr;
  return &stock[which];
}

// The call to stockObject is made for its side effect: isStock reads kind from the table, which
// must be filled first. The set lookup does not read through the handle, so deleted handles can be
// tested.
bool isObject(HGDIOBJ o) {
  stockObject(0);
  return o && (gdi().objects.count(o) || isStock(o));
}
// Turns a handle into a live context, or null. The calls that take an HDC go through it before
// touching the struct.
KvWinDc* context(HDC dc) { return dc && gdi().contexts.count(dc) ? dc : nullptr; }

// Adds an entry and returns it for the caller to fill in, or null while the journal is off, so
// callers must test the result. The pointer goes stale at the next record, since the vector may
// move its entries. The handles stored are for comparing: their objects may be deleted later.
KvWinGdiCall* record(const char* op, HDC dc, HGDIOBJ object = nullptr) {
  if (!gdi().journalOn) return nullptr;
  KvWinGdiCall c;
  c.op = op;
  c.dc = dc;
  c.object = object;
  gdi().journal.push_back(std::move(c));
  return &gdi().journal.back();
}

// Accepts null, so the result of record can be passed straight in.
void noteFont(KvWinGdiCall* c, const LOGFONTA& f) {
  if (!c) return;
  c->face = f.lfFaceName;
  c->height = f.lfHeight;
  c->escapement = f.lfEscapement;
  c->weight = f.lfWeight;
  c->italic = f.lfItalic;
  c->charset = f.lfCharSet;
}

// ---------------------------------------------------------------- fonts

// A face as fontconfig finds it: the family itself when it is installed, else the DejaVu face
// of the family's kind.
std::string resolveFamily(const LOGFONTA& f) {
  static std::map<std::string, std::string>* cache = new std::map<std::string, std::string>;
  // One byte longer than the field, so a name that fills all of lfFaceName still ends with a zero.
  char name[LF_FACESIZE + 1] = {};
  std::memcpy(name, f.lfFaceName, LF_FACESIZE);
  // The high four bits hold the family and the low two the pitch. FF_MODERN counts as fixed even
  // when the pitch bits do not say so.
  const int family = f.lfPitchAndFamily & 0xF0;
  const bool fixed = (f.lfPitchAndFamily & 0x03) == FIXED_PITCH || family == FF_MODERN;
  // The roman family is tested first, so FF_ROMAN with FIXED_PITCH falls back to the serif face
  // and not to the mono one.
  const std::string fallback = family == FF_ROMAN ? "DejaVu Serif" : fixed ? "DejaVu Sans Mono" : "DejaVu Sans";
  if (!*name) return fallback;
  // The fallback is part of the key because the same missing name can end in different faces:
  // asked for as FF_MODERN it gives the mono face, as FF_SWISS the sans one.
  std::string key = std::string(name) + '\n' + fallback;
  auto it = cache->find(key);
  if (it != cache->end()) return it->second;
  std::string found = fallback;
  if (gfx().FcInit()) {
    FcPattern* pattern = gfx().FcPatternCreate();
    gfx().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    gfx().FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    gfx().FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // fontconfig answers with its nearest font even when the family is not installed. The match
    // therefore counts only if one of its family names equals the one asked for, ignoring case; a
    // font can carry several names, hence the loop over the index.
    if (FcPattern* match = gfx().FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* fam = nullptr;
      for (int i = 0; gfx().FcPatternGetString(match, FC_FAMILY, i, &fam) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(fam), name) == 0) {
          // Copied here because the text belongs to the match, which is destroyed a few lines on.
          found = reinterpret_cast<const char*>(fam);
          break;
        }
      gfx().FcPatternDestroy(match);
    }
    gfx().FcPatternDestroy(pattern);
  }
  (*cache)[key] = found;
  return found;
}

cairo_font_options_t* fontOptions() {
  // Glyphs without smoothing or hinting: the same pixels on every machine with the same fonts.
  static cairo_font_options_t* o = [] {
    cairo_font_options_t* opt = gfx().cairo_font_options_create();
    gfx().cairo_font_options_set_antialias(opt, CAIRO_ANTIALIAS_NONE);
    gfx().cairo_font_options_set_hint_style(opt, CAIRO_HINT_STYLE_NONE);
    // Without metric hinting the advances are not rounded to whole pixels. That is why the current
    // position is kept in doubles.
    gfx().cairo_font_options_set_hint_metrics(opt, CAIRO_HINT_METRICS_OFF);
    return opt;
  }();
  return o;
}

// A font made ready to draw: the cairo face and size and its measures in pixels.
struct Realised {
  cairo_font_face_t* face = nullptr;  // kept for the program's run
  double size = 16;  // cairo's font size (the em)
  // For example, lfWidth 6 with a face whose "x" advances 0.5 em at size 16 gives 6 / (0.5 * 16) =
  // 0.75. A width of 0 or less leaves it at 1.
  double xscale = 1;  // the glyphs' width against the face's own (a font of a given average width)
  double ascent = 0, descent = 0;
};

// Turns a LOGFONTA into a cairo face, an em size and pixel measures. The face and its measures for
// one em are looked up or made once; the size is worked out on each call by scaling them.
Realised realise(const LOGFONTA& f) {
  Realised r;
  const std::string family = resolveFamily(f);
  const cairo_font_slant_t slant = f.lfItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL;
  // cairo's simple faces know two weights, so the range is cut at 600: 500 draws as normal and 700
  // as bold.
  const cairo_font_weight_t weight = f.lfWeight >= 600 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL;
  // Each face once, with the measures of one em; the faces stay for the program's run.
  struct Face {
    cairo_font_face_t* face;
    double ascent, descent, average;  // average: the advance of an "x", as GDI's average width
  };
  static std::map<std::string, Face>* faces = [] {
    auto* m = new std::map<std::string, Face>;
    // fontconfig keeps its patterns in a form leak checkers cannot follow: the faces, cairo's
    // font caches and fontconfig itself are let go when the program ends.
    std::atexit([] {
      // The order matters: the faces are dropped before cairo's caches are reset, and fontconfig
      // goes last because cairo's fonts make use of it. The loop does nothing harmful when no face
      // was made, as the map is then empty.
      for (auto& [key, face] : *faces) gfx().cairo_font_face_destroy(face.face);
      faces->clear();
      gfx().cairo_debug_reset_static_data();
      gfx().FcFini();
    });
    return m;
  }();
  // An italic bold face gets a key such as "DejaVu Sans/i/b". The size is left out because the
  // stored measures are for one em and fit any size.
  std::string key = family + (slant ? "/i" : "") + (weight ? "/b" : "");
  auto it = faces->find(key);
  if (it == faces->end()) {
    cairo_font_face_t* face = gfx().cairo_toy_font_face_create(family.c_str(), slant, weight);
    cairo_matrix_t fm, ctm;
    // Measured at 100 pixels and divided by 100 below, which gives ascent, descent and average
    // width as fractions of the em.
    gfx().cairo_matrix_init_scale(&fm, 100, 100);
    gfx().cairo_matrix_init_identity(&ctm);
    cairo_scaled_font_t* sf = gfx().cairo_scaled_font_create(face, &fm, &ctm, fontOptions());
    cairo_font_extents_t fe{};
    gfx().cairo_scaled_font_extents(sf, &fe);
    cairo_text_extents_t x{};
    gfx().cairo_scaled_font_text_extents(sf, "x", &x);
    Face u{face, fe.ascent / 100, fe.descent / 100, x.x_advance / 100};
    // Written as a negated test so that NaN is caught too. The substitutes add up to 1, which
    // keeps the division by ascent plus descent below from going wrong.
    if (!(u.ascent + u.descent > 0)) u.ascent = 0.8, u.descent = 0.2;
    if (!(u.average > 0)) u.average = 0.5;
    gfx().cairo_scaled_font_destroy(sf);
    it = faces->emplace(key, u).first;
  }
  const Face& u = it->second;
  r.face = u.face;
  // A positive height is the cell (ascent and descent), a negative one the em.
  const double h = f.lfHeight == 0 ? 16.0 : std::fabs(static_cast<double>(f.lfHeight));
  // With ascent 1.0 and descent 0.25 per em, a height of 20 gives a size of 20 / 1.25 = 16, while
  // -20 gives 20. A height of 0 is treated as a cell of 16: 16 / 1.25 = 12.8.
  r.size = f.lfHeight < 0 ? h : h / (u.ascent + u.descent);
  r.ascent = u.ascent * r.size;
  r.descent = u.descent * r.size;
  // A width asks for glyphs of that average width: narrowed or widened, their height kept.
  if (f.lfWidth > 0) r.xscale = f.lfWidth / (u.average * r.size);
  return r;
}

// Puts the font into the cairo context. Text calls do this each time before they measure or draw,
// because the context may still hold the font of an earlier call.
void useFont(cairo_t* cr, const Realised& r) {
  gfx().cairo_set_font_face(cr, r.face);
  cairo_matrix_t m;
  // Only the horizontal scale takes xscale, so a narrowed font keeps its height.
  gfx().cairo_matrix_init_scale(&m, r.size * r.xscale, r.size);
  gfx().cairo_set_font_matrix(cr, &m);
}

// Text as cairo takes it: UTF-8, a stray byte read as the Latin-1 character of its value.
std::string utf8Of(const char* text, int length) {
  std::string out;
  int i = 0;
  while (i < length) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length of the sequence. A continuation byte, or one from 0xF8 up,
    // gives 0 and is read as Latin-1 further down.
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // A sequence cut off by the end of the text is refused before its missing bytes could be read.
    bool ok = len > 0 && i + len <= length;
    for (int k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the end of Unicode. cairo puts a context
    // into an error state on invalid UTF-8, and nothing would be drawn on it from then on.
    if (ok && len > 1)
      ok = !((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
             (cp >= 0xD800 && cp <= 0xDFFF));
    if (ok && c != 0) {
      out.append(text + i, static_cast<size_t>(len));
      i += len;
      continue;
    }
    if (c == 0) {  // cairo ends a text at a zero byte: it draws nothing
      ++i;
      continue;
    }
    // The byte is at least 0x80 here, so two bytes are enough: 0xE9 becomes 0xC3 0xA9. One input
    // byte is used up, and the bytes after it are read afresh.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------- drawing helpers

void setColour(cairo_t* cr, COLORREF c) {
  gfx().cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// Brings cairo's clip in line with the wanted one. Drawing calls run it before they build a path,
// because setting the clip uses the path itself.
void applyClip(KvWinDc* dc) {
  const DcState& s = dc->st;
  const bool same = s.clip == dc->appliedClip &&
                    (!s.clip || std::memcmp(&s.clipRect, &dc->appliedRect, sizeof(RECT)) == 0);
  if (same) return;
  // cairo can only narrow a clip by intersecting it with another. Without the reset, a new
  // rectangle would be cut by the one before it.
  gfx().cairo_reset_clip(dc->cr);
  if (s.clip) {
    const RECT& r = s.clipRect;
    // An empty rectangle stays a clip of no area, so nothing is drawn; it does not mean "no clip".
    gfx().cairo_rectangle(dc->cr, r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    gfx().cairo_clip(dc->cr);
  }
  dc->appliedClip = s.clip;
  dc->appliedRect = s.clipRect;
}

// These three rely on the slots being filled: makeContext selects the defaults, and SelectObject
// stores only objects it has checked.
const LOGPEN& penOf(const KvWinDc* dc) { return dc->st.pen->pen; }
const LOGBRUSH& brushOf(const KvWinDc* dc) { return dc->st.brush->brush; }
const LOGFONTA& fontOf(const KvWinDc* dc) { return dc->st.font->font; }

// Strokes the current path with the selected pen; false for the null pen.
bool strokeWithPen(KvWinDc* dc) {
  const LOGPEN& p = penOf(dc);
  if (p.lopnStyle == PS_NULL) {
    // cairo keeps a path until something consumes it. Left in place, this one would be drawn
    // together with the next shape.
    gfx().cairo_new_path(dc->cr);
    return false;
  }
  cairo_t* cr = dc->cr;
  setColour(cr, p.lopnColor);
  // A pen of width 0 draws one pixel wide.
  const int w = std::max(1, static_cast<int>(p.lopnWidth.x));
  gfx().cairo_set_line_width(cr, w);
  // Wide pens end and join round, as GDI's geometric pens do by default.
  gfx().cairo_set_line_cap(cr, w > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  gfx().cairo_set_line_join(cr, w > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  // Lengths in pixels, drawn and skipped in turn. The dash setting stays in the cairo context, so
  // the solid case has to clear it; styles other than PS_DASH and PS_DOT are drawn solid.
  static const double dash[] = {18, 6};
  static const double dot[] = {3, 3};
  if (p.lopnStyle == PS_DASH) gfx().cairo_set_dash(cr, dash, 2, 0);
  else if (p.lopnStyle == PS_DOT) gfx().cairo_set_dash(cr, dot, 2, 0);
  else gfx().cairo_set_dash(cr, nullptr, 0, 0);
  gfx().cairo_stroke(cr);
  return true;
}

// The path through the points at the pixel centres.
void pathOf(cairo_t* cr, const POINT* pts, int n, bool close) {
  // A one-pixel line along x = 3.5 covers exactly the pixel column from 3 to 4, whereas along 3.0
  // it would straddle two. pts[0] is read unasked, so n must be at least 1; the callers pass 2 or
  // more.
  gfx().cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
  for (int i = 1; i < n; ++i) gfx().cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
  if (close) gfx().cairo_close_path(cr);
}

// The one place where a current selection changes hands: the old object loses a count and the new
// one gains it. Writing a slot directly would leave an object undeletable, or deletable while in
// use.
void select(HGDIOBJ& slot, HGDIOBJ object) {
  if (slot == object) return;
  if (slot && !slot->stock) --slot->selected;
  slot = object;
  if (object && !object->stock) ++object->selected;
}

// Leaves the three slots null, after which the context cannot draw. It is meant for a context
// about to be deleted.
void releaseSelections(KvWinDc* dc) {
  HGDIOBJ none = nullptr;
  HGDIOBJ* slots[] = {&dc->st.pen, &dc->st.brush, &dc->st.font};
  for (HGDIOBJ* s : slots) select(*s, none);
}

DcState defaultState() {
  DcState s;
  s.pen = stockObject(BLACK_PEN);
  s.brush = stockObject(WHITE_BRUSH);
  s.font = stockObject(SYSTEM_FONT);
  return s;
}

// Takes over the caller's reference to the surface; endContext gives it back. The cairo context
// holds a further reference of its own.
HDC makeContext(HWND window, cairo_surface_t* surface, Picture picture, const std::string& path) {
  auto* dc = new KvWinDc;
  dc->cdc.m_hDC = dc;
  dc->window = window;
  dc->surface = surface;
  dc->cr = gfx().cairo_create(surface);
  gfx().cairo_set_antialias(dc->cr, CAIRO_ANTIALIAS_NONE);
  gfx().cairo_set_font_options(dc->cr, fontOptions());
  // Where a polygon overlaps itself, areas are filled alternately, as in GDI's default fill mode.
  gfx().cairo_set_fill_rule(dc->cr, CAIRO_FILL_RULE_EVEN_ODD);
  dc->picture = picture;
  dc->path = path;
  DcState s = defaultState();
  dc->st = DcState{};
  HGDIOBJ* slots[] = {&dc->st.pen, &dc->st.brush, &dc->st.font};
  HGDIOBJ values[] = {s.pen, s.brush, s.font};
  for (int i = 0; i < 3; ++i) select(*slots[i], values[i]);
  // Until it is in this set, context() does not accept the handle.
  gdi().contexts.insert(dc);
  return dc;
}

void endContext(KvWinDc* dc) {
  releaseSelections(dc);
  // States saved and not restored still hold counts. Without this loop their objects could not be
  // deleted after the context is gone.
  for (const DcState& s : dc->saved)
    for (HGDIOBJ o : {s.pen, s.brush, s.font})
      if (o && !o->stock) --o->selected;
  // Taken out of the set before the memory goes, so a later call with the old handle is turned
  // away instead of reading freed memory.
  gdi().contexts.erase(dc);
  gfx().cairo_destroy(dc->cr);
  gfx().cairo_surface_flush(dc->surface);
  gfx().cairo_surface_destroy(dc->surface);
  delete dc;
}

HGDIOBJ addObject(KvWinGdiObject* o) {
  gdi().objects.insert(o);
  return o;
}

// The text's advance (x) in pixels with the font selected.
double advanceOf(cairo_t* cr, const std::string& utf8) {
  cairo_text_extents_t te{};
  gfx().cairo_text_extents(cr, utf8.c_str(), &te);
  return te.x_advance;
}

}  // namespace

// ---------------------------------------------------------------- window pixels

KvWinPixels* kvwinPixelsOf(CWnd* window) {
  if (!window || !graphicsLoaded()) return nullptr;
  RECT rc;
  window->GetClientRect(&rc);
  // A reference to the window's own member: assigning here changes what the window holds.
  KvWinPixels*& px = window->m_pixels;
  // A changed size throws the old picture away and the new one starts white. The client rectangle
  // starts at 0,0, so right and bottom are its width and height. An empty client area ends with
  // null and no surface.
  if (px && (px->width != rc.right || px->height != rc.bottom)) {
    gfx().cairo_surface_destroy(px->surface);
    delete px;
    px = nullptr;
  }
  if (!px && rc.right > 0 && rc.bottom > 0) {
    cairo_surface_t* s = gfx().cairo_image_surface_create(CAIRO_FORMAT_RGB24, rc.right, rc.bottom);
    // On failure cairo returns a surface in an error state, not null, and that one must be
    // destroyed too.
    if (gfx().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      gfx().cairo_surface_destroy(s);
      return nullptr;
    }
    // A new image surface starts as zeros, which is black, so it is painted white.
    cairo_t* cr = gfx().cairo_create(s);
    gfx().cairo_set_source_rgb(cr, 1, 1, 1);
    gfx().cairo_paint(cr);
    gfx().cairo_destroy(cr);
    px = new KvWinPixels{s, rc.right, rc.bottom};
  }
  return px;
}

void kvwinReleasePixels(KvWinPixels* pixels) {
  if (!pixels) return;
  gfx().cairo_surface_destroy(pixels->surface);
  delete pixels;
}

int kvwinSaveWindowPicture(HWND window, const char* path) {
  KvWinPixels* px = kvwinPixelsOf(window);
  if (!px || !path) return 0;
  gfx().cairo_surface_flush(px->surface);
  return gfx().cairo_surface_write_to_png(px->surface, path) == CAIRO_STATUS_SUCCESS ? 1 : 0;
}

// ---------------------------------------------------------------- contexts

HDC GetDC(HWND window) {
  KvWinPixels* px = kvwinPixelsOf(window);
  if (!px) return nullptr;
  // The extra reference is what the context gives back in endContext; the window's own stays
  // untouched.
  HDC dc = makeContext(window, gfx().cairo_surface_reference(px->surface), Picture::none, std::string());
  record("GetDC", dc);
  return dc;
}

int ReleaseDC(HWND window, HDC dc) {
  KvWinDc* d = context(dc);
  // Picture contexts are refused, since only kvwinClosePictureDC finishes their file. The window
  // must be the one the context was made for.
  if (!d || d->picture != Picture::none || d->window != window) return 0;
  record("ReleaseDC", dc);
  endContext(d);
  return 1;
}

HWND GetDesktopWindow(void) { return CWnd::GetDesktopWindow(); }

HWND WindowFromDC(HDC dc) {
  KvWinDc* d = context(dc);
  return d ? d->window : nullptr;
}

int GetClientRect(HWND window, RECT* rect) {
  if (!window || !rect) return 0;
  window->GetClientRect(rect);
  return 1;
}

CDC* CWnd::GetDC() {
  HDC dc = ::GetDC(this);
  return dc ? &dc->cdc : nullptr;
}

int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(this, dc->m_hDC) : 0; }

int SaveDC(HDC dc) {
  KvWinDc* d = context(dc);
  if (!d) return 0;
  // Copies the whole state, then counts its objects once more, because the slots and the saved
  // copy now both hold them.
  d->saved.push_back(d->st);
  // A saved state keeps its objects: they count as selected until the state is dropped.
  for (HGDIOBJ o : {d->st.pen, d->st.brush, d->st.font})
    if (o && !o->stock) ++o->selected;
  int n = static_cast<int>(d->saved.size());
  if (KvWinGdiCall* c = record("SaveDC", dc)) c->value = n;
  return n;
}

int RestoreDC(HDC dc, int saved) {
  KvWinDc* d = context(dc);
  if (!d) return 0;
  const int n = static_cast<int>(d->saved.size());
  // A negative number counts back from the newest state. With three saved, -1 gives 3 + -1 + 1 = 3
  // and -2 gives 2; a positive number names the level itself. 0 is refused by the next test.
  const int target = saved < 0 ? n + saved + 1 : saved;
  if (target < 1 || target > n) return 0;
  // Copied out before the stack is cut, which removes this state along with the newer ones.
  DcState s = d->saved[static_cast<size_t>(target - 1)];
  // Gives back the counts of the target state and of those saved after it. The select calls below
  // then count the restored objects as current.
  for (int i = n; i >= target; --i)
    for (HGDIOBJ o : {d->saved[static_cast<size_t>(i - 1)].pen, d->saved[static_cast<size_t>(i - 1)].brush,
                      d->saved[static_cast<size_t>(i - 1)].font})
      if (o && !o->stock) --o->selected;
  d->saved.resize(static_cast<size_t>(target - 1));
  HGDIOBJ* slots[] = {&d->st.pen, &d->st.brush, &d->st.font};
  HGDIOBJ values[] = {s.pen, s.brush, s.font};
  for (int i = 0; i < 3; ++i) select(*slots[i], values[i]);
  // The plain values are copied one by one because the objects have to pass through select.
  // cairo's clip is left alone: the next applyClip sees the difference.
  d->st.clip = s.clip;
  d->st.clipRect = s.clipRect;
  d->st.bkMode = s.bkMode;
  d->st.bkColor = s.bkColor;
  d->st.textColor = s.textColor;
  d->st.align = s.align;
  d->st.posX = s.posX;
  d->st.posY = s.posY;
  if (KvWinGdiCall* c = record("RestoreDC", dc)) c->value = saved;
  return 1;
}

// ---------------------------------------------------------------- objects

HPEN CreatePen(uint32_t style, int width, COLORREF color) {
  auto* o = new KvWinGdiObject;
  o->kind = OBJ_PEN;
  // A negative width is stored as 0 and so draws one pixel wide, while the journal entry keeps the
  // width asked for.
  o->pen = LOGPEN{style, POINT{std::max(0, width), 0}, color};
  if (KvWinGdiCall* c = record("CreatePen", nullptr, o)) {
    c->color = color;
    c->width = width;
    c->value = static_cast<int>(style);
  }
  return addObject(o);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* o = new KvWinGdiObject;
  o->kind = OBJ_BRUSH;
  o->brush = LOGBRUSH{BS_SOLID, color, 0};
  if (KvWinGdiCall* c = record("CreateSolidBrush", nullptr, o)) c->color = c->fill = color;
  return addObject(o);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return nullptr;
  auto* o = new KvWinGdiObject;
  o->kind = OBJ_FONT;
  o->font = *font;
  // The caller's name may fill the whole field. Ending it here lets later code read it as an
  // ordinary text.
  o->font.lfFaceName[LF_FACESIZE - 1] = 0;
  noteFont(record("CreateFontIndirect", nullptr, o), o->font);
  return addObject(o);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                  uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWidth = width;
  f.lfEscapement = escapement;
  f.lfOrientation = orientation;
  f.lfWeight = weight;
  f.lfItalic = static_cast<uint8_t>(italic);
  f.lfUnderline = static_cast<uint8_t>(underline);
  f.lfStrikeOut = static_cast<uint8_t>(strikeOut);
  f.lfCharSet = static_cast<uint8_t>(charSet);
  f.lfOutPrecision = static_cast<uint8_t>(outPrecision);
  f.lfClipPrecision = static_cast<uint8_t>(clipPrecision);
  f.lfQuality = static_cast<uint8_t>(quality);
  f.lfPitchAndFamily = static_cast<uint8_t>(pitchAndFamily);
  // At most LF_FACESIZE - 1 characters are copied into a zeroed struct, so the name stays ended; a
  // longer one is cut.
  if (face) std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&f);
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* o = new KvWinGdiObject;
  o->kind = OBJ_REGION;
  // The corners may come in either order. They are sorted here, so applyClip gets a width and
  // height of 0 or more.
  o->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  if (KvWinGdiCall* c = record("CreateRectRgn", nullptr, o)) c->rect = o->rect;
  return addObject(o);
}

HGDIOBJ GetStockObject(int which) { return stockObject(which); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  KvWinDc* d = context(dc);
  if (!d || !isObject(object)) return nullptr;
  KvWinGdiCall* c = record("SelectObject", dc, object);
  if (c) c->value = static_cast<int>(object->kind);
  // A region is copied into the clip and not held, so it can be deleted straight away. The value
  // returned is the region's complexity dressed as a handle, not an object to select back or read
  // through.
  if (object->kind == OBJ_REGION) {
    d->st.clip = true;
    d->st.clipRect = object->rect;
    if (c) c->rect = object->rect;
    return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(SIMPLEREGION));
  }
  // Four kinds of object are made here. With regions dealt with above, what is neither pen nor
  // brush is a font.
  HGDIOBJ* slot = object->kind == OBJ_PEN ? &d->st.pen : object->kind == OBJ_BRUSH ? &d->st.brush : &d->st.font;
  HGDIOBJ previous = *slot;
  select(*slot, object);
  if (c) {
    if (object->kind == OBJ_PEN) {
      c->color = object->pen.lopnColor;
      c->width = object->pen.lopnWidth.x;
    } else if (object->kind == OBJ_BRUSH) {
      c->fill = object->brush.lbColor;
    } else {
      noteFont(c, object->font);
    }
  }
  // The caller selects this back when done, which also frees the new object for deletion.
  return previous;
}

int DeleteObject(HGDIOBJ object) {
  // The set is asked before object->selected is read, so a handle already deleted is not read
  // through. Stock objects are not in the set and are refused here.
  if (!object || !gdi().objects.count(object) || object->selected > 0) {
    if (KvWinGdiCall* c = record("DeleteObject", nullptr, object)) c->value = 0;
    return 0;
  }
  if (KvWinGdiCall* c = record("DeleteObject", nullptr, object)) c->value = 1;
  gdi().objects.erase(object);
  delete object;
  return 1;
}

HGDIOBJ GetCurrentObject(HDC dc, uint32_t kind) {
  KvWinDc* d = context(dc);
  if (!d) return nullptr;
  return kind == OBJ_PEN ? d->st.pen : kind == OBJ_BRUSH ? d->st.brush : kind == OBJ_FONT ? d->st.font : nullptr;
}

int GetObjectA(HGDIOBJ object, int size, void* out) {
  if (!isObject(object) || !out) return 0;
  auto copy = [&](const void* from, int n) {
    // The copy is whole or not at all: a buffer smaller than the struct gets nothing and the call
    // returns 0. Otherwise the number of bytes written is returned.
    if (size < n) return 0;
    std::memcpy(out, from, static_cast<size_t>(n));
    return n;
  };
  switch (object->kind) {
    case OBJ_PEN: return copy(&object->pen, sizeof(LOGPEN));
    case OBJ_BRUSH: return copy(&object->brush, sizeof(LOGBRUSH));
    case OBJ_FONT: return copy(&object->font, sizeof(LOGFONTA));
    default: return 0;
  }
}

int SelectClipRgn(HDC dc, HRGN region) {
  KvWinDc* d = context(dc);
  if (!d || (region && (!isObject(region) || region->kind != OBJ_REGION))) return RGN_ERROR;
  KvWinGdiCall* c = record("SelectClipRgn", dc, region);
  // No region means no clip: drawing reaches the whole surface again.
  if (!region) {
    d->st.clip = false;
    return NULLREGION;
  }
  d->st.clip = true;
  // A copy of the rectangle, so later deletion of the region does not affect the clip.
  d->st.clipRect = region->rect;
  if (c) c->rect = region->rect;
  return SIMPLEREGION;
}

// ---------------------------------------------------------------- drawing

int Polyline(HDC dc, const POINT* points, int count) {
  KvWinDc* d = context(dc);
  if (!d || !points || count < 2) return 0;
  if (KvWinGdiCall* c = record("Polyline", dc, d->st.pen)) {
    c->points.assign(points, points + count);
    c->color = penOf(d).lopnColor;
    c->width = penOf(d).lopnWidth.x;
  }
  applyClip(d);
  // Left open and unfilled. The current position is neither used nor moved.
  pathOf(d->cr, points, count, false);
  strokeWithPen(d);
  return 1;
}

int Polygon(HDC dc, const POINT* points, int count) {
  KvWinDc* d = context(dc);
  if (!d || !points || count < 2) return 0;
  const LOGBRUSH& b = brushOf(d);
  const bool fill = b.lbStyle != BS_NULL;
  if (KvWinGdiCall* c = record("Polygon", dc, d->st.brush)) {
    c->points.assign(points, points + count);
    c->color = penOf(d).lopnColor;
    c->width = penOf(d).lopnWidth.x;
    c->fill = b.lbColor;
    c->filled = fill;
  }
  applyClip(d);
  // Filled first so that the outline lies on top. The path is built a second time for the outline
  // because cairo_fill consumes it.
  if (fill) {
    pathOf(d->cr, points, count, true);
    setColour(d->cr, b.lbColor);
    gfx().cairo_fill(d->cr);
  }
  pathOf(d->cr, points, count, true);
  strokeWithPen(d);
  return 1;
}

int MoveToEx(HDC dc, int x, int y, POINT* previous) {
  KvWinDc* d = context(dc);
  if (!d) return 0;
  // The exact position may hold fractions after text, so what is reported is rounded: 12.6 gives
  // 13.
  if (previous) *previous = POINT{static_cast<int32_t>(std::lround(d->st.posX)), static_cast<int32_t>(std::lround(d->st.posY))};
  d->st.posX = x;
  d->st.posY = y;
  if (KvWinGdiCall* c = record("MoveTo", dc)) c->points = {POINT{x, y}};
  return 1;
}

int LineTo(HDC dc, int x, int y) {
  KvWinDc* d = context(dc);
  if (!d) return 0;
  POINT pts[2] = {{static_cast<int32_t>(std::lround(d->st.posX)), static_cast<int32_t>(std::lround(d->st.posY))},
                  {x, y}};
  if (KvWinGdiCall* c = record("LineTo", dc, d->st.pen)) {
    c->points.assign(pts, pts + 2);
    c->color = penOf(d).lopnColor;
    c->width = penOf(d).lopnWidth.x;
  }
  applyClip(d);
  pathOf(d->cr, pts, 2, false);
  strokeWithPen(d);
  // The position moves to the end point even when the null pen drew nothing.
  d->st.posX = x;
  d->st.posY = y;
  return 1;
}

int GetCurrentPositionEx(HDC dc, POINT* position) {
  KvWinDc* d = context(dc);
  if (!d || !position) return 0;
  *position = POINT{static_cast<int32_t>(std::lround(d->st.posX)), static_cast<int32_t>(std::lround(d->st.posY))};
  return 1;
}

int TextOutA(HDC dc, int x, int y, const char* text, int length) {
  KvWinDc* d = context(dc);
  if (!d || (!text && length > 0) || length < 0) return 0;
  const LOGFONTA& lf = fontOf(d);
  const bool updateCp = d->st.align & TA_UPDATECP;
  // With TA_UPDATECP set, x and y are ignored and the text starts at the current position,
  // fractions included.
  const double rx = updateCp ? d->st.posX : x, ry = updateCp ? d->st.posY : y;
  std::string utf8 = utf8Of(text ? text : "", length);
  if (KvWinGdiCall* c = record("TextOut", dc, d->st.font)) {
    c->points = {POINT{static_cast<int32_t>(std::lround(rx)), static_cast<int32_t>(std::lround(ry))}};
    noteFont(c, lf);
    // The journal keeps the caller's bytes, not the UTF-8 form that is drawn.
    c->text.assign(text ? text : "", static_cast<size_t>(length));
    c->color = d->st.textColor;
    c->value = static_cast<int>(d->st.align);
  }
  cairo_t* cr = d->cr;
  // Done before cairo_save on purpose of order: a clip set inside the saved part would be undone
  // by cairo_restore while appliedClip still claimed it was in force.
  applyClip(d);
  Realised f = realise(lf);
  useFont(cr, f);
  const double advance = advanceOf(cr, utf8);
  // The mask 6 keeps the horizontal bits and 24 the vertical ones; TA_UPDATECP lies outside both.
  const uint32_t h = d->st.align & 6, v = d->st.align & 24;
  // The offset from the reference point to the text's left end. An advance of 40 gives -20 when
  // centred, -40 when right-aligned and 0 otherwise.
  const double dx = h == TA_CENTER ? -advance / 2 : h == TA_RIGHT ? -advance : 0;
  // cairo places text by its baseline and y grows downwards. With ascent 12 and descent 4, the
  // baseline lies 12 below the reference point for top alignment, 4 above it for bottom and on it
  // for baseline.
  const double base = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -f.descent : f.ascent;
  // The escapement is in tenths of a degree: 900 is 90 degrees, or pi / 2.
  const double angle = lf.lfEscapement / 10.0 * M_PI / 180.0;
  gfx().cairo_save(cr);
  gfx().cairo_translate(cr, rx, ry);
  // GDI turns text anticlockwise, while a positive cairo angle turns clockwise with y pointing
  // down, hence the minus sign. Since the origin now is the reference point, the offsets below run
  // along the turned text.
  gfx().cairo_rotate(cr, -angle);
  if (d->st.bkMode == OPAQUE) {
    setColour(cr, d->st.bkColor);
    // The background covers the text's full cell and is painted before the glyphs, which would
    // otherwise vanish beneath it.
    gfx().cairo_rectangle(cr, dx, base - f.ascent, advance, f.ascent + f.descent);
    gfx().cairo_fill(cr);
  }
  setColour(cr, d->st.textColor);
  gfx().cairo_move_to(cr, dx, base);
  gfx().cairo_show_text(cr, utf8.c_str());
  // The thickness of underline and strike-out, in whole pixels and at least 1: size 16 gives 1,
  // size 28 gives 2.
  const double rule = std::max(1.0, std::round(f.size / 14));
  if (lf.lfUnderline) {
    gfx().cairo_rectangle(cr, dx, base + std::max(1.0, f.descent / 2), advance, rule);
    gfx().cairo_fill(cr);
  }
  if (lf.lfStrikeOut) {
    gfx().cairo_rectangle(cr, dx, base - f.ascent / 3, advance, rule);
    gfx().cairo_fill(cr);
  }
  gfx().cairo_restore(cr);
  if (updateCp) {
    // The position moves on along the text by its advance (back for right-aligned text).
    const double step = h == TA_CENTER ? 0 : h == TA_RIGHT ? -advance : advance;
    // An advance of 40 at 90 degrees leaves x as it is and takes 40 from y, so the position climbs
    // the page. Centred text leaves it where it was.
    d->st.posX = rx + step * std::cos(angle);
    d->st.posY = ry - step * std::sin(angle);
  }
  return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  KvWinDc* d = context(dc);
  if (!d || !rect || !isObject(brush) || brush->kind != OBJ_BRUSH) return 0;
  if (KvWinGdiCall* c = record("FillRect", dc, brush)) {
    c->rect = *rect;
    c->fill = brush->brush.lbColor;
    c->filled = brush->brush.lbStyle != BS_NULL;
  }
  // A null brush counts as success with nothing to paint; the call is in the journal all the same.
  if (brush->brush.lbStyle == BS_NULL) return 1;
  applyClip(d);
  setColour(d->cr, brush->brush.lbColor);
  // No half-pixel shift here: whole coordinates are pixel edges, so a rectangle from 2 to 5 fills
  // the columns 2, 3 and 4 and leaves out its right and bottom edges.
  gfx().cairo_rectangle(d->cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
  gfx().cairo_fill(d->cr);
  return 1;
}

int SetBkMode(HDC dc, int mode) {
  KvWinDc* d = context(dc);
  // Other modes are refused. Both accepted values are non-zero, so the 0 returned cannot be
  // mistaken for a previous mode.
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int old = d->st.bkMode;
  d->st.bkMode = mode;
  if (KvWinGdiCall* c = record("SetBkMode", dc)) c->value = mode;
  return old;
}

int GetBkMode(HDC dc) {
  KvWinDc* d = context(dc);
  return d ? d->st.bkMode : 0;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  KvWinDc* d = context(dc);
  // No colour built with RGB has bits above the low 24, so this value can be told from a previous
  // colour.
  if (!d) return 0xFFFFFFFFu;
  COLORREF old = d->st.bkColor;
  d->st.bkColor = color;
  if (KvWinGdiCall* c = record("SetBkColor", dc)) c->color = color;
  return old;
}

uint32_t SetTextAlign(HDC dc, uint32_t align) {
  KvWinDc* d = context(dc);
  if (!d) return GDI_ERROR;
  uint32_t old = d->st.align;
  d->st.align = align;
  if (KvWinGdiCall* c = record("SetTextAlign", dc)) c->value = static_cast<int>(align);
  return old;
}

uint32_t GetTextAlign(HDC dc) {
  KvWinDc* d = context(dc);
  return d ? d->st.align : GDI_ERROR;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  KvWinDc* d = context(dc);
  if (!d) return 0xFFFFFFFFu;
  COLORREF old = d->st.textColor;
  d->st.textColor = color;
  if (KvWinGdiCall* c = record("SetTextColor", dc)) c->color = color;
  return old;
}

int GetTextMetricsA(HDC dc, TEXTMETRICA* tm) {
  KvWinDc* d = context(dc);
  if (!d || !tm) return 0;
  const LOGFONTA& lf = fontOf(d);
  Realised f = realise(lf);
  // Needed for the two widths below, which are measured on the context.
  useFont(d->cr, f);
  *tm = TEXTMETRICA{};
  tm->tmAscent = static_cast<int32_t>(std::lround(f.ascent));
  tm->tmDescent = static_cast<int32_t>(std::lround(f.descent));
  // Added from the rounded parts, so that ascent and descent make up the height exactly.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  // What the cell has beyond the em: a cell of 20 with an em of 16 gives 4. It is held at 0 for
  // faces whose cell is smaller than their em.
  tm->tmInternalLeading = std::max(0, tm->tmHeight - static_cast<int32_t>(std::lround(f.size)));
  tm->tmAveCharWidth = static_cast<int32_t>(std::lround(advanceOf(d->cr, "x")));
  tm->tmMaxCharWidth = static_cast<int32_t>(std::lround(advanceOf(d->cr, "W")));
  // A weight of 0 in a font request means no preference, so normal is reported.
  tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = ' ';
  tm->tmLastChar = '~';
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = lf.lfItalic;
  tm->tmUnderlined = lf.lfUnderline;
  tm->tmStruckOut = lf.lfStrikeOut;
  // As GDI reports it: the family in the high bits, bit 0 set for a variable pitch.
  const bool fixed = (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH;
  tm->tmPitchAndFamily = static_cast<uint8_t>((lf.lfPitchAndFamily & 0xF0) | (fixed ? 0 : 1));
  // DEFAULT_CHARSET is a request and not a real character set, so a definite one is reported in
  // its place.
  tm->tmCharSet = lf.lfCharSet == DEFAULT_CHARSET ? static_cast<uint8_t>(ANSI_CHARSET) : lf.lfCharSet;
  if (KvWinGdiCall* c = record("GetTextMetrics", dc, d->st.font)) noteFont(c, lf);
  return 1;
}

int GetTextFaceA(HDC dc, int size, char* face) {
  KvWinDc* d = context(dc);
  if (!d || !face || size <= 0) return 0;
  std::strncpy(face, fontOf(d).lfFaceName, static_cast<size_t>(size - 1));
  // strncpy writes no final zero when the name is cut, so it is added here. The length returned
  // leaves it out, and a size of 1 yields the empty text.
  face[size - 1] = 0;
  return static_cast<int>(std::strlen(face));
}

int GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size) {
  KvWinDc* d = context(dc);
  if (!d || !size || length < 0 || (!text && length > 0)) return 0;
  Realised f = realise(fontOf(d));
  useFont(d->cr, f);
  // Goes through the same conversion and font set-up as TextOutA, so the measured width matches
  // the advance used in drawing. Escapement plays no part: the size is that of the unturned text.
  size->cx = static_cast<int32_t>(std::lround(advanceOf(d->cr, utf8Of(text ? text : "", length))));
  size->cy = static_cast<int32_t>(std::lround(f.ascent + f.descent));
  return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  KvWinDc* d = context(dc);
  // PDF and SVG contexts hold drawing commands, not pixels that could be read back.
  if (!d || gfx().cairo_surface_get_type(d->surface) != CAIRO_SURFACE_TYPE_IMAGE) return 0xFFFFFFFFu;
  // cairo may still hold drawing back; the flush completes it before the memory is read directly.
  gfx().cairo_surface_flush(d->surface);
  const int w = gfx().cairo_image_surface_get_width(d->surface), h = gfx().cairo_image_surface_get_height(d->surface);
  if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFFu;
  const unsigned char* data = gfx().cairo_image_surface_get_data(d->surface);
  uint32_t px;
  // Rows lie stride bytes apart, which may be more than width times 4, so the row offset cannot be
  // worked out from the width.
  std::memcpy(&px, data + static_cast<size_t>(y) * gfx().cairo_image_surface_get_stride(d->surface) + static_cast<size_t>(x) * 4, 4);
  // cairo's pixel has red in bits 16 to 23 and blue lowest, while a COLORREF has red lowest:
  // 0x112233 in the surface comes back as 0x332211.
  return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// ---------------------------------------------------------------- CDC

CDC* CDC::FromHandle(HDC dc) { return context(dc) ? &dc->cdc : nullptr; }
CWnd* CDC::GetWindow() const { return WindowFromDC(m_hDC); }
int CDC::SaveDC() { return ::SaveDC(m_hDC); }
int CDC::RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
HGDIOBJ CDC::SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
HGDIOBJ CDC::GetCurrentObject(uint32_t kind) const { return ::GetCurrentObject(m_hDC, kind); }
int CDC::SelectClipRgn(HRGN region) { return ::SelectClipRgn(m_hDC, region); }
int CDC::Polyline(const POINT* points, int count) { return ::Polyline(m_hDC, points, count); }
int CDC::Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
POINT CDC::MoveTo(int x, int y) {
  // This is what the caller gets when the context is no longer alive, as MoveToEx then leaves it
  // unwritten.
  POINT old{0, 0};
  ::MoveToEx(m_hDC, x, y, &old);
  return old;
}
int CDC::LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
POINT CDC::GetCurrentPosition() const {
  POINT p{0, 0};
  ::GetCurrentPositionEx(m_hDC, &p);
  return p;
}
int CDC::TextOut(int x, int y, const char* text, int length) { return ::TextOutA(m_hDC, x, y, text, length); }
int CDC::SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
int CDC::GetBkMode() const { return ::GetBkMode(m_hDC); }
COLORREF CDC::SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
uint32_t CDC::SetTextAlign(uint32_t align) { return ::SetTextAlign(m_hDC, align); }
uint32_t CDC::GetTextAlign() const { return ::GetTextAlign(m_hDC); }
COLORREF CDC::SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
  // Turns edges into a width and height for the overload below; a null rectangle does nothing.
  if (rect) FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}
void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
  KvWinDc* d = context(m_hDC);
  if (!d) return;
  if (KvWinGdiCall* c = record("FillSolidRect", m_hDC)) {
    c->rect = RECT{x, y, x + cx, y + cy};
    c->fill = color;
    c->filled = true;
  }
  // Paints with the given colour directly, so the selected brush and the background colour stay as
  // they are.
  applyClip(d);
  setColour(d->cr, color);
  gfx().cairo_rectangle(d->cr, x, y, cx, cy);
  gfx().cairo_fill(d->cr);
}
int CDC::GetTextMetrics(TEXTMETRICA* metrics) const { return ::GetTextMetricsA(m_hDC, metrics); }
COLORREF CDC::GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

// ---------------------------------------------------------------- journal

void kvwinGdiJournalOn(bool on) { gdi().journalOn = on; }
bool kvwinGdiJournalIsOn() { return gdi().journalOn; }
// A reference to the live list: further recorded calls change it, and references to single entries
// may then go stale.
const std::vector<KvWinGdiCall>& kvwinGdiJournal() { return gdi().journal; }
void kvwinGdiJournalClear() { gdi().journal.clear(); }
// Counts objects created and not yet deleted. Stock objects are not among them.
int kvwinGdiObjectCount() { return static_cast<int>(gdi().objects.size()); }
int kvwinGdiContextCount() { return static_cast<int>(gdi().contexts.size()); }

// ---------------------------------------------------------------- pictures

HDC kvwinCreatePictureDC(const char* path, int width, int height) {
  if (!path || width <= 0 || height <= 0) return nullptr;
  // The format follows from what comes after the last dot, in either letter case: "plan.v2.PDF"
  // makes a PDF. A path with no dot or another ending gives null.
  const char* dot = std::strrchr(path, '.');
  Picture kind = !dot                         ? Picture::none
                 : strcasecmp(dot, ".png") == 0 ? Picture::png
                 : strcasecmp(dot, ".pdf") == 0 ? Picture::pdf
                 : strcasecmp(dot, ".svg") == 0 ? Picture::svg
                                                : Picture::none;
  if (kind == Picture::none || !graphicsLoaded()) return nullptr;
  // A PNG is drawn in memory and its size is in pixels. For a PDF cairo takes the same numbers as
  // points, 72 to the inch.
  cairo_surface_t* s = kind == Picture::png ? gfx().cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
                       : kind == Picture::pdf ? gfx().cairo_pdf_surface_create(path, width, height)
                                              : gfx().cairo_svg_surface_create(path, width, height);
  // This also catches a PDF or SVG file that could not be created, since those surfaces take the
  // path here. A PNG's path is first tried when the context is closed.
  if (gfx().cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    gfx().cairo_surface_destroy(s);
    return nullptr;
  }
  HDC dc = makeContext(nullptr, s, kind, path);
  // White paper.
  gfx().cairo_set_source_rgb(dc->cr, 1, 1, 1);
  // Painted straight through cairo, so the white ground does not appear in the journal as a fill.
  gfx().cairo_paint(dc->cr);
  record("CreatePictureDC", dc);
  return dc;
}

int kvwinClosePictureDC(HDC dc, std::string* why) {
  KvWinDc* d = context(dc);
  if (!d || d->picture == Picture::none) {
    if (why) *why = "not a picture context";
    return 0;
  }
  record("ClosePictureDC", dc);
  // endContext gives back the context's reference and deletes d. This extra one keeps the surface
  // for writing, and kind and path are copied for the same reason.
  cairo_surface_t* s = gfx().cairo_surface_reference(d->surface);
  const Picture kind = d->picture;
  const std::string path = d->path;
  endContext(d);
  cairo_status_t status = kind == Picture::png ? gfx().cairo_surface_write_to_png(s, path.c_str()) : CAIRO_STATUS_SUCCESS;
  // For PDF and SVG this writes the rest of the file, so errors can show up as late as here. The
  // status is therefore read afterwards, unless the PNG has already failed, whose error is then
  // kept.
  gfx().cairo_surface_finish(s);
  if (status == CAIRO_STATUS_SUCCESS) status = gfx().cairo_surface_status(s);
  gfx().cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (why) *why = gfx().cairo_status_to_string(status);
    return 0;
  }
  return 1;
}
