// The host's reference-edit module, as far as its string resources go: they can be read once
// the module is loaded, which the host does when a reference is first edited or when asked.
#pragma once

extern "C" {
// 1 when the reference-edit module is loaded.
int kvedRefEditModuleLoaded(void);
// Loads the reference-edit module; RTNORM when it is loaded.
int kvedLoadRefEditModule(void);
// The module's text of a string id; null while the module is not loaded or for an unknown id.
const char* kvedRefEditString(int id);
}
