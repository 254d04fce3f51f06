// Lines the user types: the command line and the prompts that read the terminal. A terminal gets
// line editing and history through libedit; other input is read line by line as it comes. Typed
// text is UTF-8 inside the host, whatever the terminal sent.
#include <fcntl.h>
#include <histedit.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <string>

#include "korvane/db/utf8.h"
#include "korvane/ed/input/input_state.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/lisp/kvlisp.h"
#include "korvane/rx/host_output.h"
#include "win/kvwin_system_libraries.h"

namespace {

// The terminal hung up: the input has ended.
volatile sig_atomic_t g_hungUp = 0;
// Escape raises the break: the terminal's quit character is Escape while the host works.
volatile sig_atomic_t g_escapeBreaks = 0;

// Ctrl-C, and the quit character while the host works (Escape), raise the user's break: a
// running expression stops, the next read answers cancel. The quit character typed while a line
// is read (the terminal's own, Ctrl-\) quits as it always does.
void onSignal(int sig) {
  if (sig == SIGHUP) {
    g_hungUp = 1;
  } else if (sig == SIGQUIT && !g_escapeBreaks) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    ::raise(SIGQUIT);
  } else {
    kvlispRaiseBreak();
  }
}

// Ctrl-C cancels instead of ending the program (and losing the drawing); a hang-up ends the
// input, so the run ends as it would at the end of the input, not in the middle of a save. No
// SA_RESTART: a read waiting for the terminal comes back at once.
void catchSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction sa {};
  sa.sa_handler = &onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  ::sigaction(SIGQUIT, &sa, nullptr);
}

bool takeInterrupt() { return kvlispTakeBreak(); }

// The terminal's own quit character, read before the host first changed it.
struct QuitKey {
  bool known = false;
  cc_t own = 0;
};
QuitKey& quitKey() {
  static QuitKey k;
  return k;
}

void setQuitKey(bool escape) {
  termios t {};
  if (::tcgetattr(STDIN_FILENO, &t) != 0) return;
  QuitKey& k = quitKey();
  if (!k.known) {
    k.known = true;
    k.own = t.c_cc[VQUIT];
    // The terminal gets its own back when the process ends.
    std::atexit([] { setQuitKey(false); });
  }
  g_escapeBreaks = escape ? 1 : 0;
  const cc_t want = escape ? cc_t{27} : k.own;
  if (t.c_cc[VQUIT] == want) return;
  t.c_cc[VQUIT] = want;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// While a line is read from the terminal, Escape is the line editor's (the start of a key's
// sequence); once it is read the host works, and Escape raises the break.
class ReadingTheTerminal {
 public:
  ReadingTheTerminal() { setQuitKey(false); }
  ~ReadingTheTerminal() { setQuitKey(true); }
  ReadingTheTerminal(const ReadingTheTerminal&) = delete;
  ReadingTheTerminal& operator=(const ReadingTheTerminal&) = delete;
};

// libedit, loaded the first time a line is typed at a terminal (kvwin_system_libraries.h):
// scripts and piped commands never use it.
#define KVED_EDITLINE_FUNCTIONS(X) \
  X(el_init) X(el_set) X(el_wset) X(el_get) X(el_source) X(el_wgets) X(history_winit) X(history_w)

struct EditLineFunctions {
#define KVED_POINTER(f) decltype(&::f) f = nullptr;
  KVED_EDITLINE_FUNCTIONS(KVED_POINTER)
#undef KVED_POINTER
  bool loaded = false;
};

const EditLineFunctions& editLine() {
  static const EditLineFunctions functions = [] {
    EditLineFunctions f;
    std::string why;
    if (void* library = kvwinOpenSystemLibrary("libedit.so.2", &why)) {
#define KVED_BIND(name) kvwinBindSystemFunction(library, #name, f.name, &why);
      KVED_EDITLINE_FUNCTIONS(KVED_BIND)
#undef KVED_BIND
      f.loaded = why.empty();
    }
    if (!f.loaded) std::fprintf(stderr, "Line editing is not available (%s): lines are read as typed.\n", why.c_str());
    return f;
  }();
  return functions;
}

// The line editor on the terminal.
class LineEditor {
 public:
  static LineEditor* instance() {
    static LineEditor* editor = [] {
      auto* e = new LineEditor;
      if (!e->m_el) {
        delete e;
        return static_cast<LineEditor*>(nullptr);
      }
      return e;
    }();
    return editor;
  }

  // RTNORM with the line, RTCAN for Ctrl-C, RTNONE at the end of the input.
  int read(std::string* line, bool* decoded) {
    LocaleScope scope(m_utf8);
    m_cancelled = false;
    m_decoded = false;
    m_prompt = kvhostCurrentLine();
    // The prompt is on the screen already; the editor draws it again from the first column so
    // that it knows where the typed text starts.
    std::fputs("\r", stdout);
    std::fflush(stdout);
    int count = 0;
    const wchar_t* text = editLine().el_wgets(m_el, &count);
    if (m_cancelled) return RTCAN;
    if (!text) return RTNONE;
    kvhostTypedLineEnded();
    std::wstring w(text, static_cast<size_t>(count));
    while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r')) w.pop_back();
    line->clear();
    for (wchar_t c : w) kvAppendUtf8(*line, static_cast<uint32_t>(c));
    *decoded = m_decoded;
    if (line->find_first_not_of(" \t") != std::string::npos) {
      HistEventW ev;
      editLine().history_w(m_history, &ev, H_ENTER, w.c_str());
    }
    return RTNORM;
  }

 private:
  // The editor measures and shows characters in a UTF-8 locale, whatever the program's own
  // locale is; only while it runs, so nothing else of the host changes with it.
  struct LocaleScope {
    explicit LocaleScope(locale_t loc) : previous(loc ? ::uselocale(loc) : nullptr) {}
    ~LocaleScope() {
      if (previous) ::uselocale(previous);
    }
    locale_t previous;
  };

  LineEditor() {
    m_utf8 = ::newlocale(LC_CTYPE_MASK, "", nullptr);
    if (m_utf8 && std::strcmp(::nl_langinfo_l(CODESET, m_utf8), "UTF-8") != 0) {
      ::freelocale(m_utf8);
      m_utf8 = nullptr;
    }
    if (!m_utf8) m_utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    LocaleScope scope(m_utf8);
    if (!editLine().loaded) return;
    m_el = editLine().el_init("korv", stdin, stdout, stderr);
    if (!m_el) return;
    m_history = editLine().history_winit();
    HistEventW ev;
    editLine().history_w(m_history, &ev, H_SETSIZE, 500);
    editLine().history_w(m_history, &ev, H_SETUNIQUE, 1);
    editLine().el_set(m_el, EL_CLIENTDATA, this);
    editLine().el_set(m_el, EL_EDITOR, "emacs");
    editLine().el_set(m_el, EL_SIGNAL, 1);
    editLine().el_wset(m_el, EL_HIST, editLine().history_w, m_history);
    editLine().el_set(m_el, EL_PROMPT, &LineEditor::promptText);
    editLine().el_set(m_el, EL_GETCFN, &LineEditor::readChar);
    editLine().el_set(m_el, EL_ADDFN, "korv-cancel", "cancel the prompt", &LineEditor::cancel);
    editLine().el_set(m_el, EL_BIND, "^C", "korv-cancel", nullptr);
    editLine().el_source(m_el, nullptr);  // the user's own bindings (~/.editrc)
  }

  static LineEditor* of(EditLine* el) {
    void* self = nullptr;
    editLine().el_get(el, EL_CLIENTDATA, &self);
    return static_cast<LineEditor*>(self);
  }

  static char* promptText(EditLine* el) { return const_cast<char*>(of(el)->m_prompt.c_str()); }

  static unsigned char cancel(EditLine* el, int) {
    of(el)->m_cancelled = true;
    return CC_EOF;
  }

  static constexpr unsigned char kEscape = 27;

  // Whether more of the terminal's input is there or comes at once: a key's sequence arrives
  // whole, a key typed after Escape comes later than this.
  static bool inputFollows() {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, kSequenceWaitMs) > 0;
  }
  static constexpr int kSequenceWaitMs = 50;

  // One byte of the terminal: 1, 0 at the end of the input, -1 for Ctrl-C.
  int nextByte(unsigned char* b) {
    if (!m_back.empty()) {
      *b = m_back.front();
      m_back.pop_front();
      return 1;
    }
    for (;;) {
      if (g_hungUp) return 0;
      if (takeInterrupt()) return -1;
      ssize_t n = ::read(STDIN_FILENO, b, 1);
      if (n == 1) return 1;
      if (n == 0 || errno != EINTR) return 0;
    }
  }

  // One character for the editor. A byte sequence that is not UTF-8 is read as Windows-1252, a
  // byte at a time, and the line is marked for the warning.
  static int readChar(EditLine* el, wchar_t* out) {
    LineEditor* self = of(el);
    unsigned char lead = 0;
    int got = self->nextByte(&lead);
    if (got < 0) {
      *out = 3;  // Ctrl-C, bound to the cancel
      return 1;
    }
    if (got == 0) return 0;
    // Escape alone cancels the prompt as Ctrl-C does; Escape that begins a key's sequence (the
    // arrows, Home...) comes with the rest of it, and goes on to the editor.
    if (lead == kEscape && self->m_back.empty() && !inputFollows()) {
      *out = 3;
      return 1;
    }
    std::string seq(1, static_cast<char>(lead));
    int len = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    for (int k = 1; k < len; ++k) {
      unsigned char c = 0;
      int r = self->nextByte(&c);
      if (r < 0) kvlispRaiseBreak();  // seen after this character
      if (r <= 0) break;
      seq += static_cast<char>(c);
      if ((c & 0xC0) != 0x80) break;
    }
    bool changed = false;
    std::string utf8 = kvToUtf8(seq, &changed);
    if (changed) {
      // Only the lead byte is this character; the others are read again.
      for (size_t i = seq.size(); i > 1; --i) self->m_back.push_front(static_cast<unsigned char>(seq[i - 1]));
      utf8 = kvToUtf8(seq.substr(0, 1));
      self->m_decoded = true;
    }
    *out = static_cast<wchar_t>(firstCodePoint(utf8));
    return 1;
  }

  // The code point of well-formed UTF-8 that holds one character.
  static uint32_t firstCodePoint(const std::string& s) {
    auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return c;
    int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    uint32_t cp = c & (0x7F >> len);
    for (int k = 1; k < len && k < static_cast<int>(s.size()); ++k) cp = (cp << 6) | (s[k] & 0x3F);
    return cp;
  }

  EditLine* m_el = nullptr;
  HistoryW* m_history = nullptr;
  locale_t m_utf8 = nullptr;
  std::string m_prompt;
  std::deque<unsigned char> m_back;
  bool m_cancelled = false;
  bool m_decoded = false;
};

bool isTerminal(int fd) { return ::isatty(fd) != 0; }

}  // namespace

void kvedCatchBreakKeys(void) { catchSignals(); }

int kvedTerminalHungUp(void) { return g_hungUp ? 1 : 0; }

int kvedReadTypedLine(std::string* line) {
  if (!line) return RTERROR;
  line->clear();
  bool terminal = isTerminal(STDIN_FILENO);
  std::optional<ReadingTheTerminal> reading;
  if (terminal) {
    catchSignals();
    reading.emplace();
    if (g_hungUp) return RTNONE;
    if (takeInterrupt()) return RTCAN;
  }
  bool decoded = false;
  LineEditor* editor = terminal && isTerminal(STDOUT_FILENO) ? LineEditor::instance() : nullptr;
  if (editor) {
    int st = editor->read(line, &decoded);
    if (st != RTNORM) return st;
  } else {
    std::string raw;
    if (!std::getline(std::cin, raw)) {
      // A terminal's end of input (Ctrl-D) is not for good: the next read waits again.
      if (terminal) {
        std::cin.clear();
        std::clearerr(stdin);
      }
      if (terminal && takeInterrupt()) return RTCAN;
      return RTNONE;
    }
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (terminal) kvhostTypedLineEnded();
    // A terminal without the line editor: Escape alone on the line cancels as Ctrl-C does.
    if (terminal && raw == "\x1b") return RTCAN;
    *line = kvToUtf8(raw, &decoded);
  }
  if (decoded) {
    kvinput::DocState& d = kvinput::doc();
    if (!d.typedTextDecoded) {
      d.typedTextDecoded = true;
      kvhostWrite("\nWarning: typed text that is not UTF-8 was read as Windows-1252.\n");
    }
  }
  return RTNORM;
}
