/*
 * Answers a set of Windows calls with POSIX ones: temporary paths and files, the login name,
 * message boxes with their hooks, debugger text and a millisecond tick. MessageBoxA draws nothing
 * itself: it records the box, then takes an answer from the queue, from the installed face or from
 * the box's default button, in that order. A Help answer ends no box; it goes through the hook
 * chain as a WM_COMMAND and the next answer is sought. The queue, the transcripts and the face
 * share one state object, and the hooks live in a list of their own.
 */
#include "win/kvwin_system.h"
#include "win/kvwin_time.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

struct DialogState {
  std::deque<int> answers;
  std::string boxes;
  std::vector<std::string> shown;  // the same, one box each
  std::string debug;
  // Left alone by kvwinResetDialogs, so an installed face outlasts a reset.
  KvwinMessageBoxFace face = nullptr;
};

DialogState& dialogs() {
  // Built on first use, so a call made during static initialization finds it ready.
  static DialogState s;
  return s;
}

}  // namespace

struct KvwinHook {
  HOOKPROC proc;
};

namespace {

// The call-window-procedure hooks of the thread, newest first.
std::vector<KvwinHook*>& hooks() {
  static std::vector<KvwinHook*> h;
  return h;
}

// Runs the hook at this place in the chain. An index past the end answers 0, which covers both an
// empty list and the oldest hook passing a message on.
LRESULT callFrom(size_t index, int code, WPARAM wParam, LPARAM lParam) {
  std::vector<KvwinHook*>& h = hooks();
  return index < h.size() ? h[index]->proc(code, wParam, lParam) : 0;
}

// A message the box sends to its window procedure, seen by the hooks first.
void sendThroughHooks(uint32_t message, WPARAM wParam, LPARAM lParam) {
  // The structure lives on this stack frame, so a hook may use the pointer only until it returns.
  // The values follow the field order of CWPSTRUCT, lParam first.
  CWPSTRUCT cwp{lParam, wParam, message, nullptr};
  callFrom(0, HC_ACTION, 0, reinterpret_cast<LPARAM>(&cwp));
}

}  // namespace

extern "C" {

uint32_t GetTempPathA(uint32_t size, char* buf) {
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env && *env) ? env : "/tmp";
  if (dir.back() != '/') dir += '/';
  // The two results differ by the terminator: for "/tmp/" a size of 5 answers 6 (the room needed),
  // while a size of 6 copies the text and answers 5.
  if (!buf || dir.size() + 1 > size) return static_cast<uint32_t>(dir.size() + 1);
  std::memcpy(buf, dir.c_str(), dir.size() + 1);
  return static_cast<uint32_t>(dir.size());
}

uint32_t GetTempFileNameA(const char* dir, const char* prefix, uint32_t unique, char* out) {
  if (!dir || !out) return 0;
  std::string base(*dir ? dir : ".");
  for (char& c : base)
    if (c == '\\') c = '/';
  if (base.back() != '/') base += '/';
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  auto nameFor = [&](uint32_t n) {
    char num[16];
    // Only the low 16 bits enter the name: 0x12345 gives "2345".
    std::snprintf(num, sizeof num, "%X", n & 0xFFFFu);
    return base + pre + num + ".tmp";
  };
  if (unique != 0) {
    std::string name = nameFor(unique);
    // out is taken to hold 260 bytes, so the longest name is 259 characters and its terminator.
    if (name.size() >= 260) return 0;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return unique & 0xFFFFu;
  }
  // Start at a number that differs between processes, as Windows starts at the clock.
  uint32_t start = (static_cast<uint32_t>(getpid()) * 2654435761u) & 0xFFFFu;
  // Tries each 16-bit number once, wrapping from FFFF to 0. Zero is skipped because as a result it
  // means failure.
  for (uint32_t i = 0; i < 0x10000u; ++i) {
    uint32_t n = ((start + i) & 0xFFFFu);
    if (n == 0) continue;
    std::string name = nameFor(n);
    if (name.size() >= 260) return 0;
    // O_EXCL makes the test for an existing file and its creation one step, so two processes
    // cannot both be given the same name.
    int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(out, name.c_str(), name.size() + 1);
      return n;
    }
    // Only a name already in use is worth another number; an error such as a missing folder would
    // come back for the next one too.
    if (errno != EEXIST) return 0;
  }
  return 0;
}

int GetUserNameA(char* buf, uint32_t* size) {
  if (!buf || !size) return 0;
  std::string name;
  if (const char* env = std::getenv("USER"); env && *env) name = env;
  // The password database is asked only when USER is unset or empty.
  if (name.empty())
    if (passwd* pw = getpwuid(getuid())) name = pw->pw_name;
  // On failure *size tells the room needed: "anna" with a size of 4 fails and sets it to 5.
  if (name.empty() || name.size() + 1 > *size) {
    *size = static_cast<uint32_t>(name.size() + 1);
    return 0;
  }
  std::memcpy(buf, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size() + 1);
  return 1;
}

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type) {
  DialogState& d = dialogs();
  std::string shown = "[";
  shown.append(caption ? caption : "").append("] ").append(text ? text : "");
  d.boxes.append(shown).append("\n");
  d.shown.push_back(std::move(shown));
  // Help answers at the front are used up before the real one: with kvwinHelpAnswer and then IDYES
  // queued, a box with MB_HELP calls the hooks once and answers IDYES.
  while (!d.answers.empty() && d.answers.front() == kvwinHelpAnswer) {
    d.answers.pop_front();
    if (type & MB_HELP) sendThroughHooks(WM_COMMAND, kvwinHelpAnswer, 0);
  }
  if (!d.answers.empty()) {
    int a = d.answers.front();
    d.answers.pop_front();
    return a;
  }
  // Nothing queued: the face asks (the Help button leaves the box open for the next answer).
  for (int asked = 0; d.face && asked < 1000; ++asked) {
    // The count limits a face that answers Help again and again; after 1000 rounds the default
    // button decides.
    const int a = d.face(text ? text : "", caption ? caption : "", type);
    if (a != kvwinHelpAnswer) {
      // Zero or a negative number means the face could not ask, so the default button is used.
      if (a > 0) return a;
      break;
    }
    if (type & MB_HELP) sendThroughHooks(WM_COMMAND, kvwinHelpAnswer, 0);
  }
  // Nothing queued: the box answers its default button (the first, or the one MB_DEFBUTTON2/3
  // names), as Enter would.
  static const int kButtons[6][3] = {{IDOK, IDOK, IDOK},         {IDOK, IDCANCEL, IDCANCEL}, {IDABORT, IDRETRY, IDIGNORE},
                                     {IDYES, IDNO, IDCANCEL},    {IDYES, IDNO, IDNO},        {IDRETRY, IDCANCEL, IDCANCEL}};
  uint32_t kind = type & 0xF;
  // Bits 0 to 3 choose the row of buttons and bits 8 to 11 the default one: MB_YESNO with
  // MB_DEFBUTTON2 is 0x104, so row 4, column 1, IDNO.
  uint32_t def = (type >> 8) & 0xF;
  if (kind > 5) return IDOK;
  return kButtons[kind][def > 2 ? 0 : def];
}

uint32_t GetCurrentThreadId(void) { return static_cast<uint32_t>(::gettid()); }

HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, void*, uint32_t threadId) {
  if (kind != WH_CALLWNDPROC || !proc || threadId != GetCurrentThreadId()) return nullptr;
  try {
    HHOOK hook = new KvwinHook{proc};
    // The newest hook goes to index 0, where sendThroughHooks begins.
    hooks().insert(hooks().begin(), hook);
    return hook;
  } catch (...) {
    return nullptr;
  }
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  std::vector<KvwinHook*>& h = hooks();
  for (size_t i = 0; i < h.size(); ++i)
    if (h[i] == hook) return callFrom(i + 1, code, wParam, lParam);
  return 0;
}

int UnhookWindowsHookEx(HHOOK hook) {
  std::vector<KvwinHook*>& h = hooks();
  for (auto it = h.begin(); it != h.end(); ++it)
    if (*it == hook) {
      h.erase(it);
      // The handle is gone after this; the caller must not use it again.
      delete hook;
      return 1;
    }
  return 0;
}

void OutputDebugStringA(const char* text) {
  if (!text) return;
  dialogs().debug += text;
  // A debugger outside the process: the file named by KORV_DEBUGGER_LOG, appended to (it also
  // hears what modules write while they are unloaded at the program's end).
  if (const char* log = std::getenv("KORV_DEBUGGER_LOG"); log && *log) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fputs(text, f);
      std::fclose(f);
    }
  }
}

}  // extern "C"

void kvwinQueueMessageBoxAnswer(int answer) { dialogs().answers.push_back(answer); }

void kvwinSetMessageBoxFace(KvwinMessageBoxFace face) { dialogs().face = face; }

// Returns a copy, which later boxes and resets do not change.
std::vector<std::string> kvwinMessageBoxes() { return dialogs().shown; }

void kvwinResetDialogs() {
  DialogState& d = dialogs();
  d.answers.clear();
  d.boxes.clear();
  d.shown.clear();
  d.debug.clear();
}

// This and the next function return references to the live texts, which grow with later output and
// are emptied by kvwinResetDialogs.
const std::string& kvwinMessageBoxTranscript() { return dialogs().boxes; }
const std::string& kvwinDebugOutput() { return dialogs().debug; }

extern "C" uint32_t GetTickCount(void) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The result wraps to 0 after 2^32 milliseconds, about 49.7 days; an unsigned difference of two
  // readings stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}
