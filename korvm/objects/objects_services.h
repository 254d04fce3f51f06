// What the object model offers the other subsystems, one service header a service; another folder
// includes the one it uses.
//   obj_manager.h      the object manager (mvl_obj_getobjectmgr, KvNvObjMgr)
//   obj_object.h       drafting objects (KvNvObjObject, KvNvObjObjectImpl, KvNvObjIdArray)
//   obj_context.h      what a type's callbacks see of a message (KvNvObjContext), the type
//                      registration (mvl_objregister)
//   obj_cache.h        the drawing's object cache (KvNvObjData, currentObjData), with the
//   obj_restructure.h  restructure processor it drives
//   obj_collect.h      mvl_objcollect, mvl_objedit, mvl_objssgetx, mvl_objref, mvl_objchk, ...
//   obj_functions.h    one object at a time: mvl_objgetents, mvl_objdelete, mvl_obj_entdel, ...
//   hand_list.h        handle lists (mvl_hand_create, mvl_hand_getobj, mvl_hand_iscomplete,
//                      mvl_hand_free, mvl_hand_clearinvalid, mvl_obj_clear_myref, mvl_handmap)
//   hand_map.h         the handle map of the handle repair (MvlHandMap)
//   obj_repair.h       repair and data: mvl_obj_groupdict, mvl_obj_group_members,
//                      mvl_objrxdata, mvl_objretxdata, mvl_obj_full_list, mvl_xd_find_key
//   symbol_scale.h     symbols: mvl_objsetinspt, mvl_objgetinspt, mvl_blksym, mvl_objscalesym
// For other modules and scripts only, which no other folder includes: the copy (obj_copy.h), the
// inquiry (obj_inquiry.h), the match (obj_match.h), the update after a block reference is
// replaced (hand_update.h) and the editor reactor (edreactor.h).
#pragma once

#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_object.h"
#include "korvm/objects/obj_repair.h"
#include "korvm/objects/obj_restructure.h"
#include "korvm/objects/symbol_scale.h"
