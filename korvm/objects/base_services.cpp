// The object model's services to the base functions (handle lists, the handle-repair switch,
// the save-as mark of its editor reactor), installed when the module loads.
#include "korvm/base/neighbour_services.h"
#include "korvm/objects/edreactor.h"
#include "korvm/objects/hand_list.h"

namespace {

MvlHandList* listOfNames(resbuf* names) {
  MvlHandCreateReq request;
  request.names = names;
  return mvl_hand_create(&request);
}

const int64_t* recordName(const MvlHandEntity* record) { return record ? record->name : nullptr; }

MvlHandEntity* nextObject(const MvlHandEntity* record) { return record ? record->nextObject : nullptr; }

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
  return true;
}();

}  // namespace
