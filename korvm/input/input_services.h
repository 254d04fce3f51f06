// What the interactive input offers the other subsystems, one service header a service; another
// folder includes the one it uses (the others' include roots hold these and nothing else of
// input).
//   selection_sets.h    selection sets: the per-document registry (mvl_ssenlist, mvl_ssadd,
//                       mvl_ssfree, mvl_sststinlist, mvl_sssetnodel, mvl_ssdelall) and sets made
//                       from lists (mvl_enamlis2ss, mvl_hlis2ss)
//   prompts.h           prompts: mvl_initget and the keyword lists, mvl_yesno, mvl_getpoint,
//                       mvl_getint, mvl_getreal, mvl_getstring, distances and angles
//                       (mvl_getdistangle), the pick of one entity (mvl_sel) and the view status
//                       of drag drawing (mvl_viewstat)
//   drag_functions.h    the drag functions of the point input (mvl_move, mvl_rotate, mvl_corner,
//                       ...) and the drawn cursor
//   script_input.h      the script layer of the prompts: snap-setting and keyword-list arguments
//                       (mvl_input_snapwizard_par, mvl_input_assoc_list), mvl_chk_empty_line
//   dialogs.h           the DCL layer (mvl_dclload, mvl_dclnew, mvl_dclstart, ..., tile lists
//                       mvl_dclset/mvl_dclget, short dialogs mvl_dclshort, positions mvl_dclpos),
//                       slides and decorations in image tiles (mvl_dclshowslide, mvl_dcl_square,
//                       swatches, tab cards) and edit-tile helpers (mvl_dcl_autoslider,
//                       mvl_dcl_autolimit, mvl_dclchk)
//   message_boxes.h     message boxes (mvl_dclwarning, mvl_dclerror, mvl_dclinfo, mvl_dclyesno,
//                       mvl_dcleasydialog)
//   snap_settings.h     snaps: the settings record commands hand to their inputs
//                       (kvnv_snapwizardex_par) and the service that applies it
//   snap_services.h     snaps: the snap modes (KvNvSnap and the custom modes), the point monitor,
//                       the document reactor of the snap features (KvNvSnapCompanions)
//   snap_settings_dict.h  snaps: the drawing's snap settings dictionary and its entity filter
//                       objects (KvNvSnapSettingsDict, KvKnvFilterDat, KvNvSnapFilterList)
#pragma once

#include "korvm/input/dialogs.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/prompts.h"
#include "korvm/input/script_input.h"
#include "korvm/input/selection_sets.h"
#include "korvm/input/snap_services.h"
#include "korvm/input/snap_settings.h"
#include "korvm/input/snap_settings_dict.h"
