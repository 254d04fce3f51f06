// Files as Windows code opens them, as far as the programs need them: a file opened for reading
// and its times, and the command line of the process.
#pragma once

#include <cstdint>

#include "win/kvwin_thread.h"

enum : uint32_t {
  GENERIC_READ = 0x80000000u,
  FILE_SHARE_READ = 0x1,
  FILE_SHARE_WRITE = 0x2,
  OPEN_EXISTING = 3,
  FILE_ATTRIBUTE_READONLY = 0x1,
  FILE_ATTRIBUTE_DIRECTORY = 0x10,
  FILE_ATTRIBUTE_NORMAL = 0x80,
  INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu,
};

extern "C" {
// Opens an existing file for reading (the only access and disposition offered: another access
// or disposition, a folder or a missing file give INVALID_HANDLE_VALUE). Share mode, security
// and template are not looked at. Released with CloseHandle.
HANDLE CreateFileA(const char* path, uint32_t access, uint32_t shareMode, void* security, uint32_t disposition,
                   uint32_t flags, HANDLE templateFile);
// The creation (the last status change here), last-access and last-write times of an open file
// into those given (each may be null). Non-zero on success.
int GetFileTime(HANDLE file, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite);
// The attributes of a file or folder: FILE_ATTRIBUTE_DIRECTORY for a folder, READONLY when the
// process may not write it, NORMAL for a plain file; INVALID_FILE_ATTRIBUTES when it is not there.
uint32_t GetFileAttributesA(const char* path);
// The command line the process was started with: the program and its arguments, each argument
// with blanks in double quotes. The text stays valid until kvwinSetCommandLine.
const char* GetCommandLineA(void);
}

// Makes the process's command line another text (tests, and programs that build theirs); null
// goes back to the process's own.
void kvwinSetCommandLine(const char* commandLine);
