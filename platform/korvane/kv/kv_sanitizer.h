// Whether this build runs under the address sanitizer, as either compiler tells it: GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer) and defines nothing. Memory
// the host hands out from regions of its own (the pools of the interpreter, the blocks of the
// drawing's objects) and the shortcut of the process's end step aside under the sanitizer, so
// that it guards every object and its leak check sees every pointer.
//
// The one place that asks the compiler (cmake/checks/sanitizer_guard.cmake keeps it so): test
// "#if KV_ADDRESS_SANITIZER()". The macro takes parentheses so that a unit that forgets this
// header fails to compile instead of reading 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER() 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER() 1
#endif
#endif
#ifndef KV_ADDRESS_SANITIZER
#define KV_ADDRESS_SANITIZER() 0
#endif
