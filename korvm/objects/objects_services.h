// What the object model offers the other subsystems: the one header they include of it.
//   manager and objects  the object manager (mvl_obj_getobjectmgr, KvNvObjMgr), drafting
//                        objects (KvNvObjObject, KvNvObjObjectImpl), what a type's callbacks see
//                        of a message (KvNvObjContext) and the drawing's object cache
//                        (KvNvObjData)
//   object functions     mvl_objcollect, mvl_objedit, mvl_objssgetx, mvl_objref, mvl_objmatch,
//                        mvl_objgetents, mvl_objdelete, mvl_obj_entdel, ...
//   handle lists         mvl_hand_create, mvl_hand_getobj, mvl_hand_iscomplete, mvl_hand_free,
//                        mvl_hand_clearinvalid, mvl_obj_clear_myref, the handle repair switch
//                        (mvl_handmap) and its handle map
//   editor reactor       mvl_obj_edreactor_mark_saveas
#pragma once

#include "korvm/objects/edreactor.h"
#include "korvm/objects/hand_list.h"
#include "korvm/objects/hand_map.h"
#include "korvm/objects/obj_cache.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_context.h"
#include "korvm/objects/obj_functions.h"
#include "korvm/objects/obj_manager.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_object.h"
