// Helpers around blocks, attributes and entity references that the product's modules use:
// block contents moved onto a layer of the layer scheme, chains of instance attributes and
// their conversion to and from attribute lists, whether an entity belongs to the current
// drawing, foreign entity names replaced by handles, imperial units, and the parts-list
// attribute tags by column.
#pragma once

#include <cstdint>

#include "korvane/db/resbuf.h"

class KvDbObjectId;

// What mvl_change_blk_entities changes: the block of the reference, or the named block.
struct MvlBlockChangeRequest {
  kds_name insert;         // may be zero
  const char* blockName;   // may be null
  const char* layerNumber;
};

// The entity data of a layer, filled by the layer module (mvl_laynth), applied to entity lists
// (mvl_layl2e) and released there (mvl_entdat_free).
struct MvlEntityLayerData {
  int16_t mask = static_cast<int16_t>(0xFFFF);
  char* layer = nullptr;
  int32_t color = -1;  // -1: none
  char* linetype = nullptr;
  int32_t lineweight = -1000;  // -1000: none
};

// A request of the layer module's mvl_layer: the flags word first (bit 1: the name is a layer,
// made when the drawing lacks it; bit 2: the layer of the name, a layer or a kind, is made
// current), the name in the last field.
struct MvlLayerRequest {
  int32_t flags;
  int32_t reserved[9];
  const char* name;
};

// One record of a chain of instance attributes; every text is a heap text of the chain.
struct MvlInstAtt {
  char* tag;
  char* text2;
  char* value;
  char* altValue;
  char* text5;
  char* text6;
  int16_t short1;
  char* text8;
  char* text9;
  char* text10;
  char* text11;
  int16_t short2;
  int16_t short3;
  MvlInstAtt* next;
};

// An entry of an attribute list (korvm/blocks/attributes.h builds, reads and frees them; base
// reaches those functions through the neighbour services). Its texts are the list's own heap
// texts; value and format may be null.
struct mvl_al_att {
  char* tag;
  char* value;   // the attribute's value, or for definitions the text read from them
  char* format;  // the translation source of the value; the conversions below put the
                 // instance record's value (or its alternative) here
  mvl_al_att* next;
};

// Whether an entity belongs to the current drawing: the name when not null, else the id.
struct MvlDwgMemberRequest {
  void* reserved;
  const int64_t* name;
  const KvDbObjectId* id;
  int16_t result;  // 1 when it belongs to the working drawing and is not erased
};

struct MvlConvertEnamesRequest {
  void* reserved;
  resbuf* chain;  // changed in place
};

extern "C" {

int mvl_change_blk_entities(const MvlBlockChangeRequest* request);
int mvl_inch_is_set(int16_t* flag);
MvlInstAtt* mvl_inst_att_build(MvlInstAtt** anchor, const MvlInstAtt* source);
int mvl_inst_att_free(MvlInstAtt** head);
int mvl_inst_att2al_att(const MvlInstAtt* chain, mvl_al_att** list, int flag);
int mvl_al_att2inst_att(const mvl_al_att* list, MvlInstAtt** chain, int flag);
int mvl_ele_isInCurrDwg(MvlDwgMemberRequest* request);
int mvl_zi_convert_enames(MvlConvertEnamesRequest* request);
// The tag of a parts-list column (a heap text, release with mvl_free), or null.
char* mvl_attr2korvmtag(int column);
// The column of a tag (exact, case-sensitive), or -1.
int mvl_korvmtag2attr(const char* tag);

}  // extern "C"
