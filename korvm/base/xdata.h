// Extended data under the system's application names: "MAVREN_" + name + "_" + suffix in upper
// case (name at most 17, suffix at most 6 characters: an id of at most 31, the host's limit).
// A name or suffix with wildcards makes the id a pattern, matched against every application of
// an entity; an explicit id (any registered application name of at most 31 characters) can
// stand instead of name and suffix.
//
// The functions read, write (erase, replace, append), join and split long texts, and erase the
// data of one application or of every application a pattern matches; writing unlocks a locked
// layer for the write and locks it again. Long texts (more than 253 bytes) are written, when
// asked, as a run of group 1000 texts between "MAVREN_LONGSTRING_START" and
// "MAVREN_LONGSTRING_END", in pieces of at most 253 bytes that never cut a UTF-8 character.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "korvane/db/resbuf.h"

class KvDbObjectId;

// Flags of MvlXdataRequest.
enum : int16_t {
  MVL_XD_EXPLICIT_ID = 0x1,    // explicitId instead of name and suffix
  MVL_XD_WRITE_THROUGH = 0x2,  // the writer fetches only the data and writes the result back at once
  MVL_XD_WITH_ENAME = 0x4,     // mvl_retxdata: the entity-name group and the data, not the whole list
  MVL_XD_KEEP_LIST = 0x8,      // the writer does not complete a caller's entity list from the drawing
};
// Modes of the writer: what happens to the application's values there are.
enum : int16_t { MVL_XD_ERASE = 0, MVL_XD_REPLACE = 1, MVL_XD_APPEND = 2 };

// The request of the readers, the writers and the eraser.
struct MvlXdataRequest {
  resbuf* list;         // an entity list of the caller, or the list fetched or built by the call
  kds_name entity;      // zero: none
  char name[18];        // name part (at most 17)
  char suffix[8];       // suffix (at most 6)
  int16_t flags;
  char explicitId[32];  // at most 31
  resbuf* values;       // the values to write, or the values read
  int16_t mode;
};

// The request of mvl_entgetx. what: 1 the entity list and the data, 2 the entity-name group and
// the data, any other the data alone. status: 1 success, -1 no entity, -2 the data could not be
// read, -3 no memory for the data's head, -4 the entity list could not be read, -5 no memory for
// the entity-name group.
struct MvlEntgetxRequest {
  kds_name entity = {0, 0};
  const char* pattern = nullptr;          // application id or pattern, or null
  const resbuf* patternGroup = nullptr;   // its text is the pattern when pattern is null
  int16_t what = 1;
  int32_t status = 1;
};

// The target of mvl_RXadd_xdata.
struct MvlXdataTarget {
  kds_name entity;
  resbuf* list;
};

extern "C" {

// The id into out (at least 32 characters). 0 when name or suffix is null or too long; with
// mode 1 the id is registered (0 when that fails).
int mvl_xdata_appidname(const char* name, const char* suffix, int mode, char* out);
// Splits an id after its first 7 characters: up to the first "_" into nameOut (at most 17
// characters and the terminator), the rest into suffixOut (at most 7 and the terminator). 0 for
// a null id.
int mvl_rxappid2applver(const char* id, char* nameOut, char* suffixOut);
// A new list (see MvlEntgetxRequest), or null. The trace flag is as before the call.
resbuf* mvl_entgetx(MvlEntgetxRequest* request);
// Reads the data of the request's application(s) into request values (null when there is
// none): with several blocks (or a pattern), each block is led by two texts (RTSTR), the name
// part and the suffix. Long-text runs are joined when join is set. 1, or 0.
int mvl_rxdata(MvlXdataRequest* request, int join, int* count);
// Makes sure request list holds the entity's list with the application's data and locates the
// application's block (see mvl_wxsucheappid). 1, or 0 when the id cannot be built or the list
// read.
int mvl_retxdata(MvlXdataRequest* request, resbuf** position, resbuf** blockEnd, int* hasSection, int* found);
// Writes the application's values by the request's mode: request values, else the (code,
// value) pairs of values ended by 0 or 5000 (texts 1000 1002 1003 1005 and points 1010-1013 as
// pointers, 1070 and 1071 as int, 1040-1042 as double). Request values are released. 1 or 0.
int mvl_vwxdata(MvlXdataRequest* request, int split, va_list values);
int mvl_vwxdata_wrap(MvlXdataRequest* request, int split, ...);
// Writes every application block of the list (from its first group 1001) to the entity. 1, 0.
int mvl_RXadd_xdata(MvlXdataTarget* target);
// Removes the data of every application of the entity that the request's id matches. 1, 0.
int mvl_erase_xdata(MvlXdataRequest* request);
// The data part of a list in place into the script form (-3 ("ID" values...) ...). 1, or 0
// when out of memory (the list unchanged).
int mvl_correct_dxflist(resbuf** list);
// Finds the block of the id (exact) in the list at *position: found 1 with *position on its
// 1001 group and *blockEnd on its last element; else both on the list's last element.
// hasSection 1 when the list has a -3 group. Answers found.
int mvl_wxsucheappid(const char* id, resbuf** position, resbuf** blockEnd, int* hasSection, int* found);
// Removes from a data list (starting with a group 1001) the blocks whose application does not
// match the pattern (null keeps all). 1, or 0 when the list does not start with a group 1001.
int mvl_xdata_filterapps(resbuf** head, const char* pattern);

}  // extern "C"

// Reads the data of the application name in any version (suffix), long texts joined: the values
// of the block with the preferred suffix when the entity carries several, else of the first, into
// values (null when the entity carries none), and that block's suffix into suffix when given.
// False when the data cannot be read (or copied).
bool mvl_xdata_read_version(const kds_name entity, const char* name, const char* preferred, KvRbChain& values,
                            std::string* suffix = nullptr);

// Clones an extension dictionary with its entries into a dictionary of no owner. 1 with the
// clone's id, else 0.
int mvl_clone_xdict(KvDbObjectId dictionaryId, KvDbObjectId* newId);
