// Which run-time extension modules the host has loaded, and libraries loaded ahead of use.
#pragma once

#include <cstdint>

extern "C" {
// *out 1 when the host has a module of that base name loaded (letter case ignored), else 0;
// 1, or 0 when a loaded module's path or the framework's module extension is unusable.
int mvl_ladrl(const char* name, int16_t* out);
// mvl_ladrl for the sibling automation module "divored".
int mvl_mcisr(int16_t* out);
// mvl_ladrl for the main module; *out stays 1 only when the host knows the command
// "KNPARTREF" (asked once per load of this module).
int mvl_knisr(int16_t* out);
}

// The preload list (newest first): the libraries held and their resolved paths.
int mvl_prld_attach(const char* name);  // 1 preloaded (now or before), 0 otherwise
int mvl_prld_detach(const char* name);  // 1 when the name resolves to a file, else 0
void mvl_prld_release_all();
