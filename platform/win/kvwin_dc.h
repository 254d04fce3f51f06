// Device contexts of Windows (GDI) and their MFC face CDC, drawn for real: every window has a
// pixel surface of its client area, and what a device context draws there can be read back
// pixel by pixel or written as a PNG picture. A picture context draws onto a picture file
// instead (PNG, PDF or SVG), written when the context is closed.
//
// Drawing follows GDI's rules where a result depends on them: device coordinates are pixels
// with y growing downwards; a pen of width 0 or 1 draws one pixel wide and Polyline leaves out
// the last pixel of the last segment; Polygon fills its inside (alternate rule) with the
// selected brush and outlines it with the selected pen; text is placed by the text alignment
// (baseline, top or bottom; left, centre or right), TA_UPDATECP takes the current position and
// moves it on by the text's advance; a positive font height is the cell height (ascent and
// descent), a negative one the character height; escapement turns text counter-clockwise in
// tenths of a degree. Edges are not smoothed (no antialiasing), so pixels are exact.
//
// Fonts are found by face name through fontconfig; a face that is not installed is stood for by
// a DejaVu face (Serif for roman families, Sans Mono for fixed pitch, Sans otherwise). Text is
// UTF-8 (the system code page); a byte that starts no UTF-8 character stands for the Latin-1
// character of its value.
//
// The journal: while it is on, every call on a device context and every GDI object made or
// deleted is recorded (device points, colours, the font's face, height, escapement, weight,
// italic flag and character set, the text), so that tests can read what was drawn. It is off
// unless switched on.
//
// Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/kvwin_gdi.h"

class CWnd;
class CDC;
typedef CWnd* HWND;
struct KvWinDc;
typedef KvWinDc* HDC;
struct KvWinGdiObject;
typedef KvWinGdiObject* HGDIOBJ;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HRGN;

// Background modes, text alignments, object kinds, stock objects, region answers.
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : uint32_t {
  TA_NOUPDATECP = 0, TA_UPDATECP = 1, TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8,
  TA_BASELINE = 24,
};
enum : uint32_t { GDI_ERROR = 0xFFFFFFFFu };
enum : uint32_t { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 6, OBJ_REGION = 8 };
enum : int {
  WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7, NULL_PEN = 8, SYSTEM_FONT = 13,
};
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2 };

extern "C" {
// Window contexts: a new context on the window's client area (its pixel surface), released
// with ReleaseDC. The desktop window stands for the screen (1920 x 1080).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HWND GetDesktopWindow(void);
HWND WindowFromDC(HDC dc);
// The client rectangle: left and top 0, right and bottom the client area's size.
int GetClientRect(HWND window, RECT* rect);

// The context's state (selected objects, colours, modes, clip region, current position):
// SaveDC answers the new state's number (0 on failure); RestoreDC takes back the state of that
// number, or with a negative number that many states back, dropping the later ones.
int SaveDC(HDC dc);
int RestoreDC(HDC dc, int saved);

// GDI objects. Stock objects are never deleted. SelectObject answers the object of that kind
// selected before (a region is copied into the clip: SIMPLEREGION), null for an object that is
// not there; DeleteObject refuses (0) objects selected into a context, stock objects and
// handles that are not objects. A font's width (lfWidth) above 0 is the average width of its
// characters (the advance of an "x"): its glyphs narrowed or widened to it, their height kept.
HPEN CreatePen(uint32_t style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, uint32_t italic,
                  uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face);
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HGDIOBJ GetStockObject(int which);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
int DeleteObject(HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC dc, uint32_t kind);
// The description of a pen (LOGPEN), brush (LOGBRUSH) or font (LOGFONTA): the bytes written,
// 0 when size is too small or the handle is no such object.
int GetObjectA(HGDIOBJ object, int size, void* out);
// Clip region: a copy of the region's rectangle (null: no clip). SIMPLEREGION, NULLREGION
// (null region) or RGN_ERROR.
int SelectClipRgn(HDC dc, HRGN region);

// Drawing. Non-zero on success.
int Polyline(HDC dc, const POINT* points, int count);
int Polygon(HDC dc, const POINT* points, int count);
int MoveToEx(HDC dc, int x, int y, POINT* previous);
int LineTo(HDC dc, int x, int y);
int GetCurrentPositionEx(HDC dc, POINT* position);
int TextOutA(HDC dc, int x, int y, const char* text, int length);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The previous mode, alignment or colour; 0 (GDI_ERROR for the alignment) on failure.
int SetBkMode(HDC dc, int mode);
int GetBkMode(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
uint32_t SetTextAlign(HDC dc, uint32_t align);
uint32_t GetTextAlign(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
// The selected font's measures, its face name, and the size a text would take.
int GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
int GetTextFaceA(HDC dc, int size, char* face);
int GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size);
// The colour of a pixel of the context's surface; 0xFFFFFFFF outside it.
COLORREF GetPixel(HDC dc, int x, int y);
}

// MFC's device context: the face dialogs and controls draw through. A window's context is
// made by CWnd::GetDC and given back with CWnd::ReleaseDC; CDC::FromHandle answers the object
// of a handle.
class CDC {
 public:
  CDC() = default;
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;
  static CDC* FromHandle(HDC dc);
  HDC GetSafeHdc() const { return m_hDC; }
  // The window the context draws in (null for a picture context).
  CWnd* GetWindow() const;

  int SaveDC();
  int RestoreDC(int saved);
  HGDIOBJ SelectObject(HGDIOBJ object);
  HGDIOBJ GetCurrentObject(uint32_t kind) const;
  int SelectClipRgn(HRGN region);
  int Polyline(const POINT* points, int count);
  int Polygon(const POINT* points, int count);
  POINT MoveTo(int x, int y);
  int LineTo(int x, int y);
  POINT GetCurrentPosition() const;
  int TextOut(int x, int y, const char* text, int length);
  int TextOut(int x, int y, const std::string& text) { return TextOut(x, y, text.data(), static_cast<int>(text.size())); }
  int SetBkMode(int mode);
  int GetBkMode() const;
  COLORREF SetBkColor(COLORREF color);
  uint32_t SetTextAlign(uint32_t align);
  uint32_t GetTextAlign() const;
  COLORREF SetTextColor(COLORREF color);
  // Fills the rectangle with the colour (the pixels from left and top up to, not including,
  // right and bottom).
  void FillSolidRect(const RECT* rect, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  int GetTextMetrics(TEXTMETRICA* metrics) const;
  COLORREF GetPixel(int x, int y) const;

  HDC m_hDC = nullptr;
};

// One call on a device context, or one GDI object made or deleted, as the journal keeps it.
struct KvWinGdiCall {
  std::string op;  // the function's name: "Polyline", "CreateFontIndirect", "SelectObject", ...
  HDC dc = nullptr;
  HGDIOBJ object = nullptr;  // the object made, selected, deleted or drawn with
  std::vector<POINT> points;  // device points drawn, or the position of a text or a move
  COLORREF color = 0;         // the pen's colour for lines, the text colour for text, the colour made
  COLORREF fill = 0;          // the brush's colour for fills
  bool filled = false;        // a fill was drawn (Polygon with a brush, FillRect, FillSolidRect)
  int width = 0;              // the pen's width
  // The font: made, selected, or the one a text was drawn with.
  std::string face;
  int height = 0, escapement = 0, weight = 0, italic = 0, charset = 0;
  std::string text;
  RECT rect{0, 0, 0, 0};  // a clip, fill or region rectangle
  int value = 0;          // a mode, alignment or saved-state number; the call's answer
};
void kvwinGdiJournalOn(bool on);
bool kvwinGdiJournalIsOn();
const std::vector<KvWinGdiCall>& kvwinGdiJournal();
void kvwinGdiJournalClear();
// GDI objects made and not deleted yet (stock objects do not count).
int kvwinGdiObjectCount();
// Device contexts made and not released yet.
int kvwinGdiContextCount();

// A window's pixel surface as a PNG file; 0 when it cannot be written (or the window has no
// client area).
int kvwinSaveWindowPicture(HWND window, const char* path);

// Picture contexts: a context of width x height pixels on white paper that draws into a
// picture file, PNG, PDF or SVG by the file's extension (case-insensitive; a PDF or SVG page
// is width x height points). Null for another extension or a size that is not positive.
// Closing writes the picture and releases the context: 1, or 0 when the file could not be
// written (why says why).
HDC kvwinCreatePictureDC(const char* path, int width, int height);
int kvwinClosePictureDC(HDC dc, std::string* why = nullptr);
