// What the interactive input offers the other subsystems: the one header they include of it.
//   selection sets   the per-document registry (mvl_ssenlist, mvl_ssadd, mvl_ssfree,
//                    mvl_sststinlist, mvl_sssetnodel, mvl_ssdelall) and sets made from lists
//   typed input      mvl_initget and the keyword lists, mvl_yesno, mvl_getpoint, mvl_getint,
//                    mvl_getreal, mvl_getstring, distances and angles (mvl_getdistangle), the
//                    pick of one entity (mvl_sel), the drag functions (mvl_move), the empty-line
//                    test (mvl_chk_empty_line) and the view status of drag drawing (mvl_viewstat)
//   dialogs          the DCL layer (mvl_dclload, mvl_dclnew, mvl_dclstart, ..., tile lists
//                    mvl_dclset/mvl_dclget, short dialogs mvl_dclshort, positions mvl_dclpos),
//                    slides and decorations in image tiles (mvl_dclshowslide, mvl_dcl_square,
//                    swatches, tab cards), edit-tile helpers (mvl_dcl_autoslider,
//                    mvl_dcl_autolimit, mvl_dclchk) and the message boxes (mvl_dclwarning,
//                    mvl_dclerror, mvl_dclinfo, mvl_dclyesno, mvl_dcleasydialog)
//   snaps            the snap settings record (MvlSnapSettingsRec), the snap and filter
//                    services (KvNvSnap, the point monitor, the Z-coordinate and
//                    exclude-entities filters, the status-line display), the drawing's snap
//                    settings dictionary and its entity filter objects (KvNvSnapSettingsDict,
//                    KvKnvFilterDat, KvNvSnapFilterList)
#pragma once

#include "korvm/input/dcl_layer.h"
#include "korvm/input/dcl_slides.h"
#include "korvm/input/dist_angle.h"
#include "korvm/input/drag_functions.h"
#include "korvm/input/entity_sel.h"
#include "korvm/input/input_state.h"
#include "korvm/input/keywords.h"
#include "korvm/input/message_boxes.h"
#include "korvm/input/point_filters.h"
#include "korvm/input/point_input.h"
#include "korvm/input/polar_snap_dlg.h"
#include "korvm/input/script_input.h"
#include "korvm/input/snap_services.h"
#include "korvm/input/snap_settings.h"
#include "korvm/input/snap_filter_dlg.h"
#include "korvm/input/snap_settings_dict.h"
#include "korvm/input/snap_wizard.h"
#include "korvm/input/ss_lists.h"
#include "korvm/input/ss_registry.h"
