// Script files of the main module: a table of 256 slots of open line files that script code
// addresses by slot number, and the file-system adapter that the module installs in the
// framework. Files written through a slot are completed when the slot is closed (or when the
// module unloads) and are never left half-written.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "mavren/mv_file_system.h"
#include "mavren/mvl_os.h"

constexpr int kMvlFileSlots = 256;
constexpr int kMvlLineBuffer = 4096;

// Results of mvl_os_file_open besides a slot number.
enum : int {
  MVL_FILE_NIL = -1,        // not found, refused or no free slot: the script gets nil
  MVL_FILE_ERROR = -2,      // the search failed: the script call fails
  MVL_FILE_CANCELLED = -3,  // the user declined (the search's message box)
};

extern "C" {
// Opens a file for script code: mode "r", "w" or "a" (any case; only its first letter counts).
// The file is searched as mvl_filexist does with the request (its name is set from name); a
// missing file is made for "w" and "a". codePage 0 takes the framework's. Answers the lowest
// free slot, or one of the codes above.
int mvl_os_file_open(const char* name, const char* mode, const MvlFileExistReq* search, int32_t codePage,
                     int32_t language);
// Closes a slot: 1, or 0 for a free or invalid slot or a file that could not be completed (its
// target then stays as it was). The slot is free afterwards in every case.
int mvl_os_file_close(int slot);
// Closes every open slot. Answers 1.
int mvl_os_file_closeall(void);
// Whether a slot holds an open file.
int mvl_os_file_isopen(int slot);
// Writes text and a line feed: 1 or 0.
int mvl_os_file_writeline(int slot, const char* text);
// Writes the strings of a list joined, and a line feed; the joining stops before a string that
// would bring the line to 4096 characters. 0 for a free slot, a non-string element or a failed
// write.
int mvl_os_file_writeline2(int slot, const resbuf* strings);
// Reads a whole line without its line end ("\n" or "\r\n") into the shared line buffer, valid
// until the next read; null at the end of the file or for a free slot.
const char* mvl_os_file_readline(int slot);
// Reads a line cut into strings of at most 255 characters: 1 and a chain of RTSTR (the caller
// releases it; an empty line gives one empty string), 0 at the end or for a free slot, -1 when
// memory runs out.
int mvl_os_file_readline2(int slot, resbuf** strings);
}

// The file-system adapter: the framework's standard file system plus the host's file search.
// The host offers no remote (URL) files, so those operations answer failure for URLs.
class MvStdFileSystemKorv : public MvStdFileSystem {
 public:
  ~MvStdFileSystemKorv() override;
  // Deletes itself for the application "Korvm" (any case) and answers 0; otherwise 1.
  int release(const char* application) override;
  int copy(const char* source, const char* target, int flag) override;
  int getTempFileName(MvFileName& name, const char* directory) override;
  int getLocalFile(const char* remote, MvString& local, int flag) override;
  int putRemoteFile(const char* remote, const char* local) override;
  bool findFile(const char* name, MvString& found) override;
};
