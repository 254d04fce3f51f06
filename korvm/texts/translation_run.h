// The drawing translation run: every text of a drawing (texts, multi-line texts, attribute
// definitions with their prompts, the attributes of block references, also inside block
// definitions) translated from the drawing's source language into a target language, with a
// summary. Batch runs take a keyword option list:
//   ("ATTPROMPT" T|nil) ("UPRESERVE" T|nil) ("CONTROL" T|nil) ("WARN" T|nil)
//   ("IGNORECASE" T|nil) ("TEXTNORM" T|nil) ("FILES" "path" ...) ("SRCLANG" "DEU") ("DSTLANG" "ENU")
// Other modules take over the translation of their own entity classes through the protocol
// extension KvNvTranslate.
#pragma once

#include <cstdint>
#include <vector>

#include "korvane/db/kvdb_object.h"
#include "korvane/db/resbuf.h"
#include "korvane/rx/kvrx_object.h"

class KvDbEntity;

namespace mvltrans {
class TString;
}

// The protocol extension through which an entity class translates its entities itself.
class KvNvTranslate : public KvRxObject {
 public:
  static KvRxClass* desc();
  KvRxClass* isA() const override;
  // True when the extension has translated the entity (the run then leaves it alone).
  virtual bool translate(KvDbEntity* entity, mvltrans::TString* translation) = 0;
};

// Walk flags: descend into block definitions, visit the attributes of block references, visit
// invisible entities too; the walk marks what it reached through a reference.
enum : int32_t {
  MVL_TRA_WALK_BLOCKS = 1,
  MVL_TRA_WALK_ATTRIBUTES = 2,
  MVL_TRA_WALK_INVISIBLE = 4,
  MVL_TRA_WALK_IN_BLOCK = 1000,
  MVL_TRA_WALK_ATTRIBUTE = 0x2000,
};

typedef int (*MvlTraWalkCallback)(KvDbObjectId id, mvltrans::TString* context);

struct MvlTraWalkRequest {
  std::vector<KvDbObjectId> ids;
  int32_t flags = 0;
  MvlTraWalkCallback callback = nullptr;
  mvltrans::TString* context = nullptr;
};

// The run: batch with the option list, else interactive. 3 when the save level cannot be
// opened, else 1.
int mvl_tra_run(const resbuf* options, bool batch);
// Reads the batch options into the translation object: 1, or the parser's failure.
int mvl_tra_parse_options(const resbuf* options, mvltrans::TString& translation);
// Walks every id of the request; the first result other than 1 ends it and is answered.
int mvl_tra_walk(const MvlTraWalkRequest& request);
int mvl_tra_walk_entity(KvDbObjectId id, MvlTraWalkCallback callback, mvltrans::TString* context, int32_t flags);
// Translates one entity: the last decision's result (1 when nothing was decided).
int mvl_tra_entity_callback(KvDbObjectId id, mvltrans::TString* translation);
// The entity's KvNvTranslate answer (false when it cannot be opened).
bool mvl_tra_ask_extension(mvltrans::TString& translation, KvDbObjectId id);
void mvl_tra_register_extensions();
void mvl_tra_remove_extensions();
// Frees the dictionary list the dictionary text command keeps between its calls.
void mvl_tra_free_text_command_list();
