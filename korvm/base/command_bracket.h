// Command bracketing: commands and script functions open a level of their document's save
// stack before they change the drawing and close it when they end. The outermost level also
// quiets the command line (CMDECHO 0, EXPERT 5, BLIPMODE 0), opens one undo group for the
// whole command and remembers the 2D-structure service's state; closing it ends the group,
// gives CMDECHO and that state back and runs the clean-up that other components hook onto the
// save stack (the selection-set registry frees the sets the command did not keep).
// Every opening and closing goes up to the application frame (base/frame_hooks.h), whose
// dispatcher announces it with the program events sendCmdStarted and sendCmdEnded (level,
// flags), so that other components can add items to the new level.
//
// The undo group goes through the working drawing's undo controller, or through the host's
// UNDO command while the editor runs "KNLEGIBLE". Its end is handed to the document's
// quiescent reactor when there is one, and so happens once the editor waits for a command
// again, after everything the command runs.
//
// Flags of mvl_saveex (with the push bits of save_stack.h): 0x001 a failed opening closes only
// the top level; 0x040 passed on with the event; 0x080 BLIPMODE unchanged; 0x400 no undo
// group; 0x800 refuse while a reference is edited in place; 0x1000 ask KvMe's command-state
// check (0x2000: ask it for a script call). Flags of mvl_unsave: 0x001 close only the top
// level (else back to the outermost); 0x002 no open level counts as success; the restore bits
// of save_stack.h.
#pragma once

#include <cstdint>

class KvApDocument;
class KvKn2dStructApi;

extern "C" {
// 1 when the level was opened, else 0 (nothing is left changed). reserved has no effect.
int mvl_saveex(int flags, void* reserved);
int mvl_save(int flags);
// mvl_save(0x500) and then mvl_se(); 1 only when both succeed.
int mvl_svcom(void);
// 1 when the level was closed and everything restored, else 0.
int mvl_unsave(int flags);
// 1 when mvl_unsave(0x101) answers 1.
int mvl_uncom(void);
// Sets CMDECHO, BLIPMODE, LIMCHECK, ORTHOMODE, OSMODE, SNAPMODE, PLINEWID, PICKSTYLE to 0 and
// OSNAPCOORD to 1, stopping at the first refusal; 1 when all were set.
int mvl_se(void);
// Hides (mode 1) or shows again (mode 0) the layout tabs of the current document; with another
// document, only notes the mode as that document's, for when it becomes current. 1 when done
// (other modes change nothing), 0 when the host offers no tab display or the document has no
// tab state.
int mvl_getsetshowtabs(int mode, KvApDocument* doc);
}

// The 2D-structure service's interface ("TessarinAssemblies" in the host's service
// dictionary); null while the dictionary, the service or the interface is missing.
KvKn2dStructApi* mvl_getKn2dStructApi();

// A scoped saver: save opens a level (once), the destructor closes exactly that level.
class KvNvSaverImpl {
 public:
  virtual ~KvNvSaverImpl() = default;
  virtual int save(int flags, void* reserved) = 0;
};

class KvNvSaverImplObj : public KvNvSaverImpl {
 public:
  KvNvSaverImplObj() = default;
  ~KvNvSaverImplObj() override;
  KvNvSaverImplObj(const KvNvSaverImplObj&) = delete;
  KvNvSaverImplObj& operator=(const KvNvSaverImplObj&) = delete;
  // Calls mvl_saveex only while nothing was saved yet; the status (1 saved, 0 not).
  int save(int flags, void* reserved) override;

 private:
  int16_t m_status = 0;
  uint8_t m_innerOnly = 0;
};

// A new scoped saver (null when out of memory); the caller deletes it.
KvNvSaverImpl* mvl_create_saver();

// One undo group around work that is no command of its own, so that one step takes it back:
// opened where the outermost save level opens its group, unless a group is open already or a
// command or script runs (that is one step already); Auto stays as it is. Ended when the
// holder goes.
class MvlUndoGroup {
 public:
  MvlUndoGroup();
  ~MvlUndoGroup();
  MvlUndoGroup(const MvlUndoGroup&) = delete;
  MvlUndoGroup& operator=(const MvlUndoGroup&) = delete;

 private:
  bool m_opened = false;
};
