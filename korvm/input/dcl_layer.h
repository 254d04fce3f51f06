// The dialog layer over the host's DCL dialogs. Dialog files are found through the configured
// paths of a module ("<module>@paths@?dclpath" for the user's language folder, "<module>@paths@
// dclpath" for the originals), generated from their original ("<name>.dd") and translation table
// ("<name>.dat") into the user's language when missing, loaded once and kept. Every dialog is
// created with one dispatching action: the layer binds actions per tile, remembers where each
// dialog stood when it closed with a status other than 0, and insists that dialogs close through
// mvl_dcldone (a dialog that closes otherwise gets the "BUG" box).
//
// Script symbols shared with the script files: "mvldclwinclose" (1 close requested, 2 close from
// outside) and "mvldclaus" (T: the dialogs are to be abandoned).
#pragma once

#include "korvane/db/resbuf.h"
#include "korvane/ui/kds_dialogs.h"

extern "C" {
// Loads the dialog file of the module (null: the file name as given, in the current folder) into
// *id. A name starting with "!" reloads a file loaded already; ".dcl" in the name is cut there.
// 1 loaded (or loaded already), 0 failure.
int mvl_dclload(const char* module, const char* file, int* id);
// The language folder below the dialog paths: always "".
const char* mvl_dclgetcurlangdir(const char* module);
// Creates the dialog (at its remembered position when it has one) with the layer's dispatcher;
// the tile "help" opens the help topic named after the dialog. The host's status.
int mvl_dclnew(const char* name, int id, kds_callback defaultAction, kds_hdlg* dialog);
// Binds an action to a tile: RTNORM, or 3 for a dialog the layer does not know or a key of more
// than 31 characters.
int mvl_dclaction(kds_hdlg dialog, const char* key, kds_callback action);
// Runs the dialog; its close status into *status. The host's status.
int mvl_dclstart(kds_hdlg dialog, int* status);
// Closes the dialog with the status when the current action returns. 1.
int mvl_dcldone(kds_hdlg dialog, int status);
// Closes the open dialog from outside: status -2 and "mvldclaus" T with flag, else -1. 1.
int mvl_dclterm(int flag);
int mvl_dclsetdata(kds_hdlg dialog, void* data);
void* mvl_dclgetdata(kds_hdlg dialog);
// The standard cancel action: mvl_dcldone with 0.
int mvldial_cancel(kds_callback_packet* packet);
// The standard OK action: mvl_dcldone with 1.
int mvldial_ok(kds_callback_packet* packet);
// Unloads every file loaded through the layer and forgets its dialogs.
void mvl_dcl_unloadall(void);

// Remembered positions of a dialog of a loaded file, found by name (mvl_dclpos2; the file's id
// into *id) or by *id (mvl_dclpos). get 1: the position into *x, *y, 0 when none is known; get 0:
// stores *x, *y (neither -1), making the dialog's record when missing. 1 found or stored, else 0.
int mvl_dclpos2(const char* file, int* id, const char* name, int* x, int* y, int get);
int mvl_dclpos(int* id, const char* name, int* x, int* y, int get);
// The module recorded for a loaded file ("!" and ".dcl" ignored); null when it is not loaded.
const char* mvl_dclfilemodule(const char* file);

// Tile values in one call. The list is flat: a text key (lower-cased for the tile) and its value,
// repeated. Reals ("%g"), shorts ("%d") and texts move as they are, a point as the three tiles
// key_x, key_y, key_z; nil disables the tile on setting and is skipped on reading. Reading
// replaces each value by the tile's (a text by a copy of at most 127 characters; an unreadable
// number or point becomes nil; a 2D point's dialog may lack the z tile). Another type of value
// gets the error box and is skipped. 1, or 0 at a key that is no text or lacks its value.
int mvl_dclset(kds_hdlg dialog, const resbuf* list);
int mvl_dclget(kds_hdlg dialog, resbuf* list);
// The value after the key (compared ignoring case) in such a list, or null.
const resbuf* mvl_dclassoc(const resbuf* list, const char* key);
}

// A dialog run from a record: its file (module null: "mvl"), its name, its tile values (a flat
// list as mvl_dclset takes, read back when accepted), the check of "accept" (0 keeps the dialog
// open), the help topic's file key (null: "mvl"), the callback of every tile (called first; 0
// stops the tile's own handling) and the callback made once before the dialog runs (key null).
struct MvlDclShort {
  const char* module = nullptr;
  const char* file = nullptr;
  const char* dialog = nullptr;
  resbuf* values = nullptr;
  int (*accept)(MvlDclShort* record, kds_hdlg dialog) = nullptr;
  const char* help = nullptr;
  int (*tile)(const char* key, MvlDclShort* record, kds_callback_packet* packet) = nullptr;
  int (*init)(const char* key, MvlDclShort* record, kds_callback_packet* packet) = nullptr;
};

extern "C" {
// Runs the short dialog: the file loaded, the values set, the warning slide shown, the init
// callback called; the dialog's close status, 0 on failure.
int mvl_dclshort(MvlDclShort* record);
}
