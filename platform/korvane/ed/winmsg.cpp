// The window-message filters of modules and the double click the host plays through them.
#include "korvane/ed/kved_winmsg.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "korvane/ed/editor_internal.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/input/kved_osnap.h"
#include "korvane/ed/kved.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"

namespace {

std::vector<KvEdWinMsgFilterFn>& filters() {
  static std::vector<KvEdWinMsgFilterFn> f;
  return f;
}

// The keys held while the click is played, released on every way out.
class HeldKeys {
 public:
  HeldKeys(bool ctrl, bool alt) : m_ctrl(ctrl), m_alt(alt) {
    if (m_ctrl) kvwinSetKeyDown(VK_CONTROL, true);
    if (m_alt) kvwinSetKeyDown(VK_MENU, true);
  }
  ~HeldKeys() {
    if (m_ctrl) kvwinSetKeyDown(VK_CONTROL, false);
    if (m_alt) kvwinSetKeyDown(VK_MENU, false);
  }
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

 private:
  bool m_ctrl, m_alt;
};

}  // namespace

namespace {

// The drawing view windows: a window per document and the stand-in. Reached from any thread.
struct Views {
  std::mutex mutex;
  std::map<const KvApDocument*, std::unique_ptr<CWnd>> ofDocument;
  const KvApDocument* shown = nullptr;
  CWnd* standIn = nullptr;
};
Views& views() {
  static Views* v = new Views;  // lives as long as the program, as the windows handed out may
  return *v;
}

CWnd* newView() {
  auto* w = new CWnd("Drawing");
  w->setClassName("KorvDrawingView");
  w->MoveWindow(0, 64, 1024, 640);
  return w;
}

// Shows the window of the document shown and minimises the others (the lock held).
void showOnly(Views& v) {
  for (auto& [doc, window] : v.ofDocument) window->ShowWindow(doc == v.shown ? SW_RESTORE : SW_MINIMIZE);
  if (v.standIn) v.standIn->ShowWindow(v.shown ? SW_MINIMIZE : SW_RESTORE);
}

}  // namespace

CWnd* kvedDrawingView(KvApDocument* doc) {
  Views& v = views();
  std::lock_guard<std::mutex> lock(v.mutex);
  if (!doc) {
    if (!v.standIn) {
      v.standIn = newView();
      if (v.shown) v.standIn->ShowWindow(SW_MINIMIZE);
    }
    return v.standIn;
  }
  std::unique_ptr<CWnd>& window = v.ofDocument[doc];
  if (!window) {
    window.reset(newView());
    if (doc != v.shown) window->ShowWindow(SW_MINIMIZE);
  }
  return window.get();
}

CWnd* kvedDrawingView() {
  KvApDocManager* dm = kvDocManagerPtr();
  return kvedDrawingView(dm ? dm->curDocument() : nullptr);
}

void kvedDrawingViewsFollow(KvApDocument* current) {
  Views& v = views();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.shown = current;
  showOnly(v);
}

void kvedDrawingViewForget(KvApDocument* doc) {
  Views& v = views();
  std::lock_guard<std::mutex> lock(v.mutex);
  v.ofDocument.erase(doc);
  if (v.shown == doc) v.shown = nullptr;
}

extern "C" bool kvedRegisterFilterWinMsg(KvEdWinMsgFilterFn filter) {
  auto& f = filters();
  if (!filter || std::find(f.begin(), f.end(), filter) != f.end()) return false;
  f.push_back(filter);
  return true;
}

extern "C" bool kvedRemoveFilterWinMsg(KvEdWinMsgFilterFn filter) {
  auto& f = filters();
  auto it = std::find(f.begin(), f.end(), filter);
  if (it == f.end()) return false;
  f.erase(it);
  return true;
}

int kvedDoubleClick(const double point[3], bool ctrl, bool alt) {
  if (!point || !kvDocManagerPtr()->curDocument()) return -1;
  HeldKeys keys(ctrl, alt);
  KvEdAtPrompt prompt(kvDocManagerPtr()->curDocument());
  // The cursor comes to the point first: the input-point manager's monitors see it there.
  resbuf world{}, user{};
  world.restype = user.restype = RTSHORT;
  world.resval.i16 = 0;
  user.resval.i16 = 1;
  double ucs[3] = {point[0], point[1], point[2]}, computed[3];
  kvedTrans(point, &world, &user, 0, ucs);
  kvedComputeInputPoint(ucs, nullptr, 0, computed);
  CWnd* view = kvedDrawingView();
  RECT r{};
  view->GetWindowRect(&r);
  KvEdWinMsg message;
  message.window = view;
  message.message = KV_WM_LBUTTONDBLCLK;
  message.wParam = KV_MK_LBUTTON | (ctrl ? static_cast<WPARAM>(KV_MK_CONTROL) : WPARAM{0});
  message.point = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  message.lParam = static_cast<LPARAM>(((message.point.y - r.top) << 16) | (message.point.x - r.left));
  // A filter may remove itself (or another) while it runs: the list is copied first.
  const std::vector<KvEdWinMsgFilterFn> asked(filters().rbegin(), filters().rend());
  for (KvEdWinMsgFilterFn f : asked)
    if (f(&message)) return 1;
  const KvGePoint3d p(point[0], point[1], point[2]);
  kvedEditor()->notify([&](KvEditorReactor* reactor) { reactor->beginDoubleClick(p); });
  return 0;
}
