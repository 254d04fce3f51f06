// The framework's module loader: modules (shared libraries) registered under keys, loaded by
// path, and their functions resolved by key and name, over dlopen and dlsym. Both of the
// system's modules obtain the one loader with mv_load_GetMWLObject.
#pragma once

class Mv_Load_abstractMavrenModuleLoader {
 public:
  virtual ~Mv_Load_abstractMavrenModuleLoader() = default;
  // Registers an already loaded module (a handle from dlopen or GetModuleHandleA) under key;
  // an existing registration of the key is replaced. Non-zero on success.
  virtual int registerModule(const char* key, void* moduleHandle) = 0;
  // Withdraws key (the module stays loaded when someone loaded it) and unbinds the cells bound
  // into it that still hold what they were given. Non-zero when it was there.
  virtual int withdrawModule(const char* key) = 0;
  // Non-zero when a module is registered under key.
  virtual int isModuleLoaded(const char* key) = 0;
  // Loads the module file at path (a '\' in the path is taken as '/'), registers it under its
  // key (from the extern service table, else the upper-cased file name without extension).
  // Non-zero on success.
  virtual int loadModule(const char* path) = 0;
  // Resolves function name of the module under key: stores its address into *cell and answers
  // a non-null pointer (the cell itself, so that writing null through it unbinds the cell);
  // null when it cannot be bound (the
  // cell is then left alone).
  virtual void* resolveFunction(const char* key, const char* name, void** cell) = 0;
  // Handle of the module under key, or null.
  virtual void* moduleHandle(const char* key) = 0;
  // Declares which file holds which key: pairs of key and file name, ended by a pair of two
  // empty texts (or nulls). Answers the number of pairs taken.
  virtual int addServiceTable(const char* const (*table)[2]) = 0;
};

extern "C" {
// The process's loader (never null).
Mv_Load_abstractMavrenModuleLoader* mv_load_GetMWLObject(void);
}
