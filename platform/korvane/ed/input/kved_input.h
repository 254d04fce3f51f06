// The host's user input, selection sets, coordinate systems and temporary graphics.
//
// Everything runs headless: every input function takes its answer from the input queue of the
// current document (the state follows the working database). Answers come first from the
// pending arguments of a running command (pushed by the command machinery with
// kvedInputPushArgs), then from answers queued by a test or a script (kvedInputQueue*), and, with
// both empty, from the terminal when standard input is one (a line of typed text); otherwise the
// input is cancelled (RTCAN). Prompts are printed through kvhostWrite; vectors drawn, highlighted
// entities and the like are recorded (kvedGraphicsLog) so that tests can read them.
//
// Typed answers (queued text, terminal lines, strings among command arguments) are read as the
// host's command line reads them: "" is Enter, "^C" cancels, "x,y[,z]" is a point,
// "@dx,dy[,dz]" a point relative to the last point, "dist<angle" (degrees) a polar point
// (relative with "@"), numbers are numbers, and texts that match the keyword list are keywords
// ("_name" matches a global keyword).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

extern "C" {

// ---------------------------------------------------------------------------------------------
// Input queue
// ---------------------------------------------------------------------------------------------

// Pushes the arguments of a command in front of the pending answers, in their order (so a nested
// command's arguments are used before what remains of the outer one's). They are a script's
// input (coordinates given as text go through the running object snaps under OSNAPCOORD 2).
// Each element is one answer: RTSTR is typed text ("" Enter, "\\" a pause: the answer is then taken from the queued
// answers or the terminal), RTNONE and RTNIL are Enter, reals, shorts, longs, angles and points
// are values (points in the current user system), an RTENAME is a pick of that entity, an RTPICKS
// a selection set (for the object selection of kvedSSGet), and a list (RTLB ename point RTLE)
// is a pick of the entity at that point. RTNORM, or RTERROR for a malformed list.
int kvedInputPushArgs(const resbuf* args);
// Takes the next pending command argument as a new element that the caller releases with
// kvutRelRb: texts as RTSTR (a pause as "\\", Enter as "", a cancel as "^C"), numbers as RTREAL
// or RTLONG, points as RT3DPOINT, picks as RTENAME or (RTLB ename point RTLE), sets as RTPICKS.
// RTNORM, or RTNONE when none is pending (*out null).
int kvedInputNextPending(resbuf** out);
// Number of pending command arguments; and dropping them all (a cancelled command).
int kvedInputPendingCount(void);
void kvedInputClearPending(void);

// Answers queued by a test or a script, appended after those already queued: they stand for
// what the user types (coordinates typed as text keep their place under OSNAPCOORD 2). A chain
// takes the same element forms as kvedInputPushArgs ("\\" is plain text here).
int kvedInputQueue(const resbuf* answers);
// Typed text: every line (split at "\n", a final "\r" dropped) is one answer.
int kvedInputQueueText(const char* lines);
int kvedInputQueuePoint(const double* pt);  // a point in the current user system
int kvedInputQueueReal(double value);
int kvedInputQueueInt(int value);
int kvedInputQueueString(const char* text);                    // one typed answer, kept whole
int kvedInputQueuePick(const int64_t* ent, const double* pt);  // pick of an entity; pt may be null
int kvedInputQueueEnter(void);
int kvedInputQueueCancel(void);
// A cursor sample: the cursor moves to the point (user system) and answers nothing. Input
// functions pass it over (a point input with a base point draws its rubber band to it); drags
// and dynamic selection of input toolkits follow it.
int kvedInputQueueMove(const double* pt);
// The wait for a key press: takes one answer (a pending command argument first, then a queued
// one; cursor samples are passed over) and answers RTNORM; answers RTNONE at once when none waits, so that a batch run never
// blocks (the terminal is not read).
int kvedWaitKey(void);
// Number of queued answers; dropping them all.
int kvedInputQueuedCount(void);
void kvedInputClearQueue(void);
// What an empty queue reads: 1 standard input when it is a terminal (default), 2 standard input
// whatever it is (a run that reads its commands from there: the next line of a piped input),
// 0 nothing (tests). Returns the previous setting.
int kvedInputSetTerminal(int mode);
// Whether a prompt with nothing pending or queued has someone to answer it: the terminal, or the
// next line of a piped input (else it answers cancel). 1 or 0.
int kvedInputCanAsk(void);
// Forgets the state kept for a database (its queue, last point, view, selection sets, recorded
// graphics); the document machinery calls it when a drawing is closed.
void kvedInputForgetDatabase(const void* database);

// ---------------------------------------------------------------------------------------------
// Input functions
// ---------------------------------------------------------------------------------------------

// Options and keywords for the next input function only. Bits: 1 no empty answer, 2 no zero,
// 4 no negative, 8 no limits check, 16 3D distance, 32 dashed rubber band, 64 ignore Z for
// distances, 128 arbitrary text allowed (comes back as RTKWORD, read with kvedGetInput).
// Keywords: "Local1 Local2 _Global1 Global2" (capitals mark the short form; "LTYPE,LT" names
// it explicitly); without the "_" part the global names are the local ones. RTNORM, or RTERROR
// for a malformed list (a global part whose count differs from the local one).
int kvedInitGet(int options, const char* keywords);
// Points are in the current user system; a base point (may be null) is in it too.
// Results: RTNORM, RTNONE (Enter), RTKWORD (keyword or arbitrary text, see kvedGetInput),
// RTCAN, RTERROR.
int kvedGetPoint(const double* base, const char* prompt, double* result);
int kvedGetCorner(const double* base, const char* prompt, double* result);
// Distance: a number, or a second point from the base (asked first when base is null).
int kvedGetDist(const double* base, const char* prompt, double* result);
// Angle in radians: typed degrees or the direction base -> point. GetAngle measures from ANGBASE
// in the ANGDIR sense, GetOrient from east counterclockwise whatever ANGBASE says.
int kvedGetAngle(const double* base, const char* prompt, double* result);
int kvedGetOrient(const double* base, const char* prompt, double* result);
int kvedGetInt(const char* prompt, int* result);
int kvedGetReal(const char* prompt, double* result);
// cronly 0: a blank ends the text (what follows it is the next answer). The result buffer holds
// bufLen bytes; a longer answer is cut and RTINPUTTRUNCATED returned.
int kvedGetString(int cronly, const char* prompt, char* result, size_t bufLen);
// A keyword of the kvedInitGet list (its global name comes back), RTNONE on Enter.
int kvedGetKword(const char* prompt, char* result, size_t bufLen);
// The global keyword or arbitrary text of the last input that answered RTKWORD.
int kvedGetInput(char* result, size_t bufLen);
// The last point entered or picked (user system), the rubber-band origin of later input
// (LASTPOINT); kvedSetLastPoint sets it.
int kvedGetLastPoint(double* result);
int kvedSetLastPoint(const double* pt);
// Where the cursor is (user system): the last cursor sample, point or pick answered.
int kvedGetCursor(double* result);

// Entity pick: RTNORM with the entity and the pick point (user system); RTERROR with ERRNO 7
// when nothing is hit, 52 on Enter; RTKWORD; RTCAN.
int kvedEntSel(const char* prompt, kds_name ent, double* pt);
// Nested pick. pickflag non-zero picks at pt without asking. xform (may be null) gets the
// block-to-world matrix of a nested entity (identity at the top level, column vectors: row 3 is
// 0 0 0 1); refstk (may be null) the containing block references, innermost first (RTENAME
// chain the caller releases), null at the top level.
int kvedNEntSelP(const char* prompt, kds_name ent, double* pt, int pickflag, double xform[4][4],
                 resbuf** refstk);
// Nested pick as kvedNEntSelP asking the user, with the matrix in the 4x3 form: rows 0-2 the
// block's X, Y and Z axes in the world (the first three columns of the 4x4 matrix), row 3 its
// origin.
int kvedNEntSel(const char* prompt, kds_name ent, double* pt, double xform[4][3], resbuf** refstk);

// ---------------------------------------------------------------------------------------------
// Selection sets (a name's word 0 is the set's number, word 1 is KVED_SS_MARK)
// ---------------------------------------------------------------------------------------------

// Modes: null (interactive object selection), "X" (all; pt1 may not be used), "P" previous,
// "L" last entity, "I" pick-first set, "W"/"C" window/crossing (pt1, pt2 corners), "WP"/"CP"
// window/crossing polygon and "F" fence (pt1 is a resbuf chain of points), ":S" single pick,
// ":E" everything under the pick point; a leading "_" is allowed; a point alone (mode null and
// pt1 given) picks at that point. Points in the user system. filter: a selection filter list.
// RTNORM with a new set, RTERROR (ERRNO 0 or 52) when nothing was selected, RTCAN.
int kvedSSGet(const char* mode, const void* pt1, const void* pt2, const resbuf* filter, kds_name ss);
// ename null: a new empty set into result. ss null: a new set holding ename. Both: ename added to
// ss (result = ss).
int kvedSSAdd(const kds_name ename, const kds_name ss, kds_name result);
int kvedSSDel(const kds_name ename, const kds_name ss);
int kvedSSFree(const kds_name ss);
int kvedSSLength(const kds_name ss, int32_t* len);
int kvedSSName(const kds_name ss, int32_t i, kds_name entres);
// How member i was selected, as a new chain the caller releases: (method ename marker data...)
// with the graphics marker 0 and method 0 added or selected without a place (data: none),
// 1 pick (data: (0 point), the point the pick went through), 2 window and 3 crossing (data:
// the outline's number -n), 4 fence (data: (0 point) for each place the fence crosses the
// entity). Then each outline named, as (-n (0 corner) ...). i = -1 describes every member, in
// order, and then the outlines. Points are in the user system.
int kvedSSNameX(resbuf** rbpp, const kds_name ss, int32_t i, int32_t flags);
// RTNORM when ename is a member of ss, RTERROR otherwise.
int kvedSSMemb(const kds_name ename, const kds_name ss);
// The pick-first set (gripped and selected, the same set here); null clears it.
int kvedSSSetFirst(const kds_name pset, const kds_name unused);
// New RTPICKS elements (caller releases) for the gripped and the pick-first set, or null.
int kvedSSGetFirst(resbuf** gset, resbuf** pset);

// Selection filter evaluation of one entity list (exposed for the script layer and tests):
// RTNORM when it passes, RTREJ when not, RTERROR for a malformed filter.
int kvedSSFilterTest(const resbuf* entlist, const resbuf* filter);

// ---------------------------------------------------------------------------------------------
// Coordinate systems, temporary graphics, text box, user break
// ---------------------------------------------------------------------------------------------

// from/to: RTSHORT (or RTLONG) 0 world, 1 user, 2 display, 3 paper-space display; RTENAME an
// entity's own system; RT3DPOINT an extrusion vector (the arbitrary-axis system). disp non-zero
// transforms a displacement.
int kvedTrans(const double* pt, const resbuf* from, const resbuf* to, int disp, double* result);

// Temporary vector between two points of the user system. color -1 is the complement colour;
// hl non-zero draws highlighted.
int kvedGrDraw(const double* from, const double* to, int color, int hl);
// Vector list: (RTSHORT colour) then point pairs (RT3DPOINT/RTPOINT); a negative colour draws
// highlighted. mat (may be null) transforms the points (column vectors, row 3 = 0 0 0 1).
int kvedGrVecs(const resbuf* vlist, const double (*mat)[4]);
// ent null: mode 0 regenerates the view (the temporary graphics go). With an entity: 1 draw,
// 2 hide (undraw), 3 highlight, 4 unhighlight. Negative modes act on the entity alone.
int kvedRedraw(const kds_name ent, int mode);
// One input event. track bit 1: the cursor position (type 5): a cursor sample at the front of
// the queue is taken and reported, a queued cancel interrupts (RTCAN), anything else stays
// queued and the cursor is where it was. Otherwise the next answer (cursor samples passed
// over): a point or pick (type 3, RT3DPOINT), typed text (type 2, RTSHORT of its first
// character; 13 for Enter).
int kvedGrRead(int track, int* type, resbuf* result);
// Lower-left and upper-right corners of a text entity list (TEXT, ATTRIB or ATTDEF groups 1, 7,
// 40, 41, 71), relative to its insertion point in the text's own frame: the rotation (50) is
// not applied, callers turn the box with it. The metric is described in text_box.cpp.
int kvedTextBox(const resbuf* args, double* pt1, double* pt2);
// 1 when the user's break was raised since it was last taken (Ctrl-C, Escape while the host
// works, kvedInputRequestBreak), else 0; the break is taken. A running expression takes it too
// (kvlispTakeBreak).
int kvedUsrBrk(void);
void kvedInputRequestBreak(void);
// Ctrl-C (SIGINT) raises the user's break instead of ending the process; at a terminal, Escape
// raises it too while the host works (while no line is read: the terminal's quit character is
// Escape then, given back while a line is read and when the process ends). A running expression
// stops with "function cancelled", a prompt answers cancel. Reading the terminal installs it;
// the host program installs it for an interactive run before anything runs.
void kvedCatchBreakKeys(void);
// 1 once the terminal hung up: it answers no more.
int kvedTerminalHungUp(void);

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// Answers one by one, for input toolkits built on the host's input
// ---------------------------------------------------------------------------------------------

// One answer of the input queue.
struct KvEdAnswer {
  enum Kind { Text, Point, Real, Int, Pick, Set, Enter, Cancel, Pause, Move };
  Kind kind = Enter;
  std::string text;       // Text: as typed
  bool script = false;    // Text: given by a script (command arguments, a piped standard input),
                          // not typed at the keyboard (the terminal, queued answers)
  double pt[3] = {0, 0, 0};  // Point, Move, and Pick with hasPoint (user system)
  bool hasPoint = false;  // a pick with its point
  double real = 0;
  int32_t ival = 0;
  int64_t name[2] = {0, 0};  // Pick: the entity; Set: the selection set
  bool computed = false;     // Point: made by a function typed at the prompt; taken as it stands
};
// How a point was given, for the object snaps (kvedComputeInputPoint).
enum KvEdPointEntry : int {
  kKvPointPicked = 0,    // picked, or given as a point value
  kKvPointTyped = 1,     // coordinates typed at the keyboard (the terminal, queued answers)
  kKvPointScripted = 2,  // coordinates a script gave as text (command arguments, a piped input)
};
// The entry of a point an answer gave.
inline KvEdPointEntry kvedPointEntry(const KvEdAnswer& a) {
  if (a.computed) return kKvPointTyped;
  return a.kind != KvEdAnswer::Text ? kKvPointPicked : a.script ? kKvPointScripted : kKvPointTyped;
}
// Where an answer came from, so that the unused rest of a typed text can go back there.
enum class KvEdAnswerSource { Pending, Queued, Terminal };

// The next answer as the input functions take it: pending command arguments, queued answers,
// then the terminal; a cancel when there is none (the running command then ends as cancelled).
// samples: cursor samples come back as Move answers; otherwise they are passed over. Either
// way a sample, point or pick taken moves the cursor.
KvEdAnswer kvedInputTake(bool samples, KvEdAnswerSource* from = nullptr);
// kvedInputPushArgs for the words of a line typed at the keyboard (typed true): their texts
// are typed answers, not a script's.
int kvedInputPushArgsFrom(const resbuf* args, bool typed);
// Puts an answer back in front of the answers of its source (the terminal's go in front of
// the queued ones).
void kvedInputPutBack(const KvEdAnswer& answer, KvEdAnswerSource from);
// One element of a chain in the forms kvedInputQueue takes; advances rb past it. False for a
// malformed element.
bool kvedInputAnswerOf(const resbuf*& rb, KvEdAnswer& out);
// Typed text as the command line reads it: a point ("x,y[,z]", "@dx,dy[,dz]", "d<a", "@d<a",
// relative to the last point; user system), a whole number, a real number.
bool kvedInputParsePoint(const std::string& text, double* out);
bool kvedInputParseInt(const std::string& text, long long* out);
bool kvedInputParseReal(const std::string& text, double* out);

// One step of the host's object selection, begun by an answer: a pick of an entity (at its
// point, or on the entity), a point (the nearest entity there; a miss asks for the opposite
// corner of a window, to the right, or a crossing, to the left), a selection set, or a typed
// way of selecting ("W", "C", "WP", "CP", "F", "ALL", "L", "P", with or without "_", asking for
// its points). What it selects, filtered (filter may be null), becomes a new set in ss with how
// each member was selected (kvedSSNameX); the previous set is not changed. RTNORM with a set,
// RTERROR (ERRNO 52) when the step selected nothing, RTREJ when the answer is no selection
// step, RTCAN when asking for a point was cancelled.
int kvedSSSelectStep(const KvEdAnswer& answer, const resbuf* filter, kds_name ss);
// The entities under a user-system point that pass the filter (may be null), nearest first, as
// a new set of picks at the point; the previous set is not changed. RTNORM, or RTERROR (ERRNO 7)
// when nothing is there.
int kvedSSAtPoint(const double* pt, const resbuf* filter, kds_name ss);

// The marker in word 1 of every selection-set name the host hands out.
constexpr int64_t KVED_SS_MARK = 0x4B565353;  // "KVSS"

// A line the user typed, for the command line and for prompts with nothing queued: standard
// input, with line editing and history when it and standard output are terminals. The line
// comes without its line end, as UTF-8: a line that is not UTF-8 is read as Windows-1252, with
// one warning per drawing. RTNORM; RTCAN for Ctrl-C at a terminal (also when it was pressed
// while no prompt was waiting); RTNONE at the end of the input.
int kvedReadTypedLine(std::string* line);

// What runs a command typed at a prompt with "'" in front (set by the command machinery). Its
// answers: kKvNotTransparent (the text is an answer like any other), kKvTransparentRan (the prompt
// is asked again), kKvTransparentPoint (a script function answered a point: into point),
// kKvTransparentCancelled (the user cancelled inside it: one cancel ends the whole stack, so the
// prompt answers cancel as well, and the command that asked ends cancelled).
enum KvEdTransparent : int {
  kKvNotTransparent = 0,
  kKvTransparentRan = 1,
  kKvTransparentPoint = 2,
  kKvTransparentCancelled = 3
};
void kvedSetTransparentRunner(int (*runner)(const std::string& text, double* point));
// Runs a "'" text at a prompt through that runner: as it answers (kKvNotTransparent without one
// or for other texts). A point answer becomes a KvEdAnswer of kind Point, computed.
int kvedInputRunTransparent(KvEdAnswer& answer);

// One view per document: what the display system is made of.
struct KvEdView {
  double direction[3] = {0, 0, 1};  // from the target towards the viewer (world)
  double target[3] = {0, 0, 0};     // world
  double twist = 0;                 // radians
  double centre[2] = {0, 0};        // in the display system
  double height = 10;               // drawing units shown top to bottom
  // Paper space: the viewport (paper units) through which the view is shown.
  double vpCentre[2] = {0, 0};
  double vpHeight = 10;
};
// The view of the current document; setting it does not touch the temporary graphics.
KvEdView kvedGetView();
void kvedSetView(const KvEdView& view);
// The views a viewport of the current document showed before (for ZOOM Previous), oldest
// first; kept while the drawing is open.
std::vector<KvEdView>& kvedViewHistory(int viewport);

// What the host drew or highlighted, per document, for tests and the host's transcript.
struct KvEdGrVector {
  double from[3];  // user system, after the vector list's matrix
  double to[3];
  int color;
  bool highlight;
};
// A point input that drew a rubber band from its base point to the cursor.
struct KvEdRubberBand {
  double base[3];  // user system
  bool dashed;     // kvedInitGet option 32
};
struct KvEdGraphicsLog {
  std::vector<KvEdGrVector> vectors;  // since the last regeneration (kvedRedraw with no entity)
  std::vector<KvEdRubberBand> rubberBands;  // since the last regeneration
  std::vector<int64_t> highlighted;   // entity ids (word 0 of their names) currently highlighted
  std::vector<int64_t> hidden;        // entity ids undrawn with kvedRedraw mode 2
  int regenerations = 0;
};
const KvEdGraphicsLog& kvedGraphicsLog();
// Empties the recorded temporary vectors (not a regeneration: nothing else changes).
void kvedGraphicsLogClearVectors();
