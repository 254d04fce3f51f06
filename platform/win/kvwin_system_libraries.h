// Libraries of the system loaded the first time something needs them, not with the program: a
// run that draws nothing, or never reads a terminal, does not pay for mapping cairo or libedit
// and the libraries they stand on (their loading was a good part of the start of every run).
// Their functions are bound by name into pointers of the declared functions' own types
// (decltype(&::name)), so that a call through them is checked as a direct call is.
#pragma once

#include <dlfcn.h>

#include <string>

// Opens a library by its file name ("libcairo.so.2") in a scope of its own; null, with the
// loader's reason in *why, when it cannot be. It stays loaded to the end of the run.
inline void* kvwinOpenSystemLibrary(const char* file, std::string* why) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (!library && why) {
    // Assigned, then appended: GCC 12 misreads the inlined copy of a string sum here at -O2
    // (a false -Warray-bounds).
    const char* error = ::dlerror();
    *why = error ? error : file;
    if (!error) why->append(" cannot be loaded");
  }
  return library;
}

// Binds a function of the library by name: false when it has none (the first such reason goes
// to *why).
template <class F>
bool kvwinBindSystemFunction(void* library, const char* name, F& f, std::string* why) {
  f = reinterpret_cast<F>(::dlsym(library, name));
  if (!f && why && why->empty()) why->append("no ").append(name);
  return f != nullptr;
}
