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
// ("accept") closes it with the file, ("cancel") cancels it), and DCL dialogs (kind "DCL", see
// korvane/ui/kds_dialogs.h: the dialog's name, its tiles as they were when it closed, what it
// showed at its start and after each step, and the steps taken). DCL dialogs take two more kinds
// of step: Enter pressed in a tile, and a pick of an image button at a point.
#pragma once

#include <string>
#include <utility>
#include <vector>

// What a DCL dialog showed at one moment: the values of its keyed tiles, the keys of those
// disabled, the tile with the focus, and the images drawn so far ("fill key x y w h colour",
// "vector key x1 y1 x2 y2 colour", "slide key x y w h name").
struct KvDialogView {
  std::vector<std::pair<std::string, std::string>> tiles;
  std::vector<std::string> disabled;
  std::string focus;
  std::vector<std::string> images;
  // Dialogs of the host's dialog classes: the context-help file and the controls' help ids
  // ("id:help"), when they have any.
  std::vector<std::string> help = {};
};

struct KvDialogRecord {
  std::string kind;  // "ALERT", "FILE", "DCL"
  std::string text;  // what the dialog showed: its text or title
  std::vector<std::pair<std::string, std::string>> tiles;  // tile keys and values it showed
  // DCL dialogs: what they showed at their start and after each step, the steps as taken
  // ("key=value", "enter key", "pick key", "pick key x,y", "refused key: why", "escape") and
  // the status they closed with. The host's file selection and options dialog: the steps they
  // refused ("refused key: no such tile").
  std::vector<KvDialogView> views = {};
  std::vector<std::string> steps = {};
  int status = 0;
  std::string title = {};                // its label
  std::vector<std::string> labels = {};  // the labels of its texts without key (its message)
  int x = -1, y = -1;                    // where it was shown (-1 -1: centred)
};

// One step of a dialog's answers: a key, with a value when the step types one; or Enter pressed
// in the tile; or a pick of the tile (an image button) at a point.
struct KvDialogStep {
  std::string key;
  std::string value;
  bool hasValue = false;
  bool enter = false;
  bool hasPoint = false;
  int x = 0, y = 0;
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
// Adds a dialog's record when the dialog closes (the scope ends, whichever way), with what its
// steps did meanwhile: a step for a key the dialog lacks is kept as "refused key: no such tile".
class KvDialogLogged {
 public:
  explicit KvDialogLogged(KvDialogRecord& record) : m_record(record) {}
  ~KvDialogLogged() {
    try {
      kvedDialogLogAdd(std::move(m_record));
    } catch (...) {
    }
  }
  KvDialogLogged(const KvDialogLogged&) = delete;
  KvDialogLogged& operator=(const KvDialogLogged&) = delete;

 private:
  KvDialogRecord& m_record;
};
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
