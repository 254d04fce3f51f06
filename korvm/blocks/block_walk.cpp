// Walking the entities of blocks and selection sets.
#include "korvm/blocks/block_walk.h"

#include <cstring>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_names.h"
#include "korvm/base/neighbour_services.h"
#include "korvm/base/rb_list.h"

namespace {

// Visits entities through a callback, going down into the blocks that references show.
// mvl_blockiter enters one block and hands it to walkBlock, which calls mvl_blockiter again for a
// nested reference; mvl_iter_ss starts such a walk for the references in a selection set. The
// request carries the chain of surrounding references and the depth, and a static path of block
// names stops cycles. An answer of 0 or -1 from the callback travels up through the levels and
// ends the walk.
const char* typeOf(const resbuf* list) {
  for (const resbuf* rb = list; rb; rb = rb->next)
    if (rb->restype == 0) return rb->resval.str ? rb->resval.str : "";
  return "";
}

resbuf* group(const resbuf* list, int code) { return mvl_entassoc(code, const_cast<resbuf*>(list)); }

// The walk of one block's entities; the answer of mvl_blockiter's step 3.
int walkBlock(const resbuf* definition, mvl_blockiter_req* request) {
  // Group -2 of a definition holds the name of its first entity; a definition without it is a
  // failure, not an empty block.
  const resbuf* first = group(definition, -2);
  if (!first) return 0;
  kds_name at = {first->resval.name[0], first->resval.name[1]};
  bool inNestedAttributes = false;
  while (at[0] || at[1]) {
    KvRbChain list(kvdbEntGet(at));
    if (!list) return 0;
    // The attributes of a nested reference are its own, not entities of this block.
    const char* type = typeOf(list.get());
    bool attributePart = std::strcmp(type, "ATTRIB") == 0 || std::strcmp(type, "SEQEND") == 0;
    // For INSERT, ATTRIB, ATTRIB, SEQEND, LINE the three entities after the reference are stepped
    // over, and LINE clears the flag. An ATTRIB that does not follow a reference still reaches the
    // callback.
    if (inNestedAttributes && attributePart) {
      kds_name next = {0, 0};
      if (kvdbEntNext(at, next) != RTNORM) break;
      at[0] = next[0];
      at[1] = next[1];
      continue;
    }
    inNestedAttributes = false;
    if (request->callback) {
      short answer = request->callback(list.get(), request->nest, request->user);
      if (answer == -1 || answer == 0) return answer;
    }
    if (std::strcmp(typeOf(list.get()), "INSERT") == 0) {
      // The nested walk gets the current depth and nest, so its own reference is put in front of
      // the ones already there.
      mvl_blockiter_req nested{list.get(), nullptr, request->nest, request->depth, request->callback, request->user};
      int answer = mvl_blockiter(&nested);
      // The list head is taken back from the nested request, since that walk pushes onto its own
      // copy of the pointer.
      request->nest = nested.nest;
      if (answer != 1) return answer;
      inNestedAttributes = true;
    }
    kds_name next = {0, 0};
    if (kvdbEntNext(at, next) != RTNORM) break;
    at[0] = next[0];
    at[1] = next[1];
  }
  return 1;
}

// The reference's attributes and their SEQEND.
int walkAttributes(const resbuf* insert, mvl_blockiter_req* request) {
  const resbuf* name = group(insert, -1);
  if (!name) return 1;
  // The walk starts at the reference itself, so the first step lands on the entity after it.
  kds_name at = {name->resval.name[0], name->resval.name[1]};
  while (kvdbEntNext(at, at) == RTNORM) {
    KvRbChain list(kvdbEntGet(at));
    if (!list) return 0;
    const char* type = typeOf(list.get());
    bool end = std::strcmp(type, "SEQEND") == 0;
    // Anything but an attribute or the SEQEND means the sequence is over; the SEQEND itself still
    // goes to the callback before the loop ends.
    if (!end && std::strcmp(type, "ATTRIB") != 0) break;
    if (request->callback) {
      short answer = request->callback(list.get(), request->nest, request->user);
      if (answer == -1 || answer == 0) return answer;
    }
    if (end) break;
  }
  return 1;
}

// The blocks whose entities are being walked, outermost first. A damaged drawing can hold
// blocks that refer to themselves or to each other; a block already on this path is not
// entered again, so the walk ends.
std::vector<std::string>& blocksBeingWalked() {
  // One path serves all walks in the process, so a push must be matched by a pop before
  // mvl_blockiter returns.
  static std::vector<std::string> path;
  return path;
}

bool isBeingWalked(const char* block) {
  for (const std::string& name : blocksBeingWalked())
    if (kvhostNameEq(name.c_str(), block)) return true;
  return false;
}

}  // namespace

extern "C" int mvl_blockiter(mvl_blockiter_req* request) {
  if (!request) return 0;
  // The starting depth of -1 becomes 0 for the outermost reference and 1 for a reference inside
  // its block; the attribute walk further down depends on that 0.
  ++request->depth;
  int result = 0;
  bool attributes = false;
  resbuf* pushed = nullptr;
  KvRbChain definition;
  const char* entered = nullptr;
  if (request->insert) {
    const resbuf* follow = group(request->insert, 66);
    attributes = follow && follow->resval.i16 == 1;
    if (const resbuf* name = group(request->insert, -1)) {
      pushed = kvutBuildList(RTENAME, name->resval.name, RTNONE);
      if (pushed) {
        pushed->next = request->nest;
        request->nest = pushed;
      }
    }
    const resbuf* block = group(request->insert, 2);
    if (block && block->resval.str) {
      if (isBeingWalked(block->resval.str))
        result = 1;  // a reference cycle: the block is being walked further out
      else
        definition.reset(kvdbTblSearch("BLOCK", block->resval.str, 0));
      entered = block->resval.str;
    }
  } else if (request->blockdef) {
    // A copy is walked because the chain frees what it holds, and the definition belongs to the
    // caller.
    definition.reset(kvutCopyChain(request->blockdef));
    if (const resbuf* name = group(request->blockdef, 2)) entered = name->resval.str;
  }
  if (definition) {
    try {
      blocksBeingWalked().emplace_back(entered ? entered : "");
    } catch (...) {
      // Without its name on the path the block must not be entered, as a cycle could no longer be
      // seen; the result stays 0.
      definition.reset();
    }
  }
  if (definition) {
    result = walkBlock(definition.get(), request);
    blocksBeingWalked().pop_back();
  }
  // The reference's node is taken off before the attributes are walked, so their callback sees the
  // nest of the caller.
  if (pushed && request->nest == pushed) kvutDropRbs(&request->nest, pushed->next);
  if (request->depth == 0 && attributes && result == 1) result = walkAttributes(request->insert, request);
  --request->depth;
  return result;
}

extern "C" int mvl_iter_ss(mvl_iter_ss_req* request) {
  if (!request || (request->ss[0] == 0 && request->ss[1] == 0)) return 0;
  int32_t length = 0;
  if (kvedSSLength(request->ss, &length) != RTNORM) return 0;
  for (int32_t i = 0; i < length; ++i) {
    kds_name ent = {0, 0};
    if (kvedSSName(request->ss, i, ent) != RTNORM) return 0;
    KvRbChain list(kvdbEntGet(ent));
    if (!list) return 0;
    if (request->callback) {
      // Members of the set lie in no block, so their nest is null.
      short answer = request->callback(list.get(), nullptr, request->user);
      if (answer == -1 || answer == 0) return answer;
    }
    if (request->descend == 1 && std::strcmp(typeOf(list.get()), "INSERT") == 0) {
      // Depth -1 makes this member the outermost reference, so its attributes are visited after
      // its block.
      mvl_blockiter_req walk{list.get(), nullptr, nullptr, -1, request->callback, request->user};
      int answer = mvl_blockiter(&walk);
      if (answer != 1) return answer;
    }
  }
  return 1;
}
