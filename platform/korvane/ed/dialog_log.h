// The host's dialogs as scripts and tests drive them: what each dialog showed, oldest first,
// and the answers queued for the dialogs still to come. Nothing is drawn on a screen: each
// dialog the host shows leaves one record here, where a test or a script (korv_dialog_log)
// reads it, and takes its answers from the dialog-answer queue (korv_dialog_answers).
//
// The queue holds one list of steps per dialog, taken by the next dialog that asks, whatever
// its kind (the host's file selection, the options dialog, DCL dialogs): a step ("key" "value")
// sets the tile of that key as typed and runs its action, a step ("key") picks a button,
// toggle or list entry. A dialog whose steps run out before it is closed is cancelled as
// Escape does; with no steps queued it is answered at a terminal (below), else cancelled at
// once. A dialog that cannot be shown drops the list queued for it (kvedDialogAnswersDrop).
//
// Recorded so far: the alert box (kind "ALERT": the host's plain message box with its text and
// an OK button; it takes no answer from the queue, and at a terminal it shows its text and
// waits for the OK), the switch to the text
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
  // DCL dialogs: the items of the list tiles a list was made for.
  std::vector<std::pair<std::string, std::vector<std::string>>> lists = {};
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
// A dialog that was to be shown could not be (its file, definition or template failed): the
// steps queued for it go with it, and its record's steps say so ("not shown: why", "dropped N
// steps"). False when none were queued (nothing is added).
bool kvedDialogAnswersDrop(const std::string& why, std::vector<std::string>& recordSteps);
// The same for a dialog that leaves no record of its own: a record of the kind and name, with
// those steps and the status -1, is added to the log when steps were dropped.
void kvedDialogAnswersDrop(const std::string& kind, const std::string& name, const std::string& why);

// --- The dialog at a terminal ---------------------------------------------------------------
//
// A dialog with no steps queued, shown while the host reads a terminal, is shown there as text:
// its title, its texts, then each tile or control with its key (or control id), kind, label,
// value and state, list items numbered from 0 (as a list's value counts them), the selected
// ones marked "*" (ticked ones "+"). The user types a step, which goes to the dialog as a queued
// step does: "key=value" sets a tile as typed ("key=N" picks list item N, of a combo box too,
// "key=+N" and "key=-N" tick and untick one; a value in double quotes keeps its blanks and is
// typed as it stands), "key" picks a button, toggle or radio button, "key ENTER" presses
// Enter in the tile, "key x,y" picks an image button at a point; Enter alone picks the default
// button, Ctrl-C (or the end of the input) cancels as Escape does. After each step the dialog is
// shown again as its actions left it. With neither steps queued nor a terminal, the dialog is
// cancelled and says so on the command line ("Dialog NAME cancelled: no answers.").

// One tile or control as the text face shows it.
struct KvDialogFaceTile {
  std::string key;    // the key or control id
  std::string kind;   // "button", "toggle", "edit box", "list box", ...
  std::string label;
  std::string value;
  bool showValue = true;  // buttons show none
  bool disabled = false;
  bool isList = false;  // items picked by position (else by their text: a combo box)
  bool ticks = false;   // its items are ticked and unticked ("key=+N", "key=-N")
  std::vector<std::string> items;  // list items, numbered from 0
  std::vector<int> marks;          // per item: 1 selected, 2 ticked, 3 both
};

// One line of the dialog's face: a heading or text (tile < 0), or a tile.
struct KvDialogFaceLine {
  std::string text;
  int tile = -1;
};

struct KvDialogFace {
  std::string name;   // as the dialog is known (its definition's name)
  std::string title;  // its caption
  std::vector<KvDialogFaceLine> lines;
  std::vector<KvDialogFaceTile> tiles;
  std::string defaultKey;  // what Enter picks ("" none)
  std::string note;  // what became of the last step when it was refused
};

// The face of one of the host's simple dialogs: the record's tiles (kind and labels as given;
// a missing label is the tile's key), then the buttons OK ("accept", the default) and Cancel
// ("cancel"), the last refused step as note.
KvDialogFace kvedDialogSimpleFace(const KvDialogRecord& record, const std::string& kind,
                                  const std::vector<std::string>& labels = {});
// The dialog as text (what the terminal shows before each step).
std::string kvedDialogFaceText(const KvDialogFace& face);
// Reads a typed step against the dialog's face: false with *why when it is no step.
bool kvedDialogParseStep(const std::string& typed, const KvDialogFace& face, KvDialogStep& step, std::string* why);

// Where dialogs read typed steps instead of the terminal (tests): a function answering RTNORM
// with a line, RTCAN for Ctrl-C or RTNONE at the end of the input. Null: the host's terminal.
using KvDialogTerminalReader = int (*)(std::string* line);
void kvedDialogSetTerminal(KvDialogTerminalReader reader);
// Whether a dialog shown now is answered at a terminal (or the reader that stands for one).
bool kvedDialogAtTerminal();

// The answers of one dialog while it runs: the list queued for it, taken off the queue when it
// starts; else, at a terminal, what the user types there; else none (the dialog is cancelled,
// and says so once on the command line).
class KvDialogAnswers {
 public:
  explicit KvDialogAnswers(std::string name);
  KvDialogAnswers(const KvDialogAnswers&) = delete;
  KvDialogAnswers& operator=(const KvDialogAnswers&) = delete;
  // The next step; the face (what the dialog shows now) is made only at a terminal. False when
  // there is none: the steps ran out, the user cancelled, or none came.
  template <class Face>
  bool next(Face face, KvDialogStep& step) {
    if (m_source != Source::Terminal) return nextQueued(step);
    return ask(face(), step);
  }
  // A choice inside the current step (a pop-up menu): the next queued step when its key is key
  // (used up); at a terminal the title and the choices (one line each, as the caller words
  // them) are shown and one is typed. False when none is chosen.
  bool choose(const char* key, const std::string& title, const std::vector<std::string>& choices, std::string& value);
  // Whether the user cancelled at the terminal (Ctrl-C, or the end of the input).
  bool cancelled() const { return m_cancelled; }

 private:
  enum class Source { None, Queued, Terminal };
  bool nextQueued(KvDialogStep& step);
  bool ask(const KvDialogFace& face, KvDialogStep& step);
  std::string m_name;
  Source m_source = Source::None;
  std::vector<KvDialogStep> m_steps;
  size_t m_next = 0;
  bool m_said = false;
  bool m_cancelled = false;
};
