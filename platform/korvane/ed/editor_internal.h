// What the host's editor units share among themselves (not for modules).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/ed/kved_commands.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/kvrx_host.h"

class KvDbEntity;
class KvDbUndoController;

// Makes a document current for the host's own work (module messages) without notifications:
// its database becomes the working database and its script environment the current one.
// Returns the document that was current.
KvApDocument* kvedSwitchQuietly(KvApDocument* doc);

// Command state of the current document, kept by the command machinery.
void kvedBeginCommand(KvApDocument* doc, const std::string& globalName, bool transparent);
void kvedEndCommand(KvApDocument* doc);
// Closes the undo step of the outermost command once its end has been told (kvedEndCommand
// leaves it open), so that what reactors change at the command's end is part of the step.
void kvedEndUndoStep(KvApDocument* doc);
// The current command of a document as it was typed (empty: none runs).
void kvedSetCommandAsTyped(KvApDocument* doc, const std::string& name);
// Whether the document is one of the open ones (without a copy of their list).
bool kvedIsOpenDocument(KvApDocument* doc);
// The undo controller of a document's drawing (null without one).
KvDbUndoController* kvedUndoController(KvApDocument* doc);
// Recorded by UNDO's options.
void kvedRecordUndo(KvApDocument* doc, const std::string& what);
// The host's own setting of UNDOCTL (bits KV_UNDOCTL_*).
void kvedSetUndoCtl(KvApDocument* doc, int16_t value);
// What the last ERASE of a document erased (entity names), for OOPS; taking them forgets them.
void kvedSetLastErased(KvApDocument* doc, std::vector<int64_t> names);
// While the guard lives, an evaluation at the top level that runs no command counts as the user
// at the prompt (CMDACTIVE without its script bit): automation that plays the user's input.
class KvEdAtPrompt {
 public:
  explicit KvEdAtPrompt(KvApDocument* doc);
  ~KvEdAtPrompt();
  KvEdAtPrompt(const KvEdAtPrompt&) = delete;
  KvEdAtPrompt& operator=(const KvEdAtPrompt&) = delete;

 private:
  KvApDocument* m_doc;
  bool m_cleared = false;
};
std::vector<int64_t> kvedTakeLastErased(KvApDocument* doc);
// Erases the entities as ERASE does, so that OOPS brings them back; says how many were left on
// locked layers.
void kvedEraseForOops(KvApDocument* doc, const std::vector<KvDbObjectId>& ids);
// Whether an existing file is asked about: kAsk (No asks the name again), kNoEnds (No ends
// the command: RTCAN), kNone (it is replaced unasked).
enum class KvReplaceQuestion { kAsk, kNoEnds, kNone };
// The file name a command asks for (".dxf" added when it has none); an existing file is
// replaced after a Yes. RTNORM, RTCAN or RTERROR.
int kvedAskFileName(const std::string& question, const std::string& current, const std::string& own, std::string* path,
                    KvReplaceQuestion replace = KvReplaceQuestion::kAsk);
// A file name as the host's files take it: "\" separates folders as "/" does.
std::string kvedHostPath(std::string name);
// A file command asks through the host's file dialog: FILEDIA is 1 and no answers wait for it
// (a script's command call with its answers, or answers queued, use the command line).
bool kvedFileDialogWanted();
// While it lives, a save of a document says "Saved FILE." also outside a command (the host's
// question before it drops a drawing's changes); a save inside a command always does.
class KvEdAnnouncedSave {
 public:
  KvEdAnnouncedSave();
  ~KvEdAnnouncedSave();
  KvEdAnnouncedSave(const KvEdAnnouncedSave&) = delete;
  KvEdAnnouncedSave& operator=(const KvEdAnnouncedSave&) = delete;
};
// The host's file dialog for a command: RTNORM with the path chosen (read-only answer in
// *readOnly when given), RTCAN, RTERROR; RTNONE when no dialog can be answered (no callback
// took it, no dialog answers are queued) but the command line can (the terminal, a piped
// input): the command then asks for the file there, as with FILEDIA 0.
int kvedAskFileDialog(const char* title, const std::string& proposed, const char* extensions, int flags,
                      std::string* path, bool* readOnly = nullptr);

// A prompt of the running command was cancelled (kvedNoteInputCancelled); taking the mark
// clears it.
void kvedMarkCancel(KvApDocument* doc);
bool kvedTakeCancel(KvApDocument* doc);
// Tells the document's input-context reactors that it waits for a command again, when neither
// a command nor a top-level script evaluation runs in it any more.
void kvedNotifyQuiescent(KvApDocument* doc);
// Runs one command named on the command line (prefixes "_", ".", "'"). outerCount: the number
// of pending answers that belong to an outer command call and must stay. RTNORM, RTCAN, RTERROR.
int kvedRunCommandLine(const char* text, int outerCount);
// A command typed at a prompt with "'" in front runs inside the command that asked, when it
// is a transparent one (else a message says it may not); a name without a command that names a
// "C:" script function calls it. kKvTransparentRan when the text named either,
// kKvTransparentPoint when the function answered a point (into point), kKvTransparentCancelled
// when the user cancelled inside it (the cancel stays marked for the command that asked),
// kKvNotTransparent when it is an answer like any other (KvEdTransparent).
int kvedRunTransparent(const std::string& text, double* point);
// kvedCmd for the words of a line of the command line: typed, their answers were typed at the
// keyboard (else they are a script's, as kvedCmd's are).
int kvedCmdFrom(const resbuf* args, bool typed);
// Session commands run in the application context (isApplicationContext) while they run.
void kvedEnterApplicationContext(bool enter);
// The file at a path, or the one in its folder whose name differs only in case (as Windows
// finds it); empty when there is none.
std::string kvedFindIgnoringCase(const std::string& path);

// Whether the entity shows on the sheet: visible, on a layer that is on and thawed.
bool kvedEntityShown(const KvDbEntity* e);
// The entities of the working drawing's current space that are shown (kvedEntityShown), in
// their order: false with the reason in *why (may be null) when there is no drawing or its
// space cannot be read.
bool kvedShownEntities(std::vector<KvDbObjectId>& ids, std::string* why);
