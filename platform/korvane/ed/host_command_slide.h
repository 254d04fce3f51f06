// The host command MSLIDE: the current view as a slide file.
#pragma once

#include <string>

// Writes the current space's entities as the current view shows them into a slide file (the
// format the slide readers of dialogs and icon menus read: a raster of 1000 x 750 with the view's
// centre in the middle and its height from top to bottom; vectors clipped to the raster, in the
// entities' colours). RTNORM, or RTERROR with the reason in *why.
int kvedWriteSlide(const std::string& path, std::string* why);

// MSLIDE: the file name (the file dialog under FILEDIA 1, else typed; the drawing's name with
// ".sld" by default, ".sld" added to a name without extension). RTNORM, RTCAN, RTERROR.
int kvedCmdMslide();
