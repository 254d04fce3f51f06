// KvMe's module utility and its run-time classes.
//
// KvMeModUtil loads the add-on's shared modules that KvMe knows by number (ids 0 to 11) for the
// modules that depend on them. An id's module is a host module that KvMe finds with the host's
// file search and loads through the host's dynamic linker (a module that late-bound calls reach
// registers itself with the framework's module loader at its init). An id without a module here
// loads and unloads as a no-op that succeeds.
//
// initKvMeClasses and removeKvMeClasses: a module that uses KvMe's object framework initialises
// KvMe's run-time classes for itself at start-up and removes them at unload. The classes (the
// root "KvMeObject") stay registered with the host while at least one module uses them.
#pragma once

class KvMeModUtil {
 public:
  static constexpr int kModuleIds = 12;
  // Loads the module of an id: true when it is loaded (by now or before) or the id has no module;
  // false for an id outside 0 to 11, or a module file that cannot be found or loaded.
  static bool loadModule(int id);
  // Unloads the module of an id when KvMe loaded it and it is still loaded; true when the id is
  // valid.
  static bool unloadModule(int id);
  // Whether the module of an id is loaded because KvMe loaded it.
  static bool isModuleLoaded(int id);
  // The module file of an id (null when the id has no module).
  static const char* moduleFile(int id);
  // Replaces the module of an id (null: none), for installations and tests that bring other
  // modules; a module KvMe loaded for the id is unloaded first. False for an id outside 0 to 11.
  static bool setModule(int id, const char* file);
};

extern "C" {
// Initialises KvMe's classes for the module (by its file name); false for a null or empty name.
bool initKvMeClasses(const char* moduleName);
// Removes them for the module; the classes go when no module uses them any more.
void removeKvMeClasses(const char* moduleName);
}
// Whether the module has initialised KvMe's classes and not removed them.
bool kvmeClassesInitialised(const char* moduleName);
