// The host's DCL dialogs as modules drive them: load a file of definitions, create a dialog from
// one, bind actions to its tiles, set and read tile values and modes, draw into image tiles, and
// run it.
//
// Running: a dialog that starts takes the next list of steps from the dialog-answer queue
// (korvane/ed/dialog_log.h); with none queued at a terminal it is shown there as text and the
// user types its steps (see KvDialogAnswers); with neither it is cancelled. It plays them in
// order:
//   ("key" "value")  sets the tile's value as typed; its action runs with reason 2 for an edit
//                    box, reason 1 for any other tile (toggle, list, popup, slider, radio); a
//                    list that has items takes the positions of its items only ("2", or "0 3"
//                    in a list box of multiple selection; "" none in a list box), refused
//                    otherwise;
//   ("key")          picks a button, toggle (its value flips) or radio button: reason 1;
//   ("key" ENTER)    Enter pressed in the tile: its action runs with reason 1;
//   ("key" (x y))    picks an image button at that point: reason 1 with x and y.
// A step on a disabled tile, or on a key the dialog does not have, is refused and recorded. A
// tile without an action goes to the dialog's default action; without one, "accept" closes the
// dialog with 1 and "cancel" with 0. When the steps run out (or none were queued) the dialog is
// cancelled as Escape does: its cancel tile (is_cancel, else "cancel") is picked, and a dialog
// still open then closes with status 0. Each dialog leaves a record of kind "DCL" in the
// dialog log: its tiles at the start and after each step, the steps, and its status.
//
// List tiles (list_box, popup_list) hold the items a list made for them: start_list names the
// tile and how the items that follow go in (change the items from an index on, append, or a new
// list), add_list gives each item, end_list ends it. The tile's value is the position of the
// selected item, or the positions of the selected ones (a list box with multiple_select), from
// 0; a popup list with items always selects one. Each view of the dialog log carries the lists
// made.
//
// Image tiles measure 8 pixels per character of width and 16 per character of height (their
// "width" and "height" attributes; 10 by 3 characters when missing), as a dialog font of that
// cell size would show them.
#pragma once

extern "C" {

typedef struct KdsDialog* kds_hdlg;

// What an action receives: the dialog, the tile's key and value, its client data, why the action
// runs (1 picked or Enter, 2 edit box left, 3 slider dragged, 4 double click) and the point of an
// image-button pick.
typedef struct kds_callback_packet {
  kds_hdlg dialog;
  const char* tile;
  const char* value;
  void* client_data;
  int reason;
  long x, y;
} kds_callback_packet;

typedef void (*kds_callback)(kds_callback_packet* packet);

enum { KDS_CBR_SELECT = 1, KDS_CBR_LOST_FOCUS = 2, KDS_CBR_DRAG = 3, KDS_CBR_DOUBLE_CLICK = 4 };
enum { KDS_MODE_ENABLE = 0, KDS_MODE_DISABLE = 1, KDS_MODE_SETFOCUS = 2, KDS_MODE_SETSEL = 3, KDS_MODE_FLIP = 4 };

// Loads a DCL file (".dcl" added to a name without one) into *id (> 0). RTNORM, or RTERROR with
// the reader's error on the command line and *id -1.
int kds_load_dialog(const char* file, int* id);
int kds_unload_dialog(int id);
// Creates the dialog of that name from a loaded file; the default action (may be null) gets the
// tiles that have none of their own. The positioned form places it at x, y (-1, -1: centred).
int kds_new_dialog(const char* name, int id, kds_callback defaultAction, kds_hdlg* dialog);
int kds_new_positioned_dialog(const char* name, int id, kds_callback defaultAction, int x, int y, kds_hdlg* dialog);
// Runs the dialog (headless, see above); its status into *status. The dialog is gone afterwards.
int kds_start_dialog(kds_hdlg dialog, int* status);
// Closes the dialog with the status when the current action returns; the positioned form also
// answers where the dialog stood.
int kds_done_dialog(kds_hdlg dialog, int status);
int kds_done_positioned_dialog(kds_hdlg dialog, int status, int* x, int* y);
// Closes every open dialog with the status -1.
int kds_term_dialog(void);
int kds_action_tile(kds_hdlg dialog, const char* key, kds_callback action);
int kds_set_tile(kds_hdlg dialog, const char* key, const char* value);
// The tile's value, cut to size - 1 bytes.
int kds_get_tile(kds_hdlg dialog, const char* key, char* value, int size);
// 0 enable, 1 disable, 2 focus, 3 select the text of an edit box, 4 flip an image's highlight.
int kds_mode_tile(kds_hdlg dialog, const char* key, short mode);
int kds_get_attr_string(kds_hdlg dialog, const char* key, const char* attr, char* value, int size);
int kds_client_data_tile(kds_hdlg dialog, const char* key, void* data);
// Image tiles: the size in pixels, and drawing between start and end.
int kds_dimensions_tile(kds_hdlg dialog, const char* key, short* width, short* height);
int kds_start_image(kds_hdlg dialog, const char* key);
int kds_fill_image(int x, int y, int width, int height, int color);
int kds_vector_image(int x1, int y1, int x2, int y2, int color);
int kds_slide_image(int x, int y, int width, int height, const char* slide);
int kds_end_image(void);
// Lists: the tile (a list box or popup list), the operation (1 change the items from the index
// on, 2 append, 3 a new list) and the index for a change. Then each item, and the end. RTNORM,
// or RTERROR for a tile that is no list, a change beyond the items, or a list already started.
enum { KDS_LIST_CHANGE = 1, KDS_LIST_APPEND = 2, KDS_LIST_NEW = 3 };
int kds_start_list(kds_hdlg dialog, const char* key, short operation, short index);
int kds_add_list(const char* item);
int kds_end_list(void);
// Queues an expression of the script language to run after the current command, with the
// strings sent to the current document for execution. RTNORM, or RTERROR without a document
// or an expression.
int kds_queueexpr(const char* expression);
}
