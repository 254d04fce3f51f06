// What the object model offers the other subsystems: the one header they include of it.
//   manager and objects  the object manager (mvl_obj_getobjectmgr, KvNvObjMgr), drafting
//                        objects (KvNvObjObject, KvNvObjObjectImpl), what a type's callbacks see
//                        of a message (KvNvObjContext) and the drawing's object cache
//                        (KvNvObjData)
//   object functions     mvl_objcollect, mvl_objedit, mvl_objssgetx, mvl_objref, mvl_objmatch,
//                        mvl_objgetents, mvl_objdelete, mvl_obj_entdel, ...
//   handle lists         mvl_hand_create, mvl_hand_getobj, mvl_hand_iscomplete, mvl_hand_free,
//                        mvl_hand_clearinvalid, mvl_obj_clear_myref, the handle repair switch
//                        (mvl_handmap) and its handle map, the update after a block reference
//                        is replaced (mvl_handupdate)
//   editor reactor       mvl_obj_edreactor_mark_saveas
//   inquiry              mvl_objinq, mvl_objallgrp and their release, mvl_objinqlis
//   copy                 mvl_objcopy, mvl_objcopy_toFolder
//   symbols              mvl_objsetinspt, mvl_objgetinspt, mvl_blksym, mvl_objscalesym and the
//                        rescale callbacks of the types RSBK and RSSYM
//   repair and data      mvl_obj_groupdict, mvl_obj_group_members, mvl_obj_set_myref,
//                        mvl_obj_reset_myref, mvl_objrxdata, mvl_objretxdata, mvl_obj_full_list,
//                        mvl_obj_write_xdata, mvl_xd_find_key
#pragma once

#include "korvm/objects/edreactor.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/hand_update.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_copy.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_inquiry.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_object.h"
#include "korvm/objects/obj_repair.h"
#include "korvm/objects/symbol_scale.h"
