// Prompts: what the module asks the user for on the command line, as the host's own prompts ask
// it: the per-drawing input state, keyword lists and yes/no questions, integers, reals, texts and
// points (with drag previews), distances and angles, and single entities picked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

// The input layer's state per drawing: the options word and keyword list that mvl_initget
// leaves for the next typed input, the two points of the last distance/angle input, and
// whether the screen was redrawn since a drag preview was drawn (mvl_viewstat).

// One keyword pair: the local keyword, a blank, the global keyword after "_".
struct KwEntry {
  std::string text;
};

struct MvlInputDocState {
  int32_t options = 0;
  std::vector<KwEntry> keywords;
  double distBase[3] = {-1, -1, -1};
  double distSecond[3] = {-1, -1, -1};
};

// The active document's state, or null (no document, or the unit did not start).
MvlInputDocState* mvl_input_state();
// Options 0 and no keywords: what every typed input leaves behind.
void mvl_input_state_reset();

// What a drag preview or an input remembers of the view, to tell whether its temporary graphics
// are still on the screen. A fresh record has CVPORT -1 ("none") and zero elsewhere.
struct MvlViewState {
  double viewctr[3] = {0, 0, 0};
  double vsmin[3] = {0, 0, 0};
  double vsmax[3] = {0, 0, 0};
  int16_t gridmode = 0;
  double viewsize = 0;
  int16_t cvport = -1;
  double screensize[3] = {0, 0, 0};
  int16_t aperture = 0;
  double apertureSize = 0;  // drawing units
  int16_t snapstyl = 0;
  double snapang = 0;
  double snapbase[3] = {0, 0, 0};
  double gridunit[3] = {0, 0, 0};
  double snapunit[3] = {0, 0, 0};
};

// The paper-space viewport factor of the utility module (1.0 without it).
double mvl_paper_viewport_factor();

// The active document's redraw flag: taken (answered and reset; 0 without a document) or set.
int mvl_viewstat_take_redraw();
void mvl_viewstat_set_redraw();

extern "C" {
// 1 when the temporary graphics of the current view must be taken as erased (a redraw happened
// or the view changed since the record was last asked), else 0; updates the record.
int16_t mvl_viewstat(MvlViewState* state);
// The two points of the last distance/angle input of the active document; 1, 0 without one.
int mvl_getdistangle_pts(double* base, double* second);
// The text typed on the host's command line: 1 with *text a new copy (released with mvl_free);
// 0 with *status -1 when the command-line window was not found (it is looked for once while
// the module is loaded) or -2 when it holds no text.
int mvl_GetStringFromCmdLine(char** text, int16_t* status);
}

// Keyword lists of the typed inputs, the shared keyword buffer, yes/no questions and the two
// texts of an OSMODE value (readable mode names, the host's keyword list).

// Size of the keyword buffer (511 characters and the terminator).
constexpr int kMvlKeywordBufferSize = 512;

// Parses a keyword string into list: pairs separated by "/", one pair, or blank-separated words
// where each local keyword is followed by its global one ("_..."). 1 done; 0 on an error (its
// message printed, the whole list emptied).
int mvl_kw_parse(const char* text, std::vector<KwEntry>& list);
// Copies text into the keyword buffer (cut to 511 bytes, never inside a UTF-8 character).
void mvl_set_mvl_keyword(const char* text);
// Copies text into out of size bytes, cut like the keyword buffer's text.
void mvl_copy_cut(char* out, const char* text, size_t size);

extern "C" {
// The options word and keywords of the next typed input of the active document: 1, or 0 on a
// keyword error or without a document.
int mvl_initget(int options, const char* keywords);
// More keywords for the next input; the options word stays.
int mvl_addKeyword(const char* keywords);
// The keyword pair or the free text of the last typed input.
const char* mvl_get_mvl_keyword(void);
// The readable names of the modes of osmode (and the extra modes: 1 arc radial, 2 arc tangent,
// 4 symmetry), joined by ","; or "osmode[,extras]" when the configuration asks for numbers.
// out holds 17 names of 9 bytes and their separators (170 bytes). 1, 0 on a bad value or an
// unreadable catalogue.
int16_t mvl_ofstr(int osmode, char* out, int extras);
// The host's keyword list of the modes of osmode ("_PAR,_MID,_END"; out of at least 70 bytes).
int mvl_osnapstring(int osmode, char* out);
// 1 yes, -1 no, -5002 cancelled, 0 anything else.
int mvl_yesno(const char* prompt, int defaultYes);
}

// Typed input over the sibling input toolkit: integers, reals, texts and points asked for with
// the options word and keyword list that mvl_initget left for the next input (above),
// defaults, object-snap overrides and drag previews, answering the host's result codes (5003
// integer, 5001 real, 5005 text, 5009 point, -5005 keyword, 5000 no input, -5002 cancelled, 0
// failure).

// A drag function of a point input: (point in the user system, read and written;
// transformation; selection set; state code; data). State codes, in the order of one input:
enum : int {
  kMvlDragStart = -6000,      // once before the input
  kMvlDragFirst = -6001,      // first transform after a begin
  kMvlDragFurther = -6002,    // every further transform
  kMvlDragEnd = -6003,        // a drag ends after at least one transform
  kMvlDragNewBegin = -6005,   // a further drag begins in the same input
  kMvlDragText = -6006,       // text or keyword entered
  kMvlDragNoInput = -6007,
  kMvlDragAccepted = -6008,   // the point was accepted
  kMvlDragCancelled = -6009,
  kMvlDragLast = -6010,       // always last
  kMvlDragFinalPoint = -6011,  // the accepted point, to the snap drag function only
};
typedef int (*MvlDragFunction)(double* point, double transformation[4][4], const int64_t* ss, int state,
                               void* data);

// The point-input descriptor. A fresh descriptor is the template callers copy: size 144,
// snapModes 32768, snapOverride -1, zero elsewhere.
struct MvlGetPointDesc {
  int32_t size = 144;                    // not read
  int32_t reserved = 0;                  // not read
  double resultPoint[3] = {0, 0, 0};     // out: the point, in the current user system
  const char* prompt = nullptr;          // null counts as ""
  double** lastPointRef = nullptr;       // in: with both levels set, the answer to Enter; out: the result
  double defaultPoint[3] = {0, 0, 0};    // the answer to Enter without lastPointRef
  int32_t snapModes = 32768;             // -32768 to 32768, else the input fails
  int16_t snapOverride = -1;
  const char* dragMode = nullptr;        // "rubber", "corner" or empty (null counts as "")
  kds_name dragSet = {0, 0};
  resbuf* dragArgs = nullptr;            // "rubber" and "corner": the base point first
  const char* keywordDefault = nullptr;  // the default keyword, or the default text
  int8_t hideKeywordDefault = 0;         // 1: the default keyword is not shown
  int32_t cursor = 0;                    // the drag control's cursor kind
  MvlDragFunction dragFunction = nullptr;
  void* dragData = nullptr;
  const char* snapDragMode = nullptr;
  resbuf* snapDragArgs = nullptr;
  MvlDragFunction snapDragFunction = nullptr;  // may move the point before dragFunction sees it
  void* snapDragData = nullptr;
  void* snapSettings = nullptr;          // kvnv_snapwizardex_par
  int16_t dragLock = 0;
  int16_t forceNoSnap = 0;
  resbuf* sysvarList = nullptr;
  int16_t noLayoutSwitch = 0;            // 1: the layout tabs are hidden during the input
  int32_t end = 0;                       // not read
};

extern "C" {
// lastRef: when it and *lastRef are set, **lastRef is the default (instead of defaultValue);
// after an answer *lastRef points at out. keywordDefault: the default keyword, "" for no
// default value at all, or (with option 128) a default text. hideKeywordDefault: the default
// keyword is not shown.
int16_t mvl_getint(int* out, const char* prompt, int** lastRef, int defaultValue, const char* keywordDefault,
                   int hideKeywordDefault);
int16_t mvl_getreal(double* out, const char* prompt, double** lastRef, double defaultValue,
                    const char* keywordDefault, int hideKeywordDefault);
// out: at least 512 bytes; at most 511 bytes of the answer and the terminator are written. With
// keywords only a keyword is asked for (default: defaultText or *lastRef, which must be one,
// else the first keyword). The fifth argument is not read.
int16_t mvl_getstring(char* out, const char* prompt, char** lastRef, const char* defaultText, int unused,
                      int allowSpaces, int hideKeywordDefault);
// Asks for a point as the descriptor says.
int16_t mvl_getpoint(MvlGetPointDesc* desc);
}

// Distances and angles asked for as the host's own prompts ask them, over the product's point
// input: a typed value, or a base point and a second point with a rubber band (or any drag
// preview) between them. The points of the last completed input are kept per document
// (mvl_getdistangle_pts).

// Kinds of MvlDistAngleDesc.
enum : int16_t {
  MVL_DA_DISTANCE = 0,
  MVL_DA_ANGLE = 1,        // measured from ANGBASE
  MVL_DA_ORIENTATION = 2,  // the line's angle without ANGBASE
};

// The drag of one stage, copied into that stage's point input.
struct MvlDistAngleDrag {
  const char* dragMode = nullptr;
  kds_name dragSet = {0, 0};
  resbuf* dragArgs = nullptr;
  int32_t cursor = 0;
  MvlDragFunction dragFunction = nullptr;
  void* dragData = nullptr;
  const char* snapDragMode = nullptr;
  resbuf* snapDragArgs = nullptr;
  MvlDragFunction snapDragFunction = nullptr;
  void* snapDragData = nullptr;
};

// The request of mvl_getdistangle. A fresh record is the template callers copy: snapModes
// 32768, snapOverride -1, withinTwoPi 1, zero elsewhere.
struct MvlDistAngleDesc {
  double* result = nullptr;             // out: the distance, or the angle in radians
  int16_t kind = MVL_DA_DISTANCE;
  const double* basePoint = nullptr;    // null: the base point is asked first
  const char* prompt = nullptr;         // first stage, and the second when basePoint is given
  int32_t snapModes = 32768;
  int16_t snapOverride = -1;
  const char* keywords = nullptr;       // for mvl_initget
  int16_t options = 0;                  // 1 no empty, 2 no zero, 4 no negative, 128 any text
  const char* keywordDefault = nullptr;
  int8_t hideKeywordDefault = 0;
  void* snapSettings = nullptr;         // kvnv_snapwizardex_par
  int16_t withinTwoPi = 1;              // typed angles normalised into 0..2 pi
  resbuf* sysvarList = nullptr;
  MvlDistAngleDrag first;
  int16_t firstDragLock = 0;
  MvlDistAngleDrag second;              // null dragMode: "rubber"; null dragArgs: the base point
  int16_t secondDragLock = 0;
  int16_t negativeTyped = 0;            // out: a typed angle started with "-"
  int16_t secondPicked = 0;             // out: the value came from a picked second point
};

extern "C" {
// 1 value set, 5000 empty input, 5005 free text and -5005 a keyword (in the keyword buffer),
// -5002 cancelled, 0 failure.
int16_t mvl_getdistangle(MvlDistAngleDesc* desc);
}

// Single entities picked with one configurable routine: acceptable types and layers (also of
// the block reference that contains a nested pick), a pick inside a block, entities on locked
// layers, polyline segments instead of whole polylines, required extended data, and the form
// of the result. It can also pick without asking at a given point and walk through the
// entities that lie on top of each other there, hiding each refused one for the time of the
// call.

// The request of mvl_sel. A fresh record is the template: size 248, mode 'x', XLINE 1, VER "*",
// the identity matrix, zero elsewhere. Text arrays end with a null entry.
struct MvlSelRequest {
  int32_t size = 248;
  const char* prompt = nullptr;       // null: built from obj1
  const char* const* obj1 = nullptr;  // acceptable entity types
  const char* const* lay1 = nullptr;  // acceptable layers; a first entry "-..." excludes them
  const char* const* obj2 = nullptr;  // types of the containing reference ("NOCUSTOM" first: none)
  const char* const* lay2 = nullptr;  // layers of the containing reference
  char mode = 'x';                    // 'e' top level, 'n' nested, 'x' entity list in the world
  int16_t xline = 1;                  // mode 'x': rays and construction lines cut
  int16_t bneed = 0;                  // 1: the pick must lie inside a block reference
  int16_t empty = 0;                  // 1, 2, 3: an empty answer is allowed
  int16_t nentselp = 0;               // 1: pick at point without asking
  int16_t ssget = 0;                  // 1: a refused pick hides the entity and picks again there
  int16_t pline = 0;                  // 1: plain lines and arcs are refused
  int16_t ll = 0;                     // entities on locked layers: 0, 1 or 2
  const char* istr = nullptr;         // keywords offered during the pick
  kds_name schachtel = {0, 0};        // the owner the pick must belong to
  kds_name ename = {0, 0};            // with nentselp: the entity to find
  const char* appl = nullptr;         // required extended data "MAVREN_" appl "_" ver
  const char* ver = "*";
  double point[3] = {0, 0, 0};        // in: where nentselp picks; out: the pick point (user system)
  char* inputText = nullptr;          // out: the keyword entered (mvl_free)
  kds_name picked = {0, 0};           // out
  resbuf* entityList = nullptr;       // out, mode 'x' (the caller's)
  double matrix[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};  // out: nesting
  resbuf* containers = nullptr;       // out: containing references, innermost first (the caller's)
};

// The request of mvl_sel_KvGeEntity: acceptable kinds among "POINT", "ARC", "CIRCLE",
// "ELLIPSE", "XLINE", "LINE", "RAY", "SPLINE" (null-terminated).
struct MvlSelGeRequest {
  const char* prompt = nullptr;
  const char* const* kinds = nullptr;
  resbuf* result = nullptr;  // out: (0 . "LINE") (10) (11), RAY or XLINE (10 point) (11 direction)
  double point[3] = {0, 0, 0};
};

extern "C" {
// 1 picked and accepted; 5000 empty answer or nothing found where allowed; 5002 (empty 3) an
// empty pick with its point; -5005 keyword (inputText); -5002 cancelled; -5003 (picks at a
// point) nothing accepted while a refusal was for a locked layer; 0 error.
int mvl_sel(MvlSelRequest* request);
// 1 when mode 'x' hands back a nested pick's list of the kind (its group 0) in world
// coordinates, 0 for the kinds it leaves in the coordinates of their block.
int mvl_sel_carries_kind(const char* type);
// A picked line, ray or construction line in the current user system: 1, 5000 empty answer,
// -5002 cancelled, 0 error.
int mvl_sel_KvGeEntity(MvlSelGeRequest* request);
}
