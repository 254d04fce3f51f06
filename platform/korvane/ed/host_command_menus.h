// The host commands of the menus and the options dialog (what the host's command table uses).
#pragma once

// MENU: loads a menu file as the base menu (the partial menus go). MENULOAD: loads a menu file
// as a partial menu. MENUUNLOAD: unloads a partial menu by its group's name. A file name
// without extension is looked for as ".mnc", then ".mnu". RTNORM, RTCAN, RTERROR.
int kvedCmdMenu();
int kvedCmdMenuLoad();
int kvedCmdMenuUnload();
// OPTIONS (also PREFERENCES and CONFIG): shows the options dialog, recorded as kind "OPTIONS"
// with the tile "profile" (the current profile). Its steps: ("accept") closes it with OK
// (RTNORM), ("cancel") cancels it; without steps, or when they run out, it is cancelled (RTCAN).
int kvedCmdOptions();
