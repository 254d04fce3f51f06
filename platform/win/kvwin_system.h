// Operating-system services as Windows code sees them: the temporary folder and unique
// temporary files, the user name, message boxes and the debugger output. Message boxes take
// their answers from a queue that a test or script fills, and everything they showed is kept in
// a transcript, as is everything written to the debugger output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The temporary folder, ending in '/': $TMPDIR, else /tmp/. Answers the length written (without
// the terminator), or the size needed when buf is too small, 0 on failure.
uint32_t GetTempPathA(uint32_t size, char* buf);
// Makes a unique empty file "<dir>/<prefix up to 3 characters><4 hex digits>.tmp" and writes its
// path into out (at least 260 bytes). unique 0 picks a number that is free; another number is
// used as it stands and no file is made. Answers the number, 0 on failure.
uint32_t GetTempFileNameA(const char* dir, const char* prefix, uint32_t unique, char* out);
// The user's login name into buf; *size is in: the buffer's size, out: the length with the
// terminator. Non-zero on success.
int GetUserNameA(char* buf, uint32_t* size);

// Message-box types and answers (the Windows values).
enum : uint32_t {
  MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40, MB_HELP = 0x4000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// Shows a message box: records "[caption] text" in the transcript and answers the next queued
// answer; with none queued, the box asks its face (the host's terminal, see
// kvwinSetMessageBoxFace), and without one that answers, it answers its default button (the
// first one, or the second or third with MB_DEFBUTTON2 0x100 or MB_DEFBUTTON3 0x200). A
// kvwinHelpAnswer (queued or from the face) presses the Help button of a box with MB_HELP: the
// box sends WM_COMMAND with the id 0xE146 through the call-window-procedure hooks of the thread
// and takes its next answer (to a box without Help button, the answer is dropped).
int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);

// Window hooks, as far as message boxes use them: call-window-procedure hooks of the current
// thread see every message a box sends, newest hook first; a hook passes the message on with
// CallNextHookEx.
typedef intptr_t LRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef struct KvwinHook* HHOOK;
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
struct CWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  uint32_t message;
  void* hwnd;
};
enum : int { WH_CALLWNDPROC = 4, HC_ACTION = 0 };
enum : uint32_t { WM_COMMAND = 0x111 };
uint32_t GetCurrentThreadId(void);
// A hook of the kind on the thread (module ignored); null for another kind, a null procedure or
// another thread.
HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, void* module, uint32_t threadId);
// Calls the hook after this one in the chain; 0 at its end.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Removes the hook; non-zero when it was set.
int UnhookWindowsHookEx(HHOOK hook);
// Writes text to the debugger output transcript, and appends it to the file that the
// environment variable KORV_DEBUGGER_LOG names, when it names one.
void OutputDebugStringA(const char* text);
}

// Queues an answer for the next message box: a Windows code, or kvwinHelpAnswer.
constexpr int kvwinHelpAnswer = 0xE146;
// Where a message box with no answer queued is shown and answered: the face shows the box and
// answers the button pressed (a Windows code, or kvwinHelpAnswer), or 0 when it cannot ask. Null
// (the default): none. The host sets its terminal here.
using KvwinMessageBoxFace = int (*)(const char* text, const char* caption, uint32_t type);
void kvwinSetMessageBoxFace(KvwinMessageBoxFace face);
void kvwinQueueMessageBoxAnswer(int answer);
// The message boxes shown so far, one "[caption] text" each, oldest first.
std::vector<std::string> kvwinMessageBoxes();
// Drops queued answers and both transcripts.
void kvwinResetDialogs();
// What the message boxes showed (one line per box) and what reached the debugger output.
const std::string& kvwinMessageBoxTranscript();
const std::string& kvwinDebugOutput();
