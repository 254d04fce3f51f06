// What the run-time layer shares with the floors of the host above it (not for modules). This
// layer includes none of them: where it must reach up (the editor's objects in the system
// registry, the current module for script definitions, the open drawings), it calls the hooks
// that the editor installs when the host library loads. Unset hooks do nothing.
#pragma once

#include <string>
#include <vector>

class KvRxDictionary;

// A drawing is the editor's document, opaque here; a module is its application id (the packet
// of its init message).
struct KvRxHostHooks {
  // Adds the host-wide objects of the floors above (the editor, the command stack) to the
  // system registry when it is first built.
  void (*publishHostObjects)(KvRxDictionary* root) = nullptr;
  // Makes a module the one whose messages are being delivered (its script definitions are its
  // own); returns the previous one.
  void* (*setCurrentModule)(void* module) = nullptr;
  // A module's code is about to go (unloaded, or refused its init): what it defined goes first,
  // its script functions and the commands whose code lies in the library at libraryBase.
  void (*moduleGoing)(void* module, const void* libraryBase) = nullptr;
  // The open drawings, oldest first.
  std::vector<void*> (*drawings)() = nullptr;
  // Makes a drawing current for the host's own work, without notifications; returns the one
  // that was current.
  void* (*switchDrawingQuietly)(void* drawing) = nullptr;
};
void kvrxSetHostHooks(const KvRxHostHooks& hooks);
const KvRxHostHooks& kvrxHostHooks();

// Sends a drawing message (load or unload drawing) about one drawing to every module, with that
// drawing current.
void kvrxSendDrawingMessage(int msg, void* drawing);
// Sends a message to one loaded module; false (nothing sent) when the module is not loaded.
// answer (optional) receives the module's answer.
bool kvrxSendToModule(void* module, int msg, void* pkt, int* answer = nullptr);
// The loaded library (the shared object, or the program) that holds the code or data at an
// address: where it is mapped, or null for an address in none.
const void* kvrxLibraryOf(const void* address);
// The loaded module whose library is mapped at that address (its application id), or null.
void* kvrxModuleOfLibrary(const void* libraryBase);
// The loaded module whose library holds the code at an address (its application id), or null.
void* kvrxModuleOfCode(const void* code);
// The folder of the host's libraries (where modules are looked for by name).
std::string kvrxHostLibraryFolder();
