// Modules and files as script and command users see them: loading and unloading modules, the
// calling application's name, and looking files up the host's way.
#pragma once

#include <string>
#include <vector>

#include "korvane/db/resbuf.h"

extern "C" {
// Loads a module by name or path (RTNORM, or RTERROR when it cannot be loaded).
int kvedKvxLoad(const char* module);
// Unloads a module (RTNORM, or RTERROR when it is not loaded or stays locked).
int kvedKvxUnload(const char* module);
// The loaded modules' file names as a list of RTSTR (null when none); the caller releases it.
resbuf* kvedKvxLoaded();
// The host's name of the calling application: the full path of the module (or program) whose
// code calls it; "" when it cannot be told. Valid until the next call.
const char* kvedGetAppName(void);
// Looks a file up: as given, then in the current drawing's folder, the working folder and the
// modules' folder (in each place a name that differs only in letter case when no name matches
// exactly, as on Windows); a font file (".shx", ".shp", ".ttf", a name without folder) then also in the
// folder "fonts" of each folder of the support path, without regard to case, and last in the
// host's own font folder ("fonts" beside the host's library: the files of the fonts its default
// text styles name; the host draws no glyphs, they only have to exist). RTNORM with the
// full path in result (at most resultLength bytes with the terminator), RTERROR when it is not
// found or does not fit.
int kvedFindFile(const char* fileName, char* result, int resultLength);
// The host's file selection: title, the name proposed (a folder in front of it is where the
// dialog starts), the extensions of the file types (";"-separated), flags (1: a file to
// write). RTNORM with the path in result (RTSTR, a heap text released as result-buffer texts
// are); RTCAN when cancelled (result RTNONE); RTERROR on failure.
int kvedGetFileD(const char* title, const char* defaultName, const char* extensions, int flags, resbuf* result);
// The host's file navigation dialog: the same file selection as kvedGetFileD (title and default
// name may be null; dialogName names the dialog for the host's remembered places, not used
// here). RTNORM with *result a new list of one RTSTR, the path (released with kvutRelRb);
// RTCAN when cancelled, RTERROR on failure (*result null).
int kvedGetFileNavDialog(const char* title, const char* defaultName, const char* extensions, const char* dialogName,
                         int flags, resbuf** result);
}

// The host's support path: the folders of the value "SupportPath" (separated by ";") under the
// active profile's key + "\General" in the registry; without one, the modules' folder.
std::vector<std::string> kvedSupportPath();
