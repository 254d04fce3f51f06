// Modules and libraries as Windows code sees them, over dlopen. Windows file names of the
// framework's and the host's libraries map to the shared libraries that stand in for them
// (for instance "mv_load.dll" and "mvlreg.dll" to the framework library), so code that asks for
// a library by its Windows name finds ours; directories in such names are ignored.
#pragma once

#include <cstdint>

typedef void* HMODULE;
typedef void* FARPROC;

extern "C" {
// Handle of a library already loaded in the process, or null (no load happens). A null name is
// the host program itself.
HMODULE GetModuleHandleA(const char* name);
// Loads a library (a path, or a mapped or plain library name); null on failure.
HMODULE LoadLibraryA(const char* name);
// Address of an exported symbol, or null.
FARPROC GetProcAddress(HMODULE module, const char* name);
// Releases one load of the library; non-zero on success.
int FreeLibrary(HMODULE module);
// Full path of a loaded library (null module: the program) into buf; answers the length
// written, or size when the path was cut to fit (as Windows does), 0 on failure.
uint32_t GetModuleFileNameA(HMODULE module, char* buf, uint32_t size);
// The shared-library file that stands for a Windows library name ("mv_load.dll" ->
// "libmavren.so"); the name itself when it maps to nothing. The text is static or the argument.
const char* kvwinMapLibraryName(const char* name);
}
