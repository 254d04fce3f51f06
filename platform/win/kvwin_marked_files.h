// Temporary files and folders marked by their writer. A run makes them beside the files it
// writes or in a temporary folder that others share; when the run is killed they stay. Their
// mark tells a later run what it may remove: the writer's process id in the name
// ("<prefix><pid>-XXXXXX<suffix>") and a lock (flock) the writer holds on the file or folder for
// as long as it keeps it open. What a run leaves is removed by a later run of the same user only
// when nobody holds its lock and no process of its id runs; another user's, one this process
// made, and anything that cannot be checked stay. A process id used again by another process
// keeps the leftover until that one ends too: never the other way round.
#pragma once

#include <string>

// A new file "<prefix><pid>-XXXXXX<suffix>" (mode 0600, made exclusively, no link followed),
// locked for as long as the descriptor stays open: the descriptor (close-on-exec), or -1 with
// errno. *path: the file's name.
int kvwinMakeMarkedFile(const std::string& prefix, const std::string& suffix, std::string* path);
// A new folder "<prefix><pid>-XXXXXX" (mode 0700), locked for as long as the descriptor
// answered stays open (close-on-exec): nobody else can place a name in it. -1 with errno.
// *path: the folder's name.
int kvwinMakeMarkedFolder(const std::string& prefix, std::string* path);
// Removes the leftovers named "<prefix><pid>-XXXXXX<suffix>" whose writer is gone: plain files
// of a single name, and folders with the plain files in them (a folder holding a folder stays).
void kvwinRemoveLeftovers(const std::string& prefix, const std::string& suffix = "");
// A new file in folder for writing a file there that replaces another whole (the file is then
// renamed over it): ".korvtmp<pid>-XXXXXX", made as kvwinMakeMarkedFile makes it, after removing
// what killed runs left there. The descriptor, or -1 with errno; *path: the file's name.
int kvwinMakeReplacement(const std::string& folder, std::string* path);
