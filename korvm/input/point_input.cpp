// Typed input over the input toolkit: the four inputs, their keyword lists and defaults, and the
// drag controls of the point input.
#include "korvm/input/prompts.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/entity_access.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/snap_settings.h"
#include "korvm/input/snap_wizard.h"
#include "kvme/kvme_sysvar.h"
#include "zor/zor_drag.h"
#include "zor/zor_fields.h"
#include "zor/zor_keywords.h"
#include "zor/zor_location.h"

// The fields of the four inputs: the toolkit's, under names of their own.
class KvNvGetInt : public ZO_Int {
 public:
  using ZO_Int::ZO_Int;
};
class KvNvGetReal : public ZO_Real {
 public:
  using ZO_Real::ZO_Real;
};
class KvNvGetString : public ZO_String {
 public:
  using ZO_String::ZO_String;
};
class KvNvGetLocationSet : public ZO_LocationSet {
 public:
  using ZO_LocationSet::ZO_LocationSet;
};

// A screen-aligned rectangle from the drag origin to the cursor.
class KvNvGetCornerDrag : public ZO_DragControl {
 public:
  KvNvGetCornerDrag() : ZO_DragControl(0, 0) {}
  // Takes the drag origin and the cursor to the display system, spans the rectangle there and
  // converts the corners back for drawing. Spanning it in display coordinates keeps the sides
  // level with the screen even when the user system is turned.
  void feedback(const double* point, bool draw) override {
    double origin[3];
    if (!draw || !getDragOrigin(origin)) return;
    resbuf ucs{}, dcs{};
    ucs.restype = dcs.restype = RTSHORT;
    ucs.resval.i16 = 1;
    dcs.resval.i16 = 2;
    double a[3], c[3];
    if (kvedTrans(origin, &ucs, &dcs, 0, a) != RTNORM || kvedTrans(point, &ucs, &dcs, 0, c) != RTNORM) return;
    // Going round the outline, a = (1, 2) and c = (5, 4) give (1, 2), (5, 2), (5, 4), (1, 4). The
    // depth of both points is dropped.
    double corners[4][3] = {{a[0], a[1], 0}, {c[0], a[1], 0}, {c[0], c[1], 0}, {a[0], c[1], 0}};
    double user[4][3];
    // All corners are converted before the first line is drawn, so a failed conversion leaves no
    // partial outline.
    for (int i = 0; i < 4; ++i)
      if (kvedTrans(corners[i], &dcs, &ucs, 0, user[i]) != RTNORM) return;
    for (int i = 0; i < 4; ++i) kvedGrDraw(user[i], user[(i + 1) % 4], -1, 0);
  }
};

// A control that only carries a cursor kind.
class KvNvPureJigger : public ZO_DragControl {
 public:
  KvNvPureJigger() : ZO_DragControl(0, 0) {}
};

// Drives a drag function (and a snap drag function before it) with the state codes.
class KvNvUserDraggen : public ZO_DragControl {
 public:
  // flag decides whether an answer of kDrawn from the drag function stands (see transform). The
  // data pointers are kept and passed on, so the data must outlive the control, which still calls
  // the functions after the command is over.
  KvNvUserDraggen(MvlDragFunction drag, void* dragData, MvlDragFunction snap, void* snapData, bool flag)
      : ZO_DragControl(flag ? 1 : 0, flag ? 0 : 2),
        m_drag(drag), m_dragData(dragData), m_snap(snap), m_snapData(snapData), m_flag(flag) {
    identity();
  }
  // Called by askPoint before the command runs, with a zero point and the identity transformation.
  // The snap function's answer is ignored here; without a drag function the answer is 1, which
  // lets the input go on.
  int start() {
    m_state = kMvlDragStart;
    if (m_snap) m_snap(m_point, m_xform, m_ss, kMvlDragStart, m_snapData);
    return m_drag ? m_drag(m_point, m_xform, m_ss, kMvlDragStart, m_dragData) : 1;
  }
  // The first begin after start is silent; each later one sends kMvlDragNewBegin with the last
  // point and transformation. Either way the next transform reports kMvlDragFirst.
  void dragBegin(const double*) override {
    if (m_state != kMvlDragStart) send(kMvlDragNewBegin, m_point, m_xform);
    m_state = kMvlDragFirst;
  }
  // Passes one cursor position through the snap function and then the drag function, so the drag
  // function sees point and xform as the snap function left them.
  int transform(double* point, double xform[4][4]) override {
    int code = m_state == kMvlDragFirst ? kMvlDragFirst : kMvlDragFurther;
    // A refusal here returns before anything is stored: the drag function is not called, the last
    // point stays, and a pending kMvlDragFirst is sent again with the next position.
    if (m_snap && m_snap(point, xform, m_ss, code, m_snapData) == kRefuse) return kRefuse;
    int r = m_drag ? m_drag(point, xform, m_ss, code, m_dragData) : kReady;
    if (r == kDrawn && !m_flag) r = kReady;
    // The copies serve the later calls that bring no position of their own: dragBegin, dragEnd and
    // the closing calls. They are taken even when the drag function refused.
    std::memcpy(m_xform, xform, sizeof m_xform);
    std::memcpy(m_point, point, sizeof m_point);
    m_state = kMvlDragFurther;
    return r;
  }
  void dragEnd() override {
    if (m_state == kMvlDragFurther) send(kMvlDragEnd, m_point, m_xform);
  }
  // The calls of the input after the toolkit's: an answer other than 1 fails the input.
  bool finalPoint(double* point, const int64_t* ss) {
    // The point is the descriptor's result, so the snap function can still move the answer; the
    // transformation is that of the last drag position.
    return !m_snap || m_snap(point, m_xform, ss, kMvlDragFinalPoint, m_snapData) == 1;
  }
  // Sends one closing code to both functions and answers whether both returned 1. The call stands
  // to the left of "&& ok", so the second function is called even when the first failed; swapping
  // the operands would skip it.
  bool closing(int code, double* point, const int64_t* ss) {
    bool ok = true;
    // The last code runs in reverse order: the snap function, first to hear kMvlDragStart, is also
    // the last one called.
    if (code == kMvlDragLast) {
      if (m_drag) ok = m_drag(point, m_xform, ss, code, m_dragData) == 1;
      if (m_snap) ok = m_snap(point, m_xform, ss, code, m_snapData) == 1 && ok;
      return ok;
    }
    if (m_snap) ok = m_snap(point, m_xform, ss, code, m_snapData) == 1;
    if (m_drag) ok = m_drag(point, m_xform, ss, code, m_dragData) == 1 && ok;
    return ok;
  }
  double* point() { return m_point; }

 private:
  void identity() {
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) m_xform[r][c] = r == c ? 1.0 : 0.0;
  }
  // For the codes whose answers are ignored; the snap function goes first, as in transform.
  void send(int code, double* point, double xform[4][4]) {
    if (m_snap) m_snap(point, xform, m_ss, code, m_snapData);
    if (m_drag) m_drag(point, xform, m_ss, code, m_dragData);
  }
  MvlDragFunction m_drag;
  void* m_dragData;
  int m_state = kMvlDragStart;
  double m_point[3] = {0, 0, 0};
  double m_xform[4][4];
  const int64_t m_ss[2] = {0, 0};  // the control's own set stays empty
  MvlDragFunction m_snap;
  void* m_snapData;
  bool m_flag;
};

namespace {

const char* orEmpty(const char* text) { return text ? text : ""; }

// What one input takes from the document's state: the options word and the keywords, which
// then apply to no further input.
struct Settings {
  int options = 0;
  std::vector<KwEntry> keywords;
  // The text must equal the whole stored entry, case included. Null and empty text count as no
  // keyword, so an optional default can be passed unchecked.
  bool isKeyword(const char* text) const {
    if (!text || !*text) return false;
    for (const KwEntry& k : keywords)
      if (k.text == text) return true;
    return false;
  }
};

// Copies the state before resetting it, so an input started from inside this one, say by a drag
// function, does not inherit these keywords. Without a state the answer is false and the input
// fails without asking.
bool takeSettings(Settings& s) {
  MvlInputDocState* state = mvl_input_state();
  if (!state) return false;
  s.options = state->options;
  s.keywords = state->keywords;
  mvl_input_state_reset();
  return true;
}

// The keyword list shows the choices itself: the prompt ends before its bracketed part.
std::string trimPrompt(const char* prompt) {
  std::string p = orEmpty(prompt);
  // The blank before the bracket goes too: "Width [Auto/Fit]: " becomes "Width". A bare bracket is
  // looked for only when none has a blank before it, so "a[1] b [X]" is cut to "a[1] b".
  size_t at = p.find(" [");
  if (at == std::string::npos) at = p.find('[');
  if (at != std::string::npos) p.erase(at);
  return p;
}

// The keyword list of an input, with its members.
struct KeywordList {
  ZO_ListEx list;
  // The list is given plain pointers. The members live on the heap, so their addresses hold while
  // the vector grows.
  std::vector<std::unique_ptr<ZO_Member>> members;
  KeywordList(const Settings& s, const char* keywordDefault, int hide, const char* prompt = "")
      : list("Keywords _Keywords", prompt) {
    for (const KwEntry& k : s.keywords) {
      members.push_back(std::make_unique<ZO_Member>(k.text.c_str()));
      // Marks the member that equals the default; a default that is no keyword marks none.
      list.addMember(members.back().get(), keywordDefault && k.text == keywordDefault);
    }
    list.setAlphabetizeKeywords(0);
    list.setAllowSpaces(false);
    if (hide == 1) list.setSkipList(ZO_ListEx::kSkipDefault);
  }
  // -5005 with the whole pair in the keyword buffer; 0 when the answer is no entry.
  int16_t keywordAnswer(const Settings& s) const {
    const ZO_Member* m = list.getAnswer();
    if (!m) return 0;
    for (const KwEntry& k : s.keywords)
      if (k.text == m->getText()) {
        mvl_set_mvl_keyword(k.text.c_str());
        return RTKWORD;
      }
    return 0;
  }
};

// Runs a command of one field, with the keyword list when there are keywords. The field
// answers through answerField; kFinished answers finished.
template <typename Field, typename AnswerField>
int16_t runNumber(const char* commandName, Field& field, const Settings& s, const char* keywordDefault,
                  int hideKeywordDefault, AnswerField answerField) {
  ZO_Command command(commandName, ZO_Bitfield());
  // Held outside the branch because the list has to exist until the command has run and its answer
  // is read. With keywords the field sits inside the list, and only the list goes into the
  // command.
  std::unique_ptr<KeywordList> keywords;
  if (!s.keywords.empty()) {
    keywords = std::make_unique<KeywordList>(s, keywordDefault, hideKeywordDefault);
    keywords->list.addField(&field);
    command.addField(&keywords->list);
  } else {
    command.addField(&field);
  }
  int r = command.getUserInput();
  // Clears options and keywords that a nested call may have left while the command ran, so that
  // they do not reach the next input.
  mvl_input_state_reset();
  // Field and list are read only after cancel and the empty finish are ruled out; then come a
  // picked keyword, free text and last the value. Only answerField writes the caller's variable,
  // which keeps its contents for the other results.
  if (r == ZO_Command::kFailed) return RTCAN;
  if (r == ZO_Command::kFinished) return RTNONE;
  if (keywords && !keywords->list.isFieldAnswer()) return keywords->keywordAnswer(s);
  if (field.hasText()) {
    mvl_set_mvl_keyword(field.getText());
    return RTSTR;
  }
  return answerField();
}

// The three ways a number field gets its default and options.
template <typename Field, typename Value>
void numberDefault(Field& field, const Settings& s, const char* keywordDefault, Value value) {
  field.setArbitraryInput((s.options & 128) != 0);
  // An empty keywordDefault asks for no default, and bit 1 stays in force. In the other cases
  // there is a default to answer with, so bit 1 is dropped: options of 129 reach the field as 1
  // here and as 0 below.
  if (keywordDefault && !*keywordDefault) {
    field.clearDefault();
    field.setOptions(s.options & ~(16 | 128));
    return;
  }
  field.setOptions(s.options & ~(1 | 16 | 128));
  // A text becomes the default only when it is no keyword and arbitrary input is on. A default
  // that is a keyword is marked in the list, and the field still gets the number.
  if (keywordDefault && !s.isKeyword(keywordDefault) && (s.options & 128)) field.setDefaultText(keywordDefault);
  else field.setDefault(value);
}

}  // namespace

extern "C" int16_t mvl_getint(int* out, const char* prompt, int** lastRef, int defaultValue,
                              const char* keywordDefault, int hideKeywordDefault) {
  Settings s;
  // A null out fails before the settings are taken, so they stay for the next input.
  if (!out || !takeSettings(s)) return 0;
  std::string shown = trimPrompt(prompt);
  // The limits are those of a signed 16-bit integer, although the answer is stored in an int.
  KvNvGetInt field(shown.c_str(), "MyInt _MyInt", -32768, 32767, 0);
  // The default is read before the answer is written, since *lastRef may already point at out from
  // an earlier call.
  numberDefault(field, s, keywordDefault, lastRef && *lastRef ? **lastRef : defaultValue);
  int16_t r = runNumber("MVL_GETINTZOR _MVL_GETINTZOR", field, s, keywordDefault, hideKeywordDefault, [&] {
    *out = field.getValue();
    return static_cast<int16_t>(RTSHORT);
  });
  // After text or a keyword the answer is in the keyword buffer, and out still holds its earlier
  // value. Cancel, empty input and failure leave *lastRef as it was.
  if (lastRef && (r == RTSHORT || r == RTSTR || r == RTKWORD)) *lastRef = out;
  return r;
}

extern "C" int16_t mvl_getreal(double* out, const char* prompt, double** lastRef, double defaultValue,
                               const char* keywordDefault, int hideKeywordDefault) {
  Settings s;
  if (!out || !takeSettings(s)) return 0;
  std::string shown = trimPrompt(prompt);
  // Apart from the field type and its limits the steps are those of mvl_getint, shared through
  // numberDefault and runNumber.
  KvNvGetReal field(shown.c_str(), "MyReal _MyReal", -99999999.0, 99999999.0, 1, 0);
  numberDefault(field, s, keywordDefault, lastRef && *lastRef ? **lastRef : defaultValue);
  int16_t r = runNumber("MVL_GETREALZOR _MVL_GETREALZOR", field, s, keywordDefault, hideKeywordDefault, [&] {
    *out = field.getValue();
    return static_cast<int16_t>(RTREAL);
  });
  if (lastRef && (r == RTREAL || r == RTSTR || r == RTKWORD)) *lastRef = out;
  return r;
}

extern "C" int16_t mvl_getstring(char* out, const char* prompt, char** lastRef, const char* defaultText, int unused,
                                 int allowSpaces, int hideKeywordDefault) {
  (void)unused;
  Settings s;
  if (!out || !takeSettings(s)) return 0;
  // The callers' buffers hold 512 bytes: 511 of the answer and the terminator.
  auto answer = [out](const char* text) { mvl_copy_cut(out, text, kMvlKeywordBufferSize); };
  int16_t r = 0;
  if (!s.keywords.empty()) {
    // The keyword list of this input holds no text field, so arbitrary input cannot be offered and
    // the call fails.
    if (s.options & 128) return 0;
    const char* def = nullptr;
    // A *lastRef that is no keyword is passed over, not refused. With keywords A and B, *lastRef
    // "x" and defaultText "B", the default is B; with defaultText "C" the input fails.
    if (lastRef && *lastRef && s.isKeyword(*lastRef)) def = *lastRef;
    else if (!defaultText || !*defaultText) def = s.keywords.front().text.c_str();
    else if (s.isKeyword(defaultText)) def = defaultText;
    else return 0;
    std::string keep = def;  // *lastRef may be out itself
    std::string shown = trimPrompt(prompt);
    // No field is added to this list, so the prompt goes to the list itself.
    KeywordList keywords(s, keep.c_str(), hideKeywordDefault, shown.c_str());
    keywords.list.setOptions(s.options & ~(16 | 128));
    ZO_Command command("MVL_GETSTRINGZOR _MVL_GETSTRINGZOR", ZO_Bitfield());
    command.addField(&keywords.list);
    int run = command.getUserInput();
    mvl_input_state_reset();
    if (run == ZO_Command::kFailed) return RTCAN;
    if (run == ZO_Command::kFinished) return RTNONE;
    r = keywords.keywordAnswer(s);
    if (r == RTKWORD) std::strcpy(out, mvl_get_mvl_keyword());
  } else {
    // Without a keyword list nothing else shows the choices, so the prompt is passed whole,
    // brackets included.
    KvNvGetString field(orEmpty(prompt), "myString _myString", 512, allowSpaces != 0);
    // An empty *lastRef still wins over defaultText; only a null one falls back to it.
    std::string def = lastRef && *lastRef ? *lastRef : orEmpty(defaultText);
    field.setDefault(def.c_str());
    field.setOptions(s.options & ~(16 | 128));
    ZO_Command command("MVL_GETSTRINGZOR _MVL_GETSTRINGZOR", ZO_Bitfield());
    command.addField(&field);
    int run = command.getUserInput();
    mvl_input_state_reset();
    if (run == ZO_Command::kFailed) return RTCAN;
    // A finish without an answer is stored as empty text, so out is set in either case and its
    // first byte decides between RTSTR and RTNONE. Cancel has returned before this and leaves out
    // untouched.
    answer(run == ZO_Command::kFinished ? "" : field.getValue());
    r = out[0] ? RTSTR : RTNONE;
  }
  // Unlike in the number inputs, RTNONE from the text field also moves *lastRef to out.
  if (lastRef && r != 0) *lastRef = out;
  return r;
}

namespace {

// The base point of a drag mode's arguments: their first element, a 2D or 3D point.
bool basePoint(const resbuf* args, double* base) {
  if (!args || (args->restype != RTPOINT && args->restype != RT3DPOINT)) return false;
  // A 2D point gets 0 as its third coordinate: (3, 4) becomes (3, 4, 0).
  for (int i = 0; i < 3; ++i) base[i] = args->restype == RTPOINT && i == 2 ? 0.0 : args->resval.point[i];
  return true;
}

// Asks for the point once the descriptor is checked; LASTPOINT and DRAGMODE are the caller's.
int16_t askPoint(MvlGetPointDesc* desc, const Settings& s, bool& chose) {
  // Declared first and so destroyed last: what mvl_drag_select puts there lasts through the
  // closing calls at the end.
  auto area = mvl_drag_area_new();
  if (!area) return 0;
  const char* mode = orEmpty(desc->dragMode);
  // A drag function of the caller's outranks the two built-in modes.
  bool rubber = !desc->dragFunction && std::strcmp(mode, "rubber") == 0;
  bool corner = !desc->dragFunction && std::strcmp(mode, "corner") == 0;
  double base[3] = {0, 0, 0}, world[3];
  if ((rubber || corner) && !basePoint(desc->dragArgs, base)) return 0;
  if (!rubber && !corner && (*mode || desc->dragFunction || desc->snapDragMode)) {
    if (mvl_drag_select(desc, *area) != 1) {
      // Set on failure too, because the selection may have changed the descriptor before it
      // failed, and mvl_getpoint then has to put the caller's functions back.
      chose = true;
      return 0;
    }
    chose = true;
    // A mode that names no drag function (and no function of the caller's) cannot be shown.
    if (!desc->dragFunction && *mode) return 0;
  }
  bool keywordDefault = s.isKeyword(desc->keywordDefault);
  bool arbitrary = (s.options & 128) != 0;
  // The default text counts only with option 128; a default that is a keyword is left to the list.
  const char* defaultText = !keywordDefault && arbitrary ? orEmpty(desc->keywordDefault) : "";
  std::string shown = trimPrompt(desc->prompt);
  KvNvGetLocationSet field(shown.c_str(), "myLocationSet _myLocationSet", 0, 1, arbitrary, defaultText);
  std::unique_ptr<ZO_DragControl> control;
  // A second, non-owning pointer to the object in control. It is null unless there is a drag
  // function, and the closing calls below depend on it.
  KvNvUserDraggen* user = nullptr;
  bool failed = false;
  if (rubber) {
    // The base comes in the user system, while the field is given world coordinates.
    mvl_ucs2wcs(world, base);
    field.setRubberBand(ZO_LocationSet::kRubberLine, world);
  } else if (corner) {
    control = std::make_unique<KvNvGetCornerDrag>();
    mvl_ucs2wcs(world, base);
    field.setRubberBand(ZO_LocationSet::kDragPreview, world);
    control->setAutoAdjust(false);
  } else if (desc->dragFunction) {
    // A selection set, a drag lock of 1 or arbitrary input lets an answer of kDrawn stand.
    bool flag = desc->dragSet[0] || desc->dragSet[1] || desc->dragLock == 1 || arbitrary;
    auto* u = new KvNvUserDraggen(desc->dragFunction, desc->dragData, desc->snapDragFunction, desc->snapDragData, flag);
    control.reset(u);
    user = u;
    control->setCursor(desc->cursor);
    if (desc->dragSet[0] || desc->dragSet[1]) control->setSelSet(desc->dragSet);
    field.setRubberBand(ZO_LocationSet::kDragPreview, nullptr);
    control->setAutoAdjust(false);
    int start = u->start();
    // The start answer decides: -5013 anchors the drag at LASTPOINT, 1 goes on without an anchor,
    // and another value fails the input. After such a failure no command runs, and the functions
    // get only kMvlDragLast.
    if (start == -5013) {
      resbuf last{};
      if (kvedGetVar("LASTPOINT", &last) == RTNORM) {
        mvl_ucs2wcs(world, last.resval.point);
        field.setRubberBand(ZO_LocationSet::kDragPreview, world);
      }
      control->setAutoAdjust(control->getDragMode() == 1 && desc->dragLock == 0 && !desc->snapDragFunction);
    } else if (start != 1) {
      failed = true;
    }
  } else if (desc->cursor) {
    // Without a drag function a control is still needed to carry the cursor kind.
    control = std::make_unique<KvNvPureJigger>();
    control->setCursor(desc->cursor);
    field.setRubberBand(ZO_LocationSet::kDragPreview, nullptr);
    control->setAutoAdjust(false);
  }
  if (control) field.setDragControl(control.get());
  field.setSnapSettings(desc->snapModes, desc->snapOverride, desc->forceNoSnap == 1,
                        static_cast<kvnv_snapwizardex_par*>(desc->snapSettings));
  field.setSysvarList(desc->sysvarList);
  int options = s.options & ~(16 | 128);
  // With a default keyword Enter has an answer, so bit 1 is dropped. Options of 129 then become 0;
  // otherwise they become 1, and the field must deliver at least one point.
  if (keywordDefault) options &= ~1;
  field.setOptions(options);
  if (options & 1) field.setMinAmount(1);

  int16_t r = 0;
  int closing = kMvlDragCancelled;
  if (!failed) {
    ZO_Command command("MVL_GETPOINTZOR _MVL_GETPOINTZOR", ZO_Bitfield());
    std::unique_ptr<KeywordList> keywords;
    if (!s.keywords.empty()) {
      keywords = std::make_unique<KeywordList>(s, desc->keywordDefault, desc->hideKeywordDefault);
      keywords->list.addField(&field);
      command.addField(&keywords->list);
    } else {
      command.addField(&field);
    }
    int run = command.getUserInput();
    mvl_input_state_reset();
    std::memset(desc->resultPoint, 0, sizeof desc->resultPoint);
    // The order counts: cancel, a keyword picked from the list, typed text, an empty answer, and
    // only then a point. A list without an answer of its own falls through to the field tests.
    if (run == ZO_Command::kFailed) {
      r = RTCAN;
    } else if (keywords && !keywords->list.isFieldAnswer() && keywords->list.getAnswer()) {
      r = keywords->keywordAnswer(s);
      closing = kMvlDragText;
    } else if (field.hasText()) {
      mvl_set_mvl_keyword(field.getText());
      r = RTSTR;
      closing = kMvlDragText;
    } else if (run == ZO_Command::kFinished || field.getAmount() == 0) {
      const double* from = desc->lastPointRef && *desc->lastPointRef ? *desc->lastPointRef : desc->defaultPoint;
      std::memmove(desc->resultPoint, from, sizeof desc->resultPoint);
      r = RTNONE;
      closing = kMvlDragNoInput;
    } else {
      field.getPoint(0, world);
      mvl_wcs2ucs(desc->resultPoint, world);
      r = RT3DPOINT;
      closing = kMvlDragAccepted;
      // A refusal clears the result code, but the closing code stays kMvlDragAccepted.
      if (user && !user->finalPoint(desc->resultPoint, desc->dragSet)) r = 0;
    }
  }
  if (user) {
    // The closing calls run for every outcome; one that does not answer 1 fails the input.
    double* point = closing == kMvlDragAccepted ? desc->resultPoint : user->point();
    if (!failed && !user->closing(closing, point, desc->dragSet)) r = 0;
    // Sent even after a failed start, so the functions can count on one last call in which to
    // release what they set up.
    if (!user->closing(kMvlDragLast, user->point(), desc->dragSet)) r = 0;
    if (failed) r = 0;
  }
  if (r == RT3DPOINT || r == RTNONE || r == RTKWORD || r == RTSTR)
    if (desc->lastPointRef) *desc->lastPointRef = desc->resultPoint;
  return r;
}

// The snap settings a request gives for its input belong to that input: what they changed ends
// with it, so that the user's own settings (and the configuration that keeps some of them) are
// as they were. A setting the user changed during the input (to another value than the
// request's) stays as the user left it. OSMODE and the custom snaps the input field itself
// gives back.
class RequestSnapSettings {
 public:
  // Has to be built before the request is applied, or m_before would hold the request's own
  // values. The request is kept by pointer and must outlive this object.
  explicit RequestSnapSettings(const kvnv_snapwizardex_par* request) : m_request(request) {
    m_held = request && mvl_snapsettings_get(&m_before) == 1;
  }
  RequestSnapSettings(const RequestSnapSettings&) = delete;
  RequestSnapSettings& operator=(const RequestSnapSettings&) = delete;
  ~RequestSnapSettings() {
    if (!m_held) return;
    kvnv_snapwizardex_par now, back;
    if (mvl_snapsettings_get(&now) != 1) return;
    const kvnv_snapwizardex_par& r = *m_request;
    // Each field the request set: back to its value before when the request's value holds.
    auto field = [](int16_t asked, int16_t before, int16_t current, int16_t applied, int16_t& out) {
      // A request of -1 left the field alone. applied is the value the request amounts to once
      // set; a current value that differs from it is the user's change and stays.
      if (asked != -1 && current == applied && before != applied) out = before;
    };
    // A request of 150 amounts to 100 and one of 0 to 1, so the current value is compared with the
    // limited one.
    const auto clampCursor = [](int16_t v) { return static_cast<int16_t>(v < 1 ? 1 : v > 100 ? 100 : v); };
    field(r.ArcRadSnap, m_before.ArcRadSnap, now.ArcRadSnap, r.ArcRadSnap == 1 ? 1 : 0, back.ArcRadSnap);
    field(r.ArcTanSnap, m_before.ArcTanSnap, now.ArcTanSnap, r.ArcTanSnap == 1 ? 1 : 0, back.ArcTanSnap);
    field(r.SymSnap, m_before.SymSnap, now.SymSnap, r.SymSnap == 1 ? 1 : 0, back.SymSnap);
    // The request replaces bits 0x18 and keeps the rest: 0x37 before and a request of 0x08 give
    // 0x2F. If that is still the current value, the whole old word 0x37 goes back.
    field(r.AUTOSNAP, m_before.AUTOSNAP, now.AUTOSNAP, static_cast<int16_t>((m_before.AUTOSNAP & ~0x18) | r.AUTOSNAP),
          back.AUTOSNAP);
    // The same scheme with the low three bits: 13 before and a request of 2 give 10.
    field(r.POLARMODE, m_before.POLARMODE, now.POLARMODE,
          static_cast<int16_t>((m_before.POLARMODE & ~0x7) | r.POLARMODE), back.POLARMODE);
    field(r.CURSORSIZE, m_before.CURSORSIZE, now.CURSORSIZE, clampCursor(r.CURSORSIZE), back.CURSORSIZE);
    field(r.IgnoreZValue, m_before.IgnoreZValue, now.IgnoreZValue, r.IgnoreZValue == 1 ? 1 : 0, back.IgnoreZValue);
    field(r.ShowSnapInStatLine, m_before.ShowSnapInStatLine, now.ShowSnapInStatLine, r.ShowSnapInStatLine == 1 ? 1 : 0,
          back.ShowSnapInStatLine);
    field(r.UseFilter, m_before.UseFilter, now.UseFilter, r.UseFilter == 1 ? 1 : 0, back.UseFilter);
    field(r.SNAPMODE, m_before.SNAPMODE, now.SNAPMODE, r.SNAPMODE, back.SNAPMODE);
    field(r.SNAPTYPE, m_before.SNAPTYPE, now.SNAPTYPE, r.SNAPTYPE, back.SNAPTYPE);
    // For the reals -1.0 marks a field the request left alone, and the comparison is exact.
    if (r.POLARANG != -1.0 && now.POLARANG == r.POLARANG && m_before.POLARANG != r.POLARANG)
      back.POLARANG = m_before.POLARANG;
    if (r.POLARDIST != -1.0 && now.POLARDIST == r.POLARDIST && m_before.POLARDIST != r.POLARDIST)
      back.POLARDIST = m_before.POLARDIST;
    // strcmp needs real texts, so a null in one of the three leaves this field out.
    if (r.POLARADDANG && now.POLARADDANG && m_before.POLARADDANG && std::strcmp(now.POLARADDANG, r.POLARADDANG) == 0 &&
        std::strcmp(m_before.POLARADDANG, r.POLARADDANG) != 0)
      back.setPolarAddAng(m_before.POLARADDANG);
    mvl_snapsettings_apply(&back);
  }

 private:
  const kvnv_snapwizardex_par* m_request;
  kvnv_snapwizardex_par m_before;
  bool m_held = false;
};

}  // namespace

extern "C" int16_t mvl_getpoint(MvlGetPointDesc* desc) {
  if (!desc) return 0;
  Settings s;
  if (!takeSettings(s)) return 0;
  // The settings are already taken here, so a rejected descriptor uses them up.
  if (desc->snapModes < -32768 || desc->snapModes > 32768) return 0;
  // Read up front because the input may change it. It is put back at the end, and if that fails
  // the call fails even when a point was given.
  resbuf last{};
  if (kvedGetVar("LASTPOINT", &last) != RTNORM) return 0;
  int16_t r = 0;
  bool chose = false;
  // The drag selection may write the functions it chose into the descriptor; these copies undo
  // that.
  MvlDragFunction ownDrag = desc->dragFunction, ownSnap = desc->snapDragFunction;
  void *ownDragData = desc->dragData, *ownSnapData = desc->snapDragData;
  {
    KvImKorvSysVar dragMode("DRAGMODE", 2);
    // Reads the settings before askPoint hands the request to the field. The block ends right
    // after askPoint, closing calls included, so the user's settings are back before the
    // descriptor and LASTPOINT are restored.
    const RequestSnapSettings snaps(static_cast<const kvnv_snapwizardex_par*>(desc->snapSettings));
    if (desc->noLayoutSwitch == 1) mvl_getsetshowtabs(1, nullptr);
    r = askPoint(desc, s, chose);
    if (desc->noLayoutSwitch == 1) mvl_getsetshowtabs(0, nullptr);
  }
  if (chose) {
    // What the mode selection chose belongs to this call only.
    desc->dragFunction = ownDrag;
    desc->dragData = ownDragData;
    desc->snapDragFunction = ownSnap;
    desc->snapDragData = ownSnapData;
  }
  if (kvedSetVar("LASTPOINT", &last) != RTNORM) return 0;
  return r;
}
