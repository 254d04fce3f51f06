// Wrappers that drive host commands with the product's conventions: the drawing aids off while
// the command runs, selections made with the module's own selection.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {
// Erases an entity (RTENAME) or every member of a selection set (RTPICKS) with the host's ERASE;
// without a value a selection is asked first (proxy entities allowed). The drawing aids are off
// while it runs and as they were afterwards. 1 on success (also when nothing was selected, the
// selection was cancelled or the name is the null name); 0 on a failure or another value type.
int mvl_erase(const resbuf* value);
}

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
