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
// Unloads every file loaded through the layer and forgets its dialogs.
void mvl_dcl_unloadall(void);
}
