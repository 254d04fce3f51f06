// The host's application services: what the host lets modules read and set about the
// application around its drawings. Modules reach the services through s_pServices, which is
// null while the host offers none.
#pragma once

#include <string>
#include <vector>

// The host's file selection and the callbacks through which modules take it over. Its twelve
// values, in order (the callbacks take the same):
//   a1  char** chosen       out: the file chosen, a heap text the caller frees (free()); set
//                           only when a file was chosen
//   a2  void* owner         the window it belongs to (may be null)
//   a3  const char* title
//   a4  int flags           KvFileSelectFlags
//   a5  const char* folder  where it starts (null: the working folder)
//   a6  const char* name    the file name proposed (may be null)
//   a7  int* readOnly       out: whether the file is to be opened read-only (may be null)
//   a8  const char* extensions   the extension of each file type, ";"-separated ("dxf;dwt")
//   a9  int* typeIndex      in: the file type selected at first, out: the one chosen (may be
//                           null: the first type)
//   a10 void* reserved
//   a11 const char* descriptions the description of each file type, "|"-separated (null: the
//                           extensions name the types)
//   a12 void* reserved
// It answers 0 when a file was chosen and RTCAN when the user cancelled. A callback answers
// kKvFileSelectNotHandled to leave the selection to the next callback, and in the end to the
// host's own dialog (whose answers come from the editor's dialog-answer queue).
typedef int (*KvFileSelectFn)(char** chosen, void* owner, const char* title, int flags, const char* folder,
                              const char* name, int* readOnly, const char* extensions, int* typeIndex,
                              void* reserved1, const char* descriptions, void* reserved2);

// The host's file search: RTNORM with the full path in result (resultLength bytes with the
// terminator), RTERROR when the file is not found.
typedef int (*KvFindFileFn)(const char* name, char* result, int resultLength);

enum KvFileSelectFlags : int {
  kKvFileSelectSave = 0x01,          // a file to write (else one to read)
  kKvFileSelectDrawingSave = 0x80,   // the drawing's Save As: its file and its format
};
constexpr int kKvFileSelectNotHandled = 431;
// The host's own dialog answers this to a host command that asked for it when no dialog can be
// answered (no callback took it, no answers are queued) but the command line can: the command
// asks for the file there, as with FILEDIA 0. Callbacks pass it on as any status.
constexpr int kKvFileSelectOnCommandLine = 432;

// A file-name mapping callback: asked with the name of a drawing the host is about to open, or
// to attach or reload as an external reference. It answers 0 with a heap text in *mapped (the
// host frees it with free()) to have that file used, kKvFileSelectNotHandled to leave the name
// to the next callback and in the end to the host.
typedef int (*KvMapFileFn)(char** mapped, const char* requested);

class KvDbHostApplicationServices {
 public:
  // Whether the layout and model tabs are shown (1, the default) or hidden (0).
  int layoutTabDisplay() const { return m_layoutTabs; }
  void setLayoutTabDisplay(int value) { m_layoutTabs = value ? 1 : 0; }

  // Keeps a file-selection callback under a name (a new one under a taken name replaces it);
  // with remove, the callback of that name goes (function not looked at). A primary callback
  // is asked before all others (the newest primary first), the others in the order they came.
  // False for a missing name or function, or a name to remove that is not kept.
  bool registerSelectFileCallback(const char* name, KvFileSelectFn callback, bool remove = false,
                                  bool primary = false);
  // The host's file selection (the twelve values above): the callbacks, then the host's own
  // dialog. A callback that is running is not asked again from inside itself.
  int selectFile(char** chosen, void* owner, const char* title, int flags, const char* folder, const char* name,
                 int* readOnly, const char* extensions, int* typeIndex, void* reserved1, const char* descriptions,
                 void* reserved2);
  // The names of the callbacks kept, in the order they are asked.
  std::vector<std::string> selectFileCallbacks() const;
  // Keeps and removes file-name mapping callbacks as registerSelectFileCallback does.
  bool registerMapFileCallback(const char* name, KvMapFileFn callback, bool remove = false, bool primary = false);
  // The name of the file the host uses for a requested one: that of the first mapping callback
  // that answers 0, else the requested name. A callback is not asked again from inside itself.
  std::string mapFileName(const std::string& requested);
  std::vector<std::string> mapFileCallbacks() const;
  // The slot of the mapping callback of a name (0 when none was ever kept under it), for a
  // module that takes its callback back and gives it again around each command: by its slot,
  // keepMapFileCallback does what registerMapFileCallback does by the name, without looking the
  // name up. A name's slot stays while the services last, whether its callback is kept or not.
  int mapFileCallbackSlot(const char* name) const;
  // registerMapFileCallback(name of slot, callback, callback == null, primary).
  bool keepMapFileCallback(int slot, KvMapFileFn callback, bool primary = false) {
    // The usual case, one module's one callback, is done here: alone, it stays in its place.
    if (m_mapCallbacks.size() == 1 && m_mapCallbacks.front().slot == slot) {
      Callback<KvMapFileFn>& c = m_mapCallbacks.front();
      if (!callback) {
        if (!c.kept) return false;
        c.kept = false;
        return true;
      }
      c.fn = callback;
      c.primary = primary;
      c.running = false;
      c.kept = true;
      return true;
    }
    return keepMapFileCallbackIn(slot, callback, primary);
  }
  // The host's own dialog (the editor installs it); answers the one it replaces.
  KvFileSelectFn setFileDialog(KvFileSelectFn dialog);

  // Looks a file up as the host does (the editor installs its search): 1 with the full path in
  // found, -1 when it is not there, 0 without a name or a search.
  int findFile(const char* name, std::string* found) const;
  KvFindFileFn setFileFinder(KvFindFileFn finder);

 private:
  // A callback taken back stays in its list, kept out (not asked, not listed), with its name: a
  // module that takes its callback back and gives it again around each command pays neither an
  // allocation nor a shift of the list.
  template <class Fn>
  struct Callback {
    std::string name;
    Fn fn;
    bool primary;
    bool running;
    bool kept;
    int slot;
  };
  template <class Fn>
  bool registerCallback(std::vector<Callback<Fn>>& list, const char* name, Fn callback, bool remove, bool primary);
  // The steps of a registration once the name's slot is found (it: the end for a new name).
  template <class Fn>
  bool registerAt(std::vector<Callback<Fn>>& list, typename std::vector<Callback<Fn>>::iterator it,
                  const char* name, Fn callback, bool remove, bool primary);
  template <class Fn, class Ask>
  static bool askEach(std::vector<Callback<Fn>>& list, Ask&& ask);
  bool keepMapFileCallbackIn(int slot, KvMapFileFn callback, bool primary);
  int m_layoutTabs = 1;
  std::vector<Callback<KvFileSelectFn>> m_callbacks;
  std::vector<Callback<KvMapFileFn>> m_mapCallbacks;
  KvFileSelectFn m_dialog = nullptr;
  KvFindFileFn m_finder = nullptr;
  int m_slots = 0;  // slots given out
};

extern KvDbHostApplicationServices* s_pServices;

// The thread types of the drafting standard in force, for the host's test face
// (korv_thread_types outer inner): the framework, which keeps the standards, installs the setter
// when it loads (null: none installed). The setter gives the pair it replaces in previous
// (outer, inner) and answers false, changing nothing, for a type it does not know.
typedef bool (*KvThreadTypesFn)(int outer, int inner, int previous[2]);
void kvdbSetThreadTypesHook(KvThreadTypesFn setter);
KvThreadTypesFn kvdbThreadTypesHook();
