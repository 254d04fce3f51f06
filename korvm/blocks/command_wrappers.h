// Wrappers that drive host commands with the product's conventions: the drawing aids off while
// the command runs, selections made with the module's own selection.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"
#include "korvane/ge/kvge.h"

extern "C" {
// Erases an entity (RTENAME) or every member of a selection set (RTPICKS) with the host's ERASE;
// without a value a selection is asked first (proxy entities allowed). The drawing aids are off
// while it runs and as they were afterwards. 1 on success (also when nothing was selected, the
// selection was cancelled or the name is the null name); 0 on a failure or another value type.
int mvl_erase(const resbuf* value);
}

// The records of the wrappers below. A fresh record is the template: nothing given, the
// questions open (-1), every scale 1.
struct MvlRotcmdRequest {
  kds_name set = {0, 0};
  const double* basePoint = nullptr;  // user system; null: asked by ROTATE
};

// Interactive-input flags of WBLOCK and BLOCK.
enum : uint8_t { MVL_WRAP_ASK_BLOCK = 0x01, MVL_WRAP_ASK_BASE = 0x02, MVL_WRAP_ASK_SET = 0x20, MVL_WRAP_ASK_FILE = 0x40 };
// Those of INSERT.
enum : int16_t { MVL_INS_ASK_BLOCK = 1, MVL_INS_ASK_POINT = 2, MVL_INS_ASK_SCALE = 4, MVL_INS_ASK_ANGLE = 8, MVL_INS_ASK_ATTRIBUTES = 16 };

struct MvlWblockRequest {
  char file[512] = "";        // the drawing file (".dwg" added when it has no extension)
  char block[512] = "";       // "" selected entities, "*" the whole drawing, "=" the file's block
  double base[3] = {0, 0, 0};  // user system
  kds_name set = {0, 0};
  int16_t overwrite = -1;     // -1 asked, 0 no, 1 yes
  uint8_t flags = 0;          // MVL_WRAP_ASK_*
};

struct MvlBlockRequest {
  char block[512] = "";
  int16_t unused = 0;
  double base[3] = {0, 0, 0};  // user system
  kds_name set = {0, 0};
  int16_t redefine = -1;      // -1 asked, 0 no, 1 yes
  uint8_t flags = 0;          // MVL_WRAP_ASK_BLOCK, _BASE, _SET
};

struct MvlInsertRequest {
  int32_t size = 88;          // not read
  char block[512] = "";       // a block, "name=file", a file, "*name" (exploded), "?"
  double ins[3] = {0, 0, 0};  // user system; out: the point used
  double scale[3] = {1, 1, 1};  // out: the factors used
  double scale1 = 1;          // the uniform scale of an exploded insertion
  double rotation = 0;        // degrees; out: the angle used
  int16_t flags = 0;          // MVL_INS_ASK_*
  resbuf* dissolved = nullptr;  // out: names of the drafting objects an exploded insertion dissolved
  char nameOut[512] = "";     // out: the block name inserted
  char fileOut[512] = "";     // out: the drawing file it came from
};

extern "C" {
// ROTATE over the set; base point and angle asked when missing. 1, 0 or -5002.
int mvl_rotcmd(const MvlRotcmdRequest* request);
// Writes a block, the whole drawing or selected entities to a drawing file with the host's
// WBLOCK. 1, 0, -5002.
int mvl_wblock(MvlWblockRequest* request);
// Defines or redefines a block from entities without the host's BLOCK: the base point goes to
// the origin (a new block also turns the user axes onto the world axes) and the entities move
// into the block with their handles. 1, 0, -5002.
int mvl_block(MvlBlockRequest* request);
// Inserts a block or drawing; exploded when the name begins with "*". 1, 0, -5002. The caller
// releases dissolved.
int mvl_insert(MvlInsertRequest* request);
}

// The transformation that takes world points into the system whose origin is the base point
// (world) and whose axes are the user axes x and y (turn), or the world axes (no turn).
KvGeMatrix3d mvl_block_transform(const KvGePoint3d& baseWorld, const KvGeVector3d& x, const KvGeVector3d& y,
                                 bool turn);

// Clean-up after the host copied, wrote out, inserted or exploded drafting objects; the handle
// repair and the insert wrapper call them.
struct MvlHandEntity;
class KvDbBlockTableRecord;
class KvDbObjectIdArray;

extern "C" {
// For each entry of the chain (linked by nextObject): an entry marked to be edited again (record
// flag 0x2000) is edited as a new manual edit; any other entry's own reference MYREF is reset to
// "0". The result of the last call; 1 for an empty chain.
int mvl_comd_fix_copied_objects(MvlHandEntity* objects);
// In the block (opened by the caller, closed here), every point carrying member-list data loses
// each handle of an entity that is missing or lies outside this block; a continuation group left
// empty goes with it, and the data are written back. 1, or 0 with the code in *code (when given):
// 10 no application name, 40 no iterator over the block, 50 a point cannot be opened for write,
// 60 its data cannot be written.
int mvl_comd_purge_point_links(KvDbBlockTableRecord* block, int* code);
// For each id whose object is complex: its group is cleared, it is entered into the drawing's
// object cache, its entity name is put in front of the list (when given) and, with del, its
// entity is erased. 1; 0 without an object cache or manager, or when a list element cannot be made
// (the list is released then).
int mvl_comd_erase_managed_objects(const KvDbObjectIdArray& ids, resbuf** list, int del);
// mvl_comd_erase_managed_objects with deletion over the entities of the selection set.
int mvl_comd_erase_managed_ss(const kds_name ss, resbuf** list);
}
