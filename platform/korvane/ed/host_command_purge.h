// The host commands PURGE and -PURGE, MSPACE and MVIEW.
#pragma once

// PURGE and -PURGE (one behaviour; the input queue gives the answers): the kind of unused named
// objects to remove (Blocks, LAyers, LTypes, STyles, Regapps or All), a name pattern (Enter: all)
// and whether to ask for each name (Enter: yes). Unused: no entity of any block or layout names
// it (a block: no reference of it; a linetype: no layer either; an application: no entity's
// extended data, erased entities' included). The host's own records stay: layer "0", the
// current layer, "DEFPOINTS", linetypes "CONTINUOUS", "BYLAYER", "BYBLOCK" and the current one,
// the text style "STANDARD" and the current one, the application "ACAD", layouts, anonymous and
// dependent records, blocks marked referenced (kvdbSetReferenced). Blocks are purged again while purging frees more. Each removal is
// reported. RTNORM, RTCAN.
int kvedCmdPurge();
// MSPACE: from the paper space of a layout into the model space of its viewport (CVPORT 2);
// refused in model space (TILEMODE 1) or without a viewport. RTNORM, RTERROR.
int kvedCmdMspace();
// MVIEW: "ON" or "OFF", then the objects; the layout viewports among them are switched on or
// off (other objects are passed over). The option and the viewports switched are noted in the
// command log. Other options are refused and asked again; Enter ends. RTNORM, RTCAN, RTERROR.
int kvedCmdMview();
