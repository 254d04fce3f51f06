// The object-snap wizard: the DCL dialog "oswiz" (preferences: the four stored cards) or
// "oswiztmp" (the current drawing editor) of "mvlposwz", and the moves of a snap settings record
// between the current settings, the dialog's tiles and the cards of the configuration (sections
// "mvl@oswiz@oswiz1" to "mvl@oswiz@oswiz4", the card last accepted in "Mvl@OsWiz@CardNum").
//
//   kvnv_snapwizardex_par rec;                    // all "unchanged"
//   int status = mvl_preseoswiz(&rec, 1);         // 0 cancelled, 1 accepted on card 0, 2 on a card
//
// The host commands knpowersnap (immediate) and knpsnapprefs (preferences) run it in a save
// level closed so that what the wizard applied stays.
#pragma once

#include "korvane/ui/kds_dialogs.h"
#include "korvm/input/snap_settings.h"

extern "C" {
// Fills the record from the current settings (services that are missing leave their fields):
// 1, or 0 when a system variable cannot be read.
int mvl_snapsettings_get(kvnv_snapwizardex_par* rec);
// Card n (clamped to 1..4) of the configuration into the record: 1, or 0 when the section, a
// key or AUTOSNAP, POLARMODE or MEASUREMENT is missing (fields read before stay).
int mvl_oswiz_loadcard(int n, kvnv_snapwizardex_par* rec);
// The fields of the record that are not "unchanged" into card n (clamped to 1..4): 1, or 0 at
// the first write that fails or without the section.
int mvl_oswiz_storecard(int n, const kvnv_snapwizardex_par* rec);
// Tile transfer: the record into the tiles, the tiles into the record (OSMODE rebuilt, bit 1024
// lost; the polar settings untouched), the sixteen snap toggles on or off.
void mvl_oswiz_show(kds_hdlg dialog, const kvnv_snapwizardex_par* rec);
void mvl_oswiz_read(kds_hdlg dialog, kvnv_snapwizardex_par* rec);
void mvl_oswiz_setall(kds_hdlg dialog, int on);
// Runs the wizard on the record; mode 0 preferences, 1 immediate (the accepted settings are
// applied). The dialog's status (0 cancelled, 1 accepted on card 0, 2 on card 1 to 4), 0 when it
// cannot be loaded.
int mvl_preseoswiz(kvnv_snapwizardex_par* rec, int mode);
// The action of every tile of the wizard.
void mvl_preseoswiz_action(kds_callback_packet* packet);
}
