// The framework kernel's operating-system and file functions, on Linux paths. Paths use '/';
// a '\' in a path given to these functions is taken as '/', so that paths written the Windows
// way still reach the file system. Results: 1 success, 0 failure unless stated.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "mavren/mvl_codepage.h"

extern "C" {

// --- Platform ---------------------------------------------------------------------------------
// Platform kind: 1 Windows NT, 2 Windows, 3 Unix (this system always answers 3).
int mvl_os_platform(void);
struct MvlPlatformEx {
  int32_t platform;       // as mvl_os_platform
  char platformName[65];  // operating system ("Linux")
  char platformRelease[65];
  int32_t machine;        // 1 PC (x86 family), 0 other
  char machineName[65];   // processor ("x86_64")
  char machineVersion[65];
};
int mvl_os_platformex(MvlPlatformEx* out);
// The path separator "/", the module extension ".kvx", the program extension "" and the
// extension delimiter ".".
const char* mvl_osbsl(void);
const char* mvl_osrxext(void);
const char* mvl_osexeext(void);
const char* mvl_osextdelim(void);
// Rings the bell (recorded on the debugger output; kind may be null). Answers 1.
int mvl_beep(const int16_t* kind);
// Screen size of the (headless) host in pixels. Answers 1.
int mvl_getWinScrSize(int16_t* width, int16_t* height);

// --- Texts and lists ----------------------------------------------------------------------------
// Upper / lower case of the letters of a UTF-8 text in place, one character to one (a letter
// whose other case would need more bytes stays); answers text.
char* mvl_os_strupr(char* text);
char* mvl_os_strlwr(char* text);
// Applies a rename pattern to a file name in place (buffer of at least 512 bytes): a literal
// character of the pattern replaces, '?' keeps one character, '*' keeps the rest up to the
// character that follows it in the pattern ("*.bak" on "a.dxf" gives "a.bak"). Answers 1, 0
// when the result would not fit.
int mvl_filematch(char* name, const char* pattern);

// --- Files and folders ------------------------------------------------------------------------
// Copies a file (the target is written to a temporary file and renamed, so a failed copy leaves
// the target as it was).
int mvl_oscpy(const char* source, const char* target);
// Copies source into folder under name (name empty: the source's file name).
int mvl_oscpy2(const char* source, const char* folder, const char* name);
int mvl_osdel(const char* path);
int mvl_osren(const char* oldPath, const char* newPath);
// Makes a folder and the folders above it.
int mvl_osmd(const char* path);
// Which of two files is newer: 1 first newer, 0 not newer, -1 first missing, -2 second missing.
// mode 1 compares the days only, 2 the time of day only, 3 (and anything else) the whole time.
int mvl_osisnewer(const char* first, const char* second, int mode);

// The change test of a file against a stamp the caller keeps (*stamp null: none yet). Answers 1
// when the file changed since the stamp (always when there is no stamp, or the file is gone) and
// stores the file's current stamp in *stamp (null when the file is gone); 0 when unchanged. A
// stamp is released with mvl_free.
int mvl_oshaschanged(const char* path, void** stamp);

// Folder listing: records of five texts. path is a folder or a folder with a wildcard pattern as
// its last part ("dir/*.dxf", matched ignoring case). options: 'D' folders only, 'F' files only,
// 'H' also hidden names. The chain is null when nothing matched; each record is released with
// mvl_free. Answers 1, 0 when the folder cannot be read or the path is too long.
struct MvlDirEntry {
  MvlDirEntry* next;
  char kind[9];         // "DIR" or "FILE"
  char date[15];        // modification time "YYYYMMDDhhmmss"
  char size[13];        // bytes, decimal
  char name[512];       // file name
  char* fullPath;       // points into the record's own storage
};
int mvl_direx(const char* path, const char* options, MvlDirEntry** chain);

// --- Path texts ---------------------------------------------------------------------------------
// Status codes of the path functions.
enum : int {
  MVL_PATH_OK = 1,
  MVL_PATH_EMPTY = -5,     // nothing to join: the path is unchanged
  MVL_PATH_REPLACED = -6,  // an absolute part replaced what was joined before it
  MVL_PATH_SYNTAX = -2,    // a character that paths must not hold ('\0' aside: * ? " < > |)
  MVL_PATH_TOOLONG = -3,   // the result would exceed 511 characters
  MVL_PATH_VOLUME = -7,    // a drive letter ("C:") after the first part
};
// Appends part to path (a buffer of 512 bytes) with one '/' between. flags: 0x1 no separator
// at the beginning (a leading '/' of the result is dropped), 0x2 no separator at the end (else
// one is added), 0x4 report a failure on the command line (message, or a default text).
int mvl_os_pathcat(char* path, const char* part, int flags, const char* message);
// Normalizes a path: '\' to '/', repeated separators to one, "." parts dropped, "x/.." parts
// removed. flags 0x1: a trailing separator is added; 0x2: "$NAME", "${NAME}" and "%NAME%" are
// replaced by environment values (missing ones answer 0). volume (may be null) is put in front
// of a relative path. The result is a new mvl_strdup text. Answers 1 or 0.
int mvl_os_norm(const char* path, const char* volume, int flags, char** out);
// A path as a filtered text (mvl_strdup): normalized; option "U"/"L" changes the case of the
// result, option "P" keeps only its folder (with the trailing '/'; MVL_PATH_EMPTY for a name
// without one). Answers MVL_PATH_OK, or a negative status.
int mvl_os_pfadfilterex(const char* path, const char* option, char** out);
// As pfadfilter for a drawing file: the default drawing extension ".dxf" is added when the
// name has none (option "N": never).
int mvl_os_dwgfilterex(const char* path, const char* option, char** out);
// Splits a path into four mvl_strdup texts: volume (always empty here), folder (with its
// trailing '/'), base name and extension (with its '.'). Answers MVL_PATH_OK or 0.
int mvl_os_splitpathex(const char* path, const char* option, char* parts[4]);
// Checks a folder path in place (buffer of 513 bytes): normalized with a trailing '/', volume in
// front of a relative path. flags 0x1: the folder must exist; 0x2: it is made when missing.
// Answers MVL_PATH_OK, -1 when it must exist and does not, 0 when it cannot be made, or a
// path status.
int mvl_os_contrpfadex(char* path, const char* volume, int flags);
// Whether the current drawing lives inside a managed store: never here (0).
int mvl_dwgintern(void);
// Name of the dialog-file subfolder for the current language ("dcl/<language>/"), mvl_strdup.
char* mvl_getdclsubdir(void);

// --- File search --------------------------------------------------------------------------------
struct MvlFileExistReq {
  const char* name;
  const char* path;       // search folders separated by ';' (may be null)
  const char* pathAdd;    // further folders, searched after path
  int16_t isUser;         // search the user's configuration folder first, the host's search last
  int16_t errNot;         // report when the file is not found
  const char* errNotMsg;  // with "%s" for the name, or null for the default text
  int16_t errIf;          // a found file is an error
  const char* errIfMsg;
  int16_t warnIf;         // a found file asks whether to go on (message box)
  const char* warnIfMsg;
  int16_t erase;          // erase the file when found
  int16_t emptyNoExt;     // a name without extension stays without one
  const char* defExt;     // extension added to a name without one (".dxf" or "dxf")
};
// Looks a file up. Answers 1 found as given (absolute or relative to the working folder), 2 found
// in a search folder; the full path goes into found (513 bytes). -1 not found (found then holds
// where the file would be made: the name as given, or in the first search folder), -3 found
// with errIf, -5002 the user declined (warnIf). Names are searched in the folders given alone, and
// with isUser also where the host's own search looks (mvl_filexistex), after them.
int mvl_filexist(const MvlFileExistReq* request, char* found);

// Looks a file up as the host does (as given, beside the drawing, in the working and modules'
// folders; font files also in the fonts folders of the support path and then in the host's own
// font folder); the full path into found (513 bytes) when given. 1 found, -1 not found, 0 for
// a missing name, a path that does not fit or a host that offers no search.
int mvl_filexistex(const char* name, char* found);

// Block files: the name (with ".dxf" added when it has no extension) looked up as in
// mvl_filexist. Answers 1 and the path in found, -1 not found (reported unless noErr), -5002
// never here.
struct MvlBloTestReq {
  const char* name;
  const char* path;
  const char* pathAdd;
  int16_t noErr;
  int16_t isLower;  // the found name is given in lower case
  const char* message;
};
int mvl_blotest(const MvlBloTestReq* request, char* found);

// --- Line files ---------------------------------------------------------------------------------
// A text file read or written line by line. Files opened for writing ("w") or appending ("a") are
// written to a temporary file beside the target and renamed over it when closed, so a file is
// never left half-written: when a write failed, mvl_fclose drops the temporary file, leaves the
// target as it was and answers 0. A symbolic link is followed, as the host's save does: the file
// it names is written (the temporary file made beside that file) and the link stays.
struct MvlFile;
// A file object (bufferSize, two reserved words, language); null when memory runs out.
MvlFile* mvl_fcreate(int32_t bufferSize, int32_t reserved1, int32_t reserved2, int32_t language);
// Opens path with mode "r", "w" or "a". codePage is kept (texts are UTF-8). Answers 1 or 0.
int mvl_fopen(const char* path, const char* mode, int32_t codePage, MvlFile* file);
// Closes and deletes the file object (also one that was never opened). Answers 1, or 0 when the
// file could not be completed (see above).
int mvl_fclose(MvlFile* file);
int mvl_fputs(const char* text, MvlFile* file);
int mvl_fputc_nc(int c, MvlFile* file);
// Reads a line with its line feed into buf (at most size - 1 bytes); null at the end.
char* mvl_fgets(char* buf, int size, MvlFile* file);

}
