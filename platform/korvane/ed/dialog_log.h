// The host's dialogs as scripts and tests drive them: what each dialog showed, oldest first,
// and the answers queued for the dialogs still to come. Nothing is drawn on a screen: each
// dialog the host shows leaves one record here, where a test or a script (korv_dialog_log)
// reads it, and takes its answers from the dialog-answer queue (korv_dialog_answers).
//
// The queue holds one list of steps per dialog, taken by the next dialog that asks, whatever
// its kind (the host's file selection, the options dialog, DCL dialogs): a step ("key" "value")
// sets the tile of that key as typed and runs its action, a step ("key") picks a button,
// toggle or list entry. A dialog whose steps run out before it is closed is cancelled as
// Escape does; with no steps queued it is cancelled at once.
//
// Recorded so far: the alert box (kind "ALERT": the host's plain message box with its text and
// an OK button; it needs no answer, so it takes none from the queue), the switch to the text
// screen (kind "TEXTSCR", no answer) and the host's file
// selection (kind "FILE", see kvdb_host_services.h: its title, and the tiles "types" (the type
// descriptions joined by "|"), "type" (the index selected at first), "file" (the name proposed);
// its steps: ("type" "n") selects type n (from 0), ("file" "name") types the file name,
// ("accept") closes it with the file, ("cancel") cancels it).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct KvDialogRecord {
  std::string kind;  // "ALERT", "FILE"
  std::string text;  // what the dialog showed: its text or title
  std::vector<std::pair<std::string, std::string>> tiles;  // tile keys and values it showed
};

// One step of a dialog's answers: a key, with a value when the step types one.
struct KvDialogStep {
  std::string key;
  std::string value;
  bool hasValue = false;
};

extern "C" {
// Shows the alert box with the text (null shows an empty box). RTNORM.
int kvedAlert(const char* text);
// Switches to the text screen (recorded as kind "TEXTSCR"). RTNORM.
int kvedTextScr(void);
}

// The records so far, oldest first.
const std::vector<KvDialogRecord>& kvedDialogLog();
// Adds the record of a dialog shown.
void kvedDialogLogAdd(KvDialogRecord record);
// Forgets every record.
void kvedDialogLogClear();

// Queues the steps of one dialog to come.
void kvedDialogAnswersQueue(std::vector<KvDialogStep> steps);
// The steps of the dialog being shown (the oldest queued list, taken off the queue); false when
// nothing is queued, and the dialog is cancelled.
bool kvedDialogAnswersTake(std::vector<KvDialogStep>& steps);
// Dialogs that have steps queued.
size_t kvedDialogAnswersQueued();
void kvedDialogAnswersClear();
