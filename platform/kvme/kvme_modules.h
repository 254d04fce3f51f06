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
//
// The classes of a module itself register through KvMe's class initialiser (KvMeClassInit, a
// static object of the module): initKvMeClasses registers, with the host, every initialiser of
// the module being initialised (those whose objects live in the library file of that name), and
// removeKvMeClasses removes them again. A class of the same name that the host
// already has, and that is not the initialiser's own, is a clash: initKvMeClasses says so on the
// command line ("Class mismatch: name") and answers false; nothing ends the host.
#pragma once

#include <string>

#include "korvane/rx/kvrx_object.h"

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
// Initialises KvMe's classes for the module (by its file name) and registers the module's own
// classes; false for a null or empty name or a class that clashes (see above).
bool initKvMeClasses(const char* moduleName);
// Removes them for the module; the classes go when no module uses them any more.
void removeKvMeClasses(const char* moduleName);
}
// Whether the module has initialised KvMe's classes and not removed them.
bool kvmeClassesInitialised(const char* moduleName);

// One run-time class of a module (see above).
class KvMeClassInit {
 public:
  // The parent is given by its descriptor's accessor (KvDbObject::desc), so that a class of the
  // host is known whenever the module's classes register.
  KvMeClassInit(const char* name, KvRxClass* (*parent)(), KvRxPseudoConstructor ctor, const char* dxfName,
                const char* appName, int dwgVersion, int maintVersion, int proxyFlags);
  ~KvMeClassInit();
  KvMeClassInit(const KvMeClassInit&) = delete;
  KvMeClassInit& operator=(const KvMeClassInit&) = delete;
  // The class descriptor once registered; it stays the objects' class after the class is
  // removed (objects of it may outlive the registration). Null before the first registration.
  KvRxClass* desc() const { return m_desc; }
  bool isRegistered() const { return m_registered; }
  const char* name() const { return m_name.c_str(); }

 private:
  friend bool initKvMeClasses(const char*);
  friend void removeKvMeClasses(const char*);
  std::string m_name, m_dxfName, m_appName;
  KvRxClass* (*m_parent)();
  KvRxPseudoConstructor m_ctor;
  int m_dwgVersion, m_maintVersion, m_proxyFlags;
  std::string m_module;  // the file name of the library it lives in, lower case
  KvRxClass* m_desc = nullptr;
  bool m_registered = false;
};

// The other form of KvMe's class initialiser: a module declares a class by four functions, its
// creation (answers the descriptor it made, with its parent, or null), its deletion, its name
// and its parent's name. The parent name is either another class the module declares this way
// (created first, deleted after) or kParentClass: the parent is none of them (the creation
// function names it). initKvMeClasses creates the module's declared classes in that order; a
// class of the same name that the host already has is refused as for KvMeClassInit, and so is
// a class whose creation answers null or whose declared parent cannot be created.
// removeKvMeClasses deletes them in the reverse order.
class KvMeClassInitializer {
 public:
  using CreateFn = KvRxClass* (*)();
  using DeleteFn = void (*)();
  using NameFn = const char* (*)();
  static constexpr const char* kParentClass = "PARENT_CLASS";
  KvMeClassInitializer(CreateFn create, DeleteFn destroy, NameFn className, NameFn parentName);
  ~KvMeClassInitializer();
  KvMeClassInitializer(const KvMeClassInitializer&) = delete;
  KvMeClassInitializer& operator=(const KvMeClassInitializer&) = delete;
  // The descriptor the creation function answered; null before and after the registration.
  KvRxClass* desc() const { return m_desc; }
  bool isRegistered() const { return m_desc != nullptr; }
  const char* name() const;

 private:
  friend struct KvMeDeclaredClasses;
  CreateFn m_create;
  DeleteFn m_destroy;
  NameFn m_name;
  NameFn m_parent;
  std::string m_module;
  KvRxClass* m_desc = nullptr;
  int m_order = 0;  // the order of creation, for the deletion
};
