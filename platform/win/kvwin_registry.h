// The registry: keys under the roots HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE (also written HKCU
// and HKLM), each with typed values, kept in one file "registry.txt" in the user's
// configuration folder (kvwinConfigDir). Every change is written at once, through a temporary
// file renamed over the old one, so the file is never left half-written; a change that cannot be
// written is undone and reported as failure. Key and value names compare ignoring case.
//
// Paths are "<root>\<key>\<subkey>..."; '/' is not a separator (it is a legal name character).
// A path without a known root is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint32_t {
  REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4, REG_DWORD_BIG_ENDIAN = 5,
  REG_LINK = 6, REG_MULTI_SZ = 7,
};

// The user's configuration folder, without a trailing '/': $KORV_CONFIG_DIR, else
// $XDG_CONFIG_HOME/korv, else $HOME/.config/korv.
std::string kvwinConfigDir();
// Writes data to path through a temporary file in the same folder that is renamed over path;
// on any failure path is left as it was and false is returned. Makes missing folders.
bool kvwinWriteFileAtomic(const std::string& path, const std::string& data);

// The canonical form of a key path ("HKEY_CURRENT_USER\A\B", roots spelled out, no empty
// parts), or an empty text when the path has no known root.
std::string kvwinRegCanonicalPath(const std::string& path);
bool kvwinRegKeyExists(const std::string& path);
// Creates the key and the keys above it; true when it exists afterwards.
bool kvwinRegCreateKey(const std::string& path);
// Deletes the key with everything below it; false when it was not there.
bool kvwinRegDeleteKey(const std::string& path);
// Reads a value: its type and its data as bytes (REG_SZ and REG_EXPAND_SZ without the
// terminator, REG_DWORD as 4 little-endian bytes, REG_MULTI_SZ as texts each ended by '\0').
bool kvwinRegGetValue(const std::string& path, const std::string& name, uint32_t& type, std::string& data);
// Writes a value, creating the key when needed.
bool kvwinRegSetValue(const std::string& path, const std::string& name, uint32_t type, const std::string& data);
bool kvwinRegDeleteValue(const std::string& path, const std::string& name);
// Names of the direct subkeys and of the values of a key, in the order they were created.
std::vector<std::string> kvwinRegSubKeys(const std::string& path);
std::vector<std::string> kvwinRegValueNames(const std::string& path);
// Forgets the loaded registry, so that the next access reads the file of the configuration
// folder as it is then (tests switch folders with KORV_CONFIG_DIR).
void kvwinRegReload();

// The host's profiles: the registry key (below HKEY_CURRENT_USER) of a profile name, as the
// host's profile manager reports it. Empty for an empty name.
std::string kvwinProfileKey(const std::string& profileName);
// The key (below HKEY_CURRENT_USER) of the host's fixed profile, where it keeps what holds for
// every profile (the start-up type and the last template under its subkey "General").
std::string kvwinFixedProfileKey();
