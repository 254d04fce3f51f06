// The array wrapper: the product asks for what ARRAY needs, then hands the command all its
// answers at once inside the product's save levels.
#include "korvm/blocks/array_wrapper.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_commands.h"
#include "korvm/base/command_bracket.h"
#include "korvm/base/message_map.h"
#include "korvm/base/save_items.h"
#include "korvm/base/save_stack_script.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/prompts.h"
#include "mavren/mvl_msg.h"
#include "mavren/mvl_output.h"
#include "kvme/kn2d_struct_service.h"

namespace {

MvMsgMap s_messages(__FILE__, "mvlcomd");
MvMsgMapKorvMKeyEntry s_rectangular(222, "Rectangular _Rectangular");
MvMsgMapKorvMKeyEntry s_polar(223, "Polar _Polar");
MvMsgMapDefEntry s_askType(224, "\nEnter the type of array");
MvMsgMapDefEntry s_askRows(225, "\nEnter the number of rows (---)");
MvMsgMapDefEntry s_askColumns(226, "\nEnter the number of columns (|||)");
MvMsgMapDefEntry s_askRowDistance(227, "\nEnter the distance between rows or specify unit cell (---)");
MvMsgMapDefEntry s_askColumnDistance(228, "\nSpecify the distance between columns (|||)");
MvMsgMapDefEntry s_needInteger(229, "\nRequires an integer between 1 and 32767");
MvMsgMapDefEntry s_oneElement(230, "\nOne-element array, nothing to do.");
MvMsgMapDefEntry s_askCentre(231, "\nSpecify center point of array");
MvMsgMapDefEntry s_askItems(232, "\nEnter the number of items in the array");
MvMsgMapDefEntry s_askFill(233, "\nSpecify the angle to fill (+=ccw, -=cw)");
MvMsgMapDefEntry s_askRotate(234, "\nRotate arrayed objects?");
MvMsgMapDefEntry s_askItemAngleSigned(235, "\nAngle between items (+=ccw, -=cw)");
MvMsgMapDefEntry s_askItemAngle(236, "\nAngle between items");
MvMsgMapDefEntry s_mustBePositive(237, "\nValue must be positive and nonzero.");
MvMsgMapDefEntry s_endedEarly(243, "\nThe ARRAY command ended before it took every answer.");

constexpr int kCancel = -5002;

// The last type used, offered as the default of the type question.
char g_lastType = 'R';

// What the dialogue gathered for the command.
struct Answers {
  char type = 'R';
  int16_t rows = 1, columns = 1;
  double rowDistance = 0, columnDistance = 0;
  bool hasRowDistance = false, hasColumnDistance = false;
  double centre[3] = {0, 0, 0};
  bool hasCentre = false;
  int16_t items = -1;
  double fill = 0, itemAngle = 0;  // radians
  bool hasFill = false, hasItemAngle = false;
  bool rotate = true;
};

std::string withColon(const char* text) { return std::string(text) + ": "; }

// Whole numbers of at least 1: asked again after message 229 while below. 1 or kCancel / 0.
int askCount(const MvMsgMapDefEntry& prompt, int16_t& out) {
  while (out < 1) {
    int value = 1;
    const int16_t st = mvl_getint(&value, withColon(prompt.text()).c_str(), nullptr, 1, nullptr, 0);
    if (st == RTCAN) return kCancel;
    if (st == RTNONE) value = 1;
    else if (st != RTSHORT) return 0;
    if (value < 1) mvl_prompt(s_needInteger.text());
    else out = static_cast<int16_t>(value);
  }
  return 1;
}

// A distance, typed or as two points, asked until one is given. 1, kCancel or 0.
int askDistance(const MvMsgMapDefEntry& prompt, double& out) {
  for (;;) {
    MvlDistAngleDesc d;
    double value = 0;
    const std::string text = withColon(prompt.text());
    d.result = &value;
    d.kind = MVL_DA_DISTANCE;
    d.prompt = text.c_str();
    d.options = 1 | 2;
    const int16_t st = mvl_getdistangle(&d);
    if (st == 1) {
      out = value;
      return 1;
    }
    if (st == RTCAN) return kCancel;
    if (st != RTNONE && st != RTSTR && st != RTKWORD) return 0;
  }
}

// The distance between rows, typed or as a unit cell: a first corner and, with a rectangle along
// the user axes dragged from it, the opposite one. A cell gives the row distance as its height and,
// with several columns, the column distance as its width, both signed (a cell drawn down or to
// the left arrays that way); a cell without the height or width it must give is asked again.
// 1, kCancel or 0.
int askRowDistance(Answers& a) {
  for (;;) {
    MvlDistAngleDesc d;
    double value = 0;
    const std::string text = withColon(s_askRowDistance.text());
    d.result = &value;
    d.kind = MVL_DA_DISTANCE;
    d.prompt = text.c_str();
    d.options = 1 | 2;
    d.second.dragMode = "mvl_ucscorner";
    const int16_t st = mvl_getdistangle(&d);
    if (st == RTCAN) return kCancel;
    if (st != 1) {
      if (st != RTNONE && st != RTSTR && st != RTKWORD) return 0;
      continue;
    }
    if (!d.secondPicked) {
      a.rowDistance = value;
      a.hasRowDistance = true;
      return 1;
    }
    double first[3], opposite[3];
    if (!mvl_getdistangle_pts(first, opposite)) return 0;
    const double width = opposite[0] - first[0], height = opposite[1] - first[1];
    if (height == 0 || (a.columns > 1 && width == 0)) {
      mvl_hl_msg("mvlbasc1", 109, nullptr);  // "Value must not be zero."
      continue;
    }
    a.rowDistance = height;
    a.hasRowDistance = true;
    if (a.columns > 1) {
      a.columnDistance = width;
      a.hasColumnDistance = true;
    }
    return 1;
  }
}

// An angle from the centre (radians). A value typed with a minus sign is kept clockwise: the
// input gives it in 0..2 pi. With positiveOnly such a value is refused (message 237) and asked
// again. 1 with the angle, 5000 Enter (when allowed), kCancel or 0.
int askAngle(const std::string& prompt, const double* centre, int16_t options, bool positiveOnly, double& out) {
  for (;;) {
    MvlDistAngleDesc d;
    double value = 0;
    d.result = &value;
    d.kind = MVL_DA_ANGLE;
    d.basePoint = centre;
    d.prompt = prompt.c_str();
    d.options = options;
    const int16_t st = mvl_getdistangle(&d);
    if (st == RTCAN) return kCancel;
    if (st == RTNONE && !(options & 1)) return RTNONE;
    if (st != 1) {
      if (st == RTNONE || st == RTSTR || st == RTKWORD) continue;
      return 0;
    }
    if (d.negativeTyped) {
      if (positiveOnly) {
        mvl_prompt(s_mustBePositive.text());
        continue;
      }
      if (value > 0) value -= 2 * M_PI;
    }
    out = value;
    return 1;
  }
}

// The full turn written in the current angle units, the fill angle's default.
std::string fullTurnText() {
  char text[64] = "";
  if (kvdbAngleSizeToS(2 * M_PI - 1e-12, -1, -1, text) != RTNORM) return "360";
  return text;
}

int askType(char& type) {
  const std::string rectangular = s_rectangular.text(), polar = s_polar.text();
  const std::string keys = rectangular + "/" + polar;
  if (!mvl_initget(0, keys.c_str())) return 0;
  char answer[kMvlKeywordBufferSize] = "";
  const std::string def = g_lastType == 'P' ? polar : rectangular;
  const int16_t st = mvl_getstring(answer, s_askType.text(), nullptr, def.c_str(), 0, 0, 0);
  if (st == RTCAN) return kCancel;
  if (st == RTNONE) {
    type = g_lastType;
    return 1;
  }
  if (st != RTKWORD) return 0;
  if (polar == answer) type = 'P';
  else if (rectangular == answer) type = 'R';
  else return 0;
  return 1;
}

int askRectangular(const MvlArrayRequest& r, Answers& a) {
  a.rows = r.rows;
  a.columns = r.columns;
  int st = askCount(s_askRows, a.rows);
  if (st == 1) st = askCount(s_askColumns, a.columns);
  if (st != 1) return st;
  if (a.rows == 1 && a.columns == 1) return 1;
  if (r.rowDistance) a.rowDistance = *r.rowDistance, a.hasRowDistance = true;
  if (r.columnDistance) a.columnDistance = *r.columnDistance, a.hasColumnDistance = true;
  if (a.rows > 1 && !a.hasRowDistance && (st = askRowDistance(a)) != 1) return st;
  if (a.columns > 1 && !a.hasColumnDistance) {
    if ((st = askDistance(s_askColumnDistance, a.columnDistance)) != 1) return st;
    a.hasColumnDistance = true;
  }
  return 1;
}

int askPolar(const MvlArrayRequest& r, Answers& a) {
  if (r.centre) {
    std::memcpy(a.centre, r.centre, sizeof a.centre);
  } else {
    MvlGetPointDesc d;
    const std::string prompt = withColon(s_askCentre.text());
    d.prompt = prompt.c_str();
    mvl_initget(1, nullptr);
    const int16_t st = mvl_getpoint(&d);
    if (st == RTCAN) return kCancel;
    if (st != RT3DPOINT && st != RTPOINT) return 0;
    std::memcpy(a.centre, d.resultPoint, sizeof a.centre);
  }
  a.hasCentre = true;
  a.items = r.items;
  if (a.items == -1) {
    int value = 0;
    mvl_initget(2 | 4, nullptr);
    const int16_t st = mvl_getint(&value, withColon(s_askItems.text()).c_str(), nullptr, 0, "", 0);
    if (st == RTCAN) return kCancel;
    if (st == RTSHORT) a.items = static_cast<int16_t>(value);
    else if (st != RTNONE) return 0;
  }
  const bool open = a.items == -1;
  if (r.fillAngle) {
    a.fill = *r.fillAngle;
  } else {
    const std::string prompt = std::string(s_askFill.text()) + " <" + fullTurnText() + ">: ";
    const int st = askAngle(prompt, a.centre, open ? 2 : 0, false, a.fill);
    if (st == RTNONE) a.fill = 2 * M_PI;
    else if (st != 1) return st;
  }
  a.hasFill = true;
  if (a.fill == 0 || open) {
    if (r.itemAngle) {
      a.itemAngle = *r.itemAngle;
    } else {
      const MvMsgMapDefEntry& prompt = open ? s_askItemAngle : s_askItemAngleSigned;
      const int st = askAngle(withColon(prompt.text()), a.centre, 1 | 2, open, a.itemAngle);
      if (st != 1) return st;
    }
    a.hasItemAngle = true;
  }
  a.rotate = r.rotate != 0;
  if (r.rotate == -1) {
    const int st = mvl_yesno(s_askRotate.text(), 1);
    if (st == RTCAN) return kCancel;
    if (st != 1 && st != -1) return 0;
    a.rotate = st == 1;
  }
  return 1;
}

double degrees(double radians) { return radians * 180 / M_PI; }

// Appends one answer to the command's chain.
void add(KvRbAppender& to, resbuf* rb) { to.append(rb); }

// The command's answers as the host's ARRAY asks them; false when one it asks is missing.
bool commandAnswers(const MvlArrayRequest& r, const Answers& a, KvRbChain& out) {
  KvRbAppender to(out);
  add(to, kvutBuildList(RTSTR, "_.ARRAY", RTPICKS, r.set, RTSTR, "", 0));
  if (a.type == 'R') {
    add(to, kvutBuildList(RTSTR, "_R", RTSHORT, static_cast<int>(a.rows), RTSHORT, static_cast<int>(a.columns), 0));
    if (a.rows == 1 || a.columns == 1) {
      const bool byColumns = a.rows == 1;
      if (byColumns ? !a.hasColumnDistance : !a.hasRowDistance) return false;
      add(to, kvutBuildList(RTREAL, byColumns ? a.columnDistance : a.rowDistance, 0));
    } else {
      if (!a.hasRowDistance || !a.hasColumnDistance) return false;
      add(to, kvutBuildList(RTREAL, a.rowDistance, RTREAL, a.columnDistance, 0));
    }
    return true;
  }
  if (!a.hasCentre || !a.hasFill) return false;
  add(to, kvutBuildList(RTSTR, "_P", RT3DPOINT, a.centre, 0));
  add(to, a.items == -1 ? kvutBuildList(RTSTR, "", 0) : kvutBuildList(RTSHORT, static_cast<int>(a.items), 0));
  add(to, kvutBuildList(RTREAL, degrees(a.fill), 0));
  if (a.fill == 0 || a.items == -1) {
    if (!a.hasItemAngle) return false;
    add(to, kvutBuildList(RTREAL, degrees(a.itemAngle), 0));
  }
  add(to, kvutBuildList(RTSTR, a.rotate ? "_Y" : "_N", 0));
  return true;
}

// Message 243 where the draftsman sees it: the command line while dialogs are off or a script
// runs, else a warning box.
void reportEndedEarly() {
  int16_t cmddia = 1, active = 0;
  mvl_getvar_short("CMDDIA", &cmddia);
  mvl_getvar_short("CMDACTIVE", &active);
  if (cmddia != 1 || (active & 4)) mvl_prompt(s_endedEarly.text());
  else mvl_dclwarning(nullptr, "%s", s_endedEarly.text() + std::strspn(s_endedEarly.text(), "\n"));
}

// The 2D-structure service updating while the command runs, when asked and active; as it was
// afterwards.
class ForcedUpdate {
 public:
  explicit ForcedUpdate(bool force) {
    if (!force) return;
    m_api = mvl_getKn2dStructApi();
    if (!m_api || !m_api->isActive(false)) {
      m_api = nullptr;
      return;
    }
    m_old = m_api->updateMode();
    if (m_api->setUpdateMode(1) != 0) m_api = nullptr;
  }
  ~ForcedUpdate() {
    if (m_api) m_api->setUpdateMode(m_old);
  }
  ForcedUpdate(const ForcedUpdate&) = delete;
  ForcedUpdate& operator=(const ForcedUpdate&) = delete;

 private:
  KvKn2dStructApi* m_api = nullptr;
  int m_old = 0;
};

// Runs ARRAY with the answers inside its own save level, AUNITS 1 meanwhile. 1 or 0.
int runCommand(const MvlArrayRequest& r, const Answers& a) {
  KvRbChain answers;
  if (!commandAnswers(r, a, answers)) return 0;
  if (mvl_save(1) != 1) return 0;
  mvl_se();
  int result = 0;
  int16_t oldUnits = 0;
  if (mvl_getvar_short("AUNITS", &oldUnits)) {
    if (mvl_setvar_short("AUNITS", 1)) {
      {
        ForcedUpdate update(r.forceUpdate != 0);
        int unused = 0;
        const int cmdStatus = kvedCmdOne(answers.get(), &unused);
        if (cmdStatus == RTNORM) {
          result = 1;
          if (unused > 0) reportEndedEarly();
        }
      }
      if (!mvl_setvar_short("AUNITS", oldUnits)) result = 0;
    }
  }
  mvl_ru();
  mvl_unsave(1);
  return result;
}

int arrayDialogue(MvlArrayRequest& r) {
  Answers a;
  a.type = static_cast<char>(std::toupper(static_cast<unsigned char>(r.type)));
  int st = 1;
  if (a.type != 'R' && a.type != 'P') st = askType(a.type);
  if (st != 1) return st;
  if (a.type == 'R') {
    if ((st = askRectangular(r, a)) != 1) return st;
    if (a.rows == 1 && a.columns == 1) {
      mvl_prompt(s_oneElement.text());
      g_lastType = a.type;
      return 1;
    }
  } else if ((st = askPolar(r, a)) != 1) {
    return st;
  }
  st = runCommand(r, a);
  if (st == 1) g_lastType = a.type;
  return st;
}

}  // namespace

extern "C" int mvl_array(MvlArrayRequest* request) {
  if (!request) return 0;
  try {
    if (mvl_save(1) != 1) return 0;
    const int st = arrayDialogue(*request);
    mvl_unsave(st == 0 ? 2 : 61);
    return st;
  } catch (...) {
    return 0;
  }
}
