// The object model's services to the base functions (handle lists, the handle-repair switch,
// the save-as mark of its editor reactor, the object functions), installed when the module
// loads.
#include <cstring>

#include "korvm/base/neighbour_services.h"
#include "korvm/base/xdata.h"
#include "korvm/objects/obj_collect.h"
#include "korvm/objects/obj_inquiry.h"
#include "korvm/objects/obj_match.h"
#include "korvm/objects/obj_repair.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/hand_list.h"

namespace {

MvlHandList* listOfNames(resbuf* names) {
  MvlHandCreateReq request;
  request.names = names;
  return mvl_hand_create(&request);
}

// A null record gives a null name, so the null that nextObject answers at the end of a walk can be
// passed straight in.
const int64_t* recordName(const MvlHandEntity* record) { return record ? record->name : nullptr; }

MvlHandEntity* nextObject(const MvlHandEntity* record) { return record ? record->nextObject : nullptr; }

// Answers 1 with the chain of object names, 2 for a status of mvl_objallgrp other than 0 and 1,
// and 0 for the remaining failures. The output is null on every failure past the pointer test; a
// count of 0 still answers 1.
int objectsOf(const kds_name entity, resbuf** objects) {
  if (!objects) return 0;
  *objects = nullptr;
  MvlObjAllGrp request;
  request.entity[0] = entity[0];
  request.entity[1] = entity[1];
  int st = mvl_objallgrp(&request);
  if (st != 1) {
    mvl_obj_freepar4allgrp(&request);
    return st == 0 ? 0 : 2;
  }
  // The chain owns the nodes gathered so far, so leaving after a failed append frees the partial
  // list.
  KvRbChain names;
  KvRbAppender tail(names);
  bool ok = true;
  for (int32_t i = 0; i < request.count && ok; ++i) ok = tail.append(kvutBuildList(RTENAME, request.inquiries[i].object, 0));
  // Given back before the outcome is tested, which covers both returns below; the inquiries must
  // not be read after this.
  mvl_obj_freepar4allgrp(&request);
  if (!ok) return 0;
  *objects = names.release();
  return 1;
}

// The caller's match is written only when the answer is 1.
int objMatch(const kds_name object, const char* type, const char* owner, int* match) {
  MvlObjMatchReq request;
  request.entity[0] = object[0];
  request.entity[1] = object[1];
  request.typePattern = type;
  request.ownerPattern = owner;
  if (mvl_objmatch(&request) != 1) return 0;
  *match = request.match;
  return 1;
}

// The foreign data's application as the requests carry it; false for names too long.
bool application(const char* name, const char* suffix, char (&appl)[18], char (&ver)[7]) {
  // The >= keeps room for the terminator: a name of 17 characters fills the 18 bytes exactly and
  // one of 18 is refused; a suffix may have 6.
  if (!name || !suffix || std::strlen(name) >= sizeof appl || std::strlen(suffix) >= sizeof ver) return false;
  std::strcpy(appl, name);
  std::strcpy(ver, suffix);
  return true;
}

int objCollect(const kds_name members, const char* owner, const char* type, const char* name, const char* suffix,
               resbuf* xdata, kds_name result) {
  MvlObjCollectReq request;
  // The type travels as a one-node string list. The request only borrows it, so the chain has to
  // outlive the mvl_objcollect call.
  KvRbChain sort(kvutBuildList(RTSTR, type, 0));
  if (!sort || !application(name, suffix, request.xappl, request.xver)) return 0;
  request.ss[0] = members[0];
  request.ss[1] = members[1];
  request.sort = sort.get();
  request.owner = owner;
  request.xdata = xdata;
  if (!mvl_objcollect(&request)) return 0;
  result[0] = request.result[0];
  result[1] = request.result[1];
  return 1;
}

// Hands on the status of mvl_objedit unchanged; 0 also stands for a name or suffix that
// application refuses, in which case nothing is edited.
int objEdit(const kds_name object, const kds_name members, const char* name, const char* suffix, resbuf* xdata) {
  MvlObjEditReq request;
  if (!application(name, suffix, request.xappl, request.xver)) return 0;
  request.object[0] = object[0];
  request.object[1] = object[1];
  request.ss[0] = members[0];
  request.ss[1] = members[1];
  request.xdata = xdata;
  request.xflag = 1;
  return mvl_objedit(&request);
}

int objRxdata(MvlXdataRequest* request) { return mvl_objrxdata(request, 0, nullptr); }

// The initializer runs during static initialization and fills the shared table as a side effect.
// Static initializers of other source files have no fixed order against it, so they cannot count
// on these entries.
[[maybe_unused]] const bool kInstalled = [] {
  MvlNeighbourServices& s = mvl_neighbour_services();
  s.handCreate = &listOfNames;
  s.handGetObj = &mvl_hand_getobj;
  s.handIsComplete = &mvl_hand_iscomplete;
  s.handLength = &mvl_hand_length;
  s.handEntNr = &mvl_hand_getentnr;
  s.handFree = &mvl_hand_free;
  s.handEntityName = &recordName;
  s.handNextObject = &nextObject;
  s.handmap = &mvl_handmap;
  s.objClearMyref = &mvl_obj_clear_myref;
  s.objMarkSaveas = &mvl_obj_edreactor_mark_saveas;
  s.objectsOf = &objectsOf;
  s.objMatch = &objMatch;
  s.objCollect = &objCollect;
  s.objEdit = &objEdit;
  s.objRxdata = &objRxdata;
  return true;
}();

}  // namespace
