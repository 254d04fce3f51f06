// Modules and libraries as Windows code sees them, over dlopen. Windows file names of the
// framework's and the host's libraries map to the shared libraries that stand in for them
// (for instance "mv_load.dll" and "mvlreg.dll" to the framework library), so code that asks for
// a library by its Windows name finds ours; directories in such names are ignored.
//
// Resource libraries (string tables that Windows keeps in a DLL) are text files of ours that
// LoadLibraryA recognises by their first line:
//   KORV-RESOURCES 1
//   # a comment; blank lines are skipped
//   <id><TAB><text>
// one string a line, ids 0 to 65535, each once; in the text "\n", "\t" and "\\" stand for a line
// feed, a tab and a backslash. A file that starts with that line but breaks these rules is not
// loaded. Their strings are read with LoadStringA; they export no functions.
#pragma once

#include <cstdint>
#include <string>

typedef void* HMODULE;
typedef void* FARPROC;

extern "C" {
// Handle of a library already loaded in the process, or null (no load happens). A null name is
// the host program itself.
HMODULE GetModuleHandleA(const char* name);
// Loads a library (a path, or a mapped or plain library name); null on failure. A resource
// library loaded again answers the same handle (counted, as Windows counts loads).
HMODULE LoadLibraryA(const char* name);
// Address of an exported symbol, or null (always null for a resource library).
FARPROC GetProcAddress(HMODULE module, const char* name);
// Releases one load of the library; non-zero on success.
int FreeLibrary(HMODULE module);
// Full path of a loaded library (null module: the program) into buf; answers the length
// written, or size when the path was cut to fit (as Windows does), 0 on failure.
uint32_t GetModuleFileNameA(HMODULE module, char* buf, uint32_t size);
// Copies string id of a resource library into buf (at most size - 1 characters and the
// terminator) and answers the number of characters copied; 0 when the library holds no such
// string, the handle is no loaded resource library, or size is 0.
int LoadStringA(HMODULE module, uint32_t id, char* buf, int size);
// The shared-library file that stands for a Windows library name ("mv_load.dll" ->
// "libmavren.so"); the name itself when it maps to nothing. The text is static, the argument,
// or stays valid until the mapping of that name changes.
const char* kvwinMapLibraryName(const char* name);
}

// Makes a Windows library name stand for another file (tests: a missing or different library);
// null file restores the usual mapping.
void kvwinSetLibraryName(const char* windowsName, const char* file);

// The file of the library that holds the code or data at an address (the program's own file
// for an address in the program), "" for an address in none; base (optional) receives where
// that library is mapped, or null. From the loader's index of the mapped objects: dladdr would
// also walk every symbol of the library for the one nearest the address.
std::string kvwinLibraryFileOf(const void* address, const void** base = nullptr);
