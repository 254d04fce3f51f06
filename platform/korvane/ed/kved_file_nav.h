// The host's file-navigation callbacks: applications that answer the host's file dialogs before
// the host shows its own (the drawing to open, the file to save to, the reference to attach).
#pragma once

#include <cstdint>

// Asked with, in order: out user-cancel (set 1 to cancel the dialog), out chosen path (a text
// allocated with new[], which the host frees with delete[]), the parent window, the flags
// (kKvFileNavOpenDrawing among the file-selection flags), the dialog's title, the folder it
// starts in, the file name proposed, the file types (";"-separated extensions), in/out the type
// chosen, out read-only. Answers 0 when it handled the dialog (the outs say what: cancelled, or
// the path chosen) and 431 to leave it to the next callback and in the end to the host.
typedef int (*KvEdFileNavCallback)(int16_t* userCancel, char** chosen, void* parent, int flags, const char* prompt,
                                   const char* directory, const char* fileName, const char* fileType, int* choice,
                                   bool* readOnly);

// The dialog asks for a drawing to open.
inline constexpr int kKvFileNavOpenDrawing = 0x1000;

// Keeps a callback under an application's name (a new one under a taken name replaces it); with
// unregister the one of that name goes. Primary callbacks are asked first. False for a missing
// name or function, or a name to remove that is not kept.
bool kvedRegisterFileNavCallback(const char* appName, KvEdFileNavCallback callback, bool unregister, bool primary);
