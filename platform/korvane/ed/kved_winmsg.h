// The window messages of the drawing views as modules see them: a module's filter is handed
// each message before the host handles it and may keep it. A double click the host plays (its
// automation, kvedDoubleClick) comes this way.
#pragma once

class KvApDocument;

#include <cstdint>

#include "win/kvwin_window.h"

// The message record: the window, the message, its parameters and the screen point.
struct KvEdWinMsg {
  CWnd* window = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT point{0, 0};
};

enum : uint32_t { KV_WM_LBUTTONDBLCLK = 0x203 };
enum : WPARAM { KV_MK_LBUTTON = 0x1, KV_MK_CONTROL = 0x8 };

// A filter answers non-zero to keep the message from the host.
typedef int (*KvEdWinMsgFilterFn)(KvEdWinMsg* message);

extern "C" {
// Installs a filter (the newest is asked first); false when it is installed already or null.
bool kvedRegisterFilterWinMsg(KvEdWinMsgFilterFn filter);
// Removes it; false when it was not installed.
bool kvedRemoveFilterWinMsg(KvEdWinMsgFilterFn filter);
}

// The window that shows the current drawing (class "KorvDrawingView"); the host's user interface
// hands it out as its document window. Every document has a window of its own, made on first
// use and destroyed with the document; all lie at the same place, the current document's shown
// and the others minimised. Without a document, a window of its own stands in (it lives as long
// as the program). Never null.
CWnd* kvedDrawingView();
// The window of that document (null: the stand-in).
CWnd* kvedDrawingView(KvApDocument* doc);
// Internal (the document manager): the document became current (null: none is), or is going.
void kvedDrawingViewsFollow(KvApDocument* current);
void kvedDrawingViewForget(KvApDocument* doc);

// Plays a left-button double click at a drawing point (world coordinates) of the current
// drawing, CTRL or ALT held when asked: the cursor is first reported there to the input-point
// manager (its monitors see the computed point), then the message goes to the filters at the
// middle of the drawing view window; when none keeps it the host handles it: the editor's
// beginDoubleClick, then the double-click editor of the entity there, if it has one. 1 a filter
// kept it, 0 the host handled it, -1 without a drawing.
int kvedDoubleClick(const double point[3], bool ctrl, bool alt);
