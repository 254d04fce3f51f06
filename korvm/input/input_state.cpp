// The input layer's per-document state and redraw watch, switched with the active document by
// the event dispatcher; mvl_viewstat; the points of the last distance/angle input.
#include "korvm/input/prompts.h"

#include <cmath>
#include <cstring>
#include <new>

#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvm/app/event_dispatcher.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/module_callback.h"
#include "korvm/base/save_items.h"
#include "korvane/ui/kdsw.h"
#include "mavren/mvl_heap.h"

namespace mvlbasc1 {

// Hears, for one document, what repaints its screen: the redraw commands and the grid going off.
class ViewStatRedrawReactor final : public MvDispReactor {
 public:
  explicit ViewStatRedrawReactor(KvApDocument* doc) : m_doc(doc) {}
  const char* className() const override { return "ViewStatRedrawReactor"; }
  const char* const* commandNames() const override { return kRedraws; }
  void commandEnded(const char* cmdName) override {
    if (isRedraw(cmdName) && active()) m_redraw = 1;
  }
  void sysVarWillChange(const char* varName) override {
    if (active() && varName && std::strcmp(varName, "GRIDMODE") == 0) m_gridBefore = gridMode();
  }
  void sysVarChanged(const char* varName, bool success) override {
    (void)success;
    if (!active() || !varName || std::strcmp(varName, "GRIDMODE") != 0) return;
    int16_t now = gridMode();
    if (m_gridBefore == 1 && now != m_gridBefore) m_redraw = 1;  // the grid went off: repainted
  }
  int16_t take() {
    int16_t r = m_redraw;
    m_redraw = 0;
    return r;
  }
  void set() { m_redraw = 1; }
  KvApDocument* document() const { return m_doc; }

 private:
  bool active() const { return kvedCurrentDocument() == m_doc; }
  // The commands that redraw the view. The dispatcher tells of these only, but in its modes that
  // show every call: the name is checked again.
  static constexpr const char* kRedraws[] = {"REDRAW", "REDRAWALL", "DSETTINGS", "+DSETTINGS", nullptr};
  bool isRedraw(const char* name) {
    // A command the host tells of is known by its serial once its name was read.
    const uint64_t serial = kvedCommandSerialOf(name);
    if (serial && serial == m_knownCommand) return m_knownRedraw;
    bool redraw = false;
    for (const char* const* n = kRedraws; name && *n && !redraw; ++n) redraw = std::strcmp(name, *n) == 0;
    if (serial) {
      m_knownCommand = serial;
      m_knownRedraw = redraw;
    }
    return redraw;
  }
  static int16_t gridMode() {
    resbuf rb{};
    if (kvedGetVar("GRIDMODE", &rb) != RTNORM || rb.restype != RTSHORT) return -1;
    return rb.resval.i16;
  }
  KvApDocument* m_doc;
  int16_t m_redraw = 0;
  int16_t m_gridBefore = 0;
  uint64_t m_knownCommand = 0;  // the serial of the host's command last told of (0: none)
  bool m_knownRedraw = false;   // whether it is a redraw command
};

}  // namespace mvlbasc1

namespace {

using mvlbasc1::ViewStatRedrawReactor;

MvlInputDocState* g_current = nullptr;
ViewStatRedrawReactor* g_redraw = nullptr;
int g_stateSlot = -1, g_reactorSlot = -1;

// Gives a document its state and redraw reactor (the document must be the current one for the
// reactor's registration).
void attach(MvDisp* disp, KvApDocument* doc) {
  auto* state = new (std::nothrow) MvlInputDocState();
  auto* reactor = new (std::nothrow) ViewStatRedrawReactor(doc);
  if (!state || !reactor) {
    delete state;
    delete reactor;
    return;
  }
  disp->setDocValue(g_stateSlot, state, doc);
  disp->addReactorCurrent(reactor, MvDisp::kQEditor, 0.5);
  disp->setDocValue(g_reactorSlot, reactor, doc);
  KvApDocManager* dm = kvDocManagerPtr();
  if (!dm || dm->curDocument() == doc) {
    g_current = state;
    g_redraw = reactor;
  }
}

void detach(MvDisp* disp, KvApDocument* doc) {
  auto* state = static_cast<MvlInputDocState*>(disp->getDocValue(g_stateSlot, doc));
  auto* reactor = static_cast<ViewStatRedrawReactor*>(disp->getDocValue(g_reactorSlot, doc));
  disp->setDocValue(g_stateSlot, nullptr, doc);
  disp->setDocValue(g_reactorSlot, nullptr, doc);
  if (state && state == g_current) g_current = nullptr;
  if (reactor && reactor == g_redraw) g_redraw = nullptr;
  delete state;
  if (reactor) {
    disp->removeReactor(reactor, MvDisp::kQAll);
    delete reactor;
  }
}

class KnvMdiDocManReactorBasc1 final : public KvApDocManagerReactor {
 public:
  void documentCreated(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get_c();
    if (disp && doc && !disp->getDocValue(g_stateSlot, doc)) attach(disp, doc);
  }
  void documentToBeDestroyed(KvApDocument* doc) override {
    MvDisp* disp = mvl_disp_get_c();
    if (disp && doc) detach(disp, doc);
  }
};

KnvMdiDocManReactorBasc1* g_docReactor = nullptr;

// The command line's edit window, looked for once while the module is loaded.
bool g_cmdLineTried = false;
CWnd* g_cmdLineEdit = nullptr;

bool reaches(CWnd* w, CWnd* ancestor) {
  for (; w; w = w->GetParent())
    if (w == ancestor) return true;
  return false;
}

CWnd* findDescendant(CWnd* w, int id) {
  for (CWnd* c : w->children()) {
    if (c->GetDlgCtrlID() == id) return c;
    if (CWnd* d = findDescendant(c, id)) return d;
  }
  return nullptr;
}

CWnd* findTitled(CWnd* w, const std::string& title) {
  for (CWnd* c : w->children()) {
    std::string t;
    c->GetWindowText(t);
    if (t == title) return c;
    if (CWnd* d = findTitled(c, title)) return d;
  }
  return nullptr;
}

CWnd* commandLineEdit() {
  if (g_cmdLineTried) return g_cmdLineEdit;
  g_cmdLineTried = true;
  CWnd* main = kdsw_korvMainWnd();
  for (CWnd* top : kvwinTopLevelWindows()) {
    CWnd* ostra = findTitled(top, "Ostra");
    if (ostra && reaches(ostra, main)) {
      g_cmdLineEdit = findDescendant(ostra, 2);
      break;
    }
  }
  return g_cmdLineEdit;
}

int32_t inputStateModule(int32_t event) {
  MvDisp* disp = mvl_disp_get();
  if (!disp) return 0;
  if (event == kMvlModuleStart && !g_docReactor) {
    g_stateSlot = disp->addValueSlot(nullptr);
    g_reactorSlot = disp->addValueSlot(nullptr);
    disp->bindCurrentValue(g_stateSlot, reinterpret_cast<void**>(&g_current));
    disp->bindCurrentValue(g_reactorSlot, reinterpret_cast<void**>(&g_redraw));
    g_docReactor = new KnvMdiDocManReactorBasc1();
    int r = disp->addHostReactor(g_docReactor, "KnvMdiDocManReactorBasc1", 3, 0.5);
    // The drawing open before the module started gets its state as well.
    if (KvApDocManager* dm = kvDocManagerPtr())
      if (KvApDocument* doc = dm->curDocument())
        if (!disp->getDocValue(g_stateSlot, doc)) attach(disp, doc);
    return r;
  }
  if (event == kMvlModuleUnload && g_docReactor) {
    disp->removeHostReactor(g_docReactor);
    delete g_docReactor;
    g_docReactor = nullptr;
    if (KvApDocManager* dm = kvDocManagerPtr())
      for (KvApDocument* doc : dm->documents()) detach(disp, doc);
    disp->unbindCurrentValue(g_stateSlot);
    disp->unbindCurrentValue(g_reactorSlot);
    g_current = nullptr;
    g_redraw = nullptr;
    g_cmdLineTried = false;
    g_cmdLineEdit = nullptr;
    return 1;
  }
  return event - 2;
}

MvlModuleCallback s_inputStateModule(inputStateModule);

// Reads a host variable into the kinds of value the view state keeps; false when unreadable.
bool readPoint(const char* name, double* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM) return false;
  if (rb.restype != RTPOINT && rb.restype != RT3DPOINT) return false;
  out[0] = rb.resval.point[0];
  out[1] = rb.resval.point[1];
  out[2] = rb.restype == RTPOINT ? 0.0 : rb.resval.point[2];
  return true;
}
bool readShort(const char* name, int16_t* out) {
  resbuf rb{};
  if (kvedGetVar(name, &rb) != RTNORM || rb.restype != RTSHORT) return false;
  *out = rb.resval.i16;
  return true;
}

constexpr double kMoved = 1e-7;

// Reads a point variable; true when it moved (then the cache holds the new value).
bool pointMoved(const char* name, double* cached) {
  double p[3];
  if (!readPoint(name, p) || kvutDistance(p, cached) <= kMoved) return false;
  std::memcpy(cached, p, sizeof p);
  return true;
}

}  // namespace

MvlInputDocState* mvl_input_state() { return g_current; }

void mvl_input_state_reset() {
  if (!g_current) return;
  g_current->options = 0;
  g_current->keywords.clear();
}

double mvl_paper_viewport_factor() {
  // 1.0 unless the utility module is loaded and tells another.
  double v = 1.0;
  knvutil_pmget_visible_vp(&v);
  return v > 0 && std::isfinite(v) ? v : 1.0;
}

int mvl_viewstat_take_redraw() { return g_redraw ? g_redraw->take() : 0; }

void mvl_viewstat_set_redraw() {
  if (g_redraw) g_redraw->set();
}

extern "C" int16_t mvl_viewstat(MvlViewState* s) {
  if (!s) return 0;
  int16_t r = static_cast<int16_t>(mvl_viewstat_take_redraw());
  bool sizeChanged = false, screenChanged = false;
  double size = 0;
  if (mvl_getvar_real("VIEWSIZE", &size) && size != s->viewsize) {
    s->viewsize = size;
    r = 1;
    sizeChanged = true;
  }
  if (pointMoved("VIEWCTR", s->viewctr)) r = 1;
  if (pointMoved("VSMIN", s->vsmin)) r = 1;
  if (pointMoved("VSMAX", s->vsmax)) r = 1;
  int16_t grid = 0;
  if (readShort("GRIDMODE", &grid) && grid != s->gridmode) {
    if (s->gridmode == 1) r = 1;  // the grid went off: the screen was repainted
    s->gridmode = grid;
  }
  if (pointMoved("GRIDUNIT", s->gridunit) && s->gridmode == 1) r = 1;
  // A grid that follows the snap spacing moves with it.
  if (pointMoved("SNAPUNIT", s->snapunit) && s->gridmode == 1 && s->gridunit[0] == 0 && s->gridunit[1] == 0) r = 1;
  int16_t style = 0;
  double angle = 0;
  bool snapChanged = false;
  if (readShort("SNAPSTYL", &style) && style != s->snapstyl) {
    s->snapstyl = style;
    snapChanged = true;
  }
  if (pointMoved("SNAPBASE", s->snapbase)) snapChanged = true;
  if (mvl_getvar_real("SNAPANG", &angle) && angle != s->snapang) {
    s->snapang = angle;
    snapChanged = true;
  }
  if (snapChanged && s->gridmode == 1) r = 1;
  if (pointMoved("SCREENSIZE", s->screensize)) sizeChanged = screenChanged = true;
  int16_t aperture = 0;
  bool apertureRead = readShort("APERTURE", &aperture);
  if ((apertureRead && aperture != s->aperture) || sizeChanged) {
    if (apertureRead) s->aperture = aperture;
    double v = mvl_paper_viewport_factor();
    if (s->screensize[1] != 0) s->apertureSize = s->aperture * s->viewsize / (v * s->screensize[1]);
  }
  int16_t cvport = 0;
  if (!readShort("CVPORT", &cvport)) return r;
  if (screenChanged && cvport != 1) r = 0;
  if (cvport == s->cvport) return r;
  if (s->cvport != -1) {
    // The viewport the previews were drawn in loses them: it is redrawn.
    resbuf rb{};
    rb.restype = RTSHORT;
    rb.resval.i16 = s->cvport;
    if (kvedSetVar("CVPORT", &rb) == RTNORM) {
      kvedRedraw(nullptr, 1);
      rb.resval.i16 = cvport;
      kvedSetVar("CVPORT", &rb);
    }
  }
  s->cvport = cvport;
  return 1;
}

extern "C" int mvl_getdistangle_pts(double* base, double* second) {
  if (!g_current || !base || !second) return 0;
  std::memcpy(base, g_current->distBase, sizeof g_current->distBase);
  std::memcpy(second, g_current->distSecond, sizeof g_current->distSecond);
  return 1;
}

extern "C" int mvl_GetStringFromCmdLine(char** text, int16_t* status) {
  int16_t st = 0;
  int r = 0;
  CWnd* edit = commandLineEdit();
  std::string typed;
  if (!edit) st = -1;
  else if (edit->GetWindowText(typed), typed.empty()) st = -2;
  else if (char* copy = static_cast<char*>(mvl_malloc(typed.size() + 1))) {
    std::memcpy(copy, typed.c_str(), typed.size() + 1);
    if (text) *text = copy;
    else mvl_free(copy);
    r = 1;
  } else {
    st = -2;
  }
  if (status) *status = st;
  return r;
}
