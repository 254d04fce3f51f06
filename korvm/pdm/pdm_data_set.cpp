/*
 * Keeps named values in name order and converts them to a bracketed chain of result buffers and
 * back. Texts are copied on the way in and freed when their entry is replaced or removed. Nested
 * sets are held without a reference: parent and child record each other, and whichever goes first
 * cuts the link. Sets built while reading a chain are the exception, since the set that read them
 * holds their first reference until its own destruction. Writing recurses through toChain and
 * valueToChain, reading through fromChain and readNested, both limited by kMaxDepth.
 */
#include "korvm/pdm/pdm_data_set.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "korvm/base/rb_list.h"
#include "korvm/pdm/pdm_error.h"
#include "mavren/mvl_heap.h"

// The value record is laid out as the host's result buffer.
static_assert(sizeof(KvNvPDMValue) == sizeof(resbuf));
static_assert(offsetof(KvNvPDMValue, type) == offsetof(resbuf, restype));
static_assert(offsetof(KvNvPDMValue, value) == offsetof(resbuf, resval));
// The type codes have to match as well as the layout, so that a value's type reads as the
// corresponding restype.
static_assert(kKvNvPDMReal == RTREAL && kKvNvPDMShort == RTSHORT && kKvNvPDMString == RTSTR &&
              kKvNvPDMLong == RTLONG && kKvNvPDMDataSet == RTVOID);

namespace {

// Group codes of the bracketed form.
enum : int16_t {
  // The same pair of brackets encloses a whole set and each entry in it; only the position in the
  // chain tells them apart, which is why fromChain keeps a state.
  kOpen = 302,
  kClose = 303,
  kName = 300,
  kRealValue = 40,
  kShortValue = 60,
  kLongValue = 90,
  kTextValue = 301,
};

// The "}" that closes the set opened at first, before end; null when there is none.
resbuf* matchingClose(resbuf* first, const resbuf* end) {
  // Counts the brackets: for "{ { } }" open runs 1, 2, 1, 0, and the node that brings it to 0 is
  // returned. The node end itself is not examined.
  int open = 0;
  for (resbuf* rb = first; rb && rb != end; rb = rb->next) {
    if (rb->restype == kOpen) ++open;
    else if (rb->restype == kClose && --open == 0) return rb;
  }
  return nullptr;
}

// The value of a value node (the text stays the node's).
KvNvPDMValue valueOf(const resbuf* rb) {
  KvNvPDMValue value{};
  switch (rb->restype) {
    case kRealValue:
      value.type = kKvNvPDMReal;
      value.value.real = rb->resval.real;
      break;
    case kShortValue:
      value.type = kKvNvPDMShort;
      value.value.i16 = rb->resval.i16;
      break;
    case kLongValue:
      value.type = kKvNvPDMLong;
      value.value.i32 = rb->resval.i32;
      break;
    // Any other code is taken as text, so only the four value codes may be passed in; fromChain
    // sees to that.
    default:
      value.type = kKvNvPDMString;
      value.value.str = rb->resval.str;
      break;
  }
  return value;
}

}  // namespace

int32_t KvNvPDMDataSetImpl::addRef() { return ++m_count; }

int32_t KvNvPDMDataSetImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// The order matters: removeAll makes the nested sets forget this one, so that owned sets destroyed
// in the last loop do not call back into it.
KvNvPDMDataSetImpl::~KvNvPDMDataSetImpl() {
  removeAll();
  // The sets that hold this one keep their entries, with a null set.
  std::vector<std::pair<KvNvPDMDataSetImpl*, MvString>> parents = std::move(m_parents);
  for (auto& [parent, name] : parents) parent->removeRelationship(name);
  for (KvNvPDMDataSetImpl* owned : m_owned) owned->release();
}

int32_t KvNvPDMDataSetImpl::count() { return static_cast<int32_t>(m_entries.size()); }

bool KvNvPDMDataSetImpl::isEmpty() { return m_entries.empty(); }

// The value is copied as it stands: its text pointer is still the set's own and is valid only
// until the entry is replaced or removed, and a nested set gets no extra reference.
bool KvNvPDMDataSetImpl::get(const MvString& name, KvNvPDMValue& value) {
  auto it = m_entries.find(name);
  if (it == m_entries.end()) return false;
  value = it->second;
  return true;
}

// Both failures, a foreign set and a failed text copy, return before the map is touched, so the
// old value survives them.
bool KvNvPDMDataSetImpl::set(const MvString& name, const KvNvPDMValue& value) {
  KvNvPDMValue stored = value;
  KvNvPDMDataSetImpl* child = nullptr;
  if (stored.type == kKvNvPDMDataSet) {
    // Only sets of this interface can be linked to their parents.
    if (stored.dataSet && !(child = dynamic_cast<KvNvPDMDataSetImpl*>(stored.dataSet))) return false;
  } else {
    stored.dataSet = nullptr;
  }
  // The copy is taken before the old value is released, so a value obtained from get can be stored
  // back under its own name.
  if (stored.type == kKvNvPDMString && stored.value.str && !(stored.value.str = mvl_strdup(stored.value.str)))
    return false;
  // Chains list their entries in name order: a name after the last one goes to the end at once.
  auto it = !m_entries.empty() && m_entries.rbegin()->first < name ? m_entries.end() : m_entries.lower_bound(name);
  if (it != m_entries.end() && it->first == name) {
    releaseValue(name, it->second);
    it->second = stored;
  } else {
    m_entries.emplace_hint(it, name, stored);
    // Only a new name shifts the positions that item counts by; replacing a value leaves the map's
    // iterators valid.
    entriesChanged();
  }
  if (child) {
    // The link is recorded on both sides: the child learns who to tell when it is destroyed, and
    // this set knows whom to ask to forget it. The child's count is not raised.
    child->addRelationship(name, this);
    m_children[name] = child;
  }
  return true;
}

// Frees what the entry holds but leaves the entry in the map; the callers overwrite or erase it
// right after.
void KvNvPDMDataSetImpl::releaseValue(const MvString& name, KvNvPDMValue& value) {
  if (value.type == kKvNvPDMString) {
    mvl_free(value.value.str);
    value.value.str = nullptr;
  }
  // Only an entry that holds a nested set has a child recorded.
  if (value.type != kKvNvPDMDataSet) return;
  auto child = m_children.find(name);
  if (child != m_children.end()) {
    // Without this the child's destructor would later call removeRelationship on a set that no
    // longer holds it, or no longer exists.
    child->second->forgetRelationship(name, this);
    m_children.erase(child);
  }
}

bool KvNvPDMDataSetImpl::remove(const MvString& name) {
  auto it = m_entries.find(name);
  if (it == m_entries.end()) return false;
  releaseValue(name, it->second);
  m_entries.erase(it);
  entriesChanged();
  return true;
}

void KvNvPDMDataSetImpl::removeAll() {
  // Every entry as remove takes it, in name order; the map is emptied once at the end.
  for (auto& [name, value] : m_entries) releaseValue(name, value);
  m_entries.clear();
  entriesChanged();
}

// Entries are counted from 0 in name order. An index outside the range gives a warning, step 20
// for a negative one and 10 for one too large, which in an empty set includes 0.
bool KvNvPDMDataSetImpl::item(int32_t index, MvString& name, KvNvPDMValue& value) {
  KvNvPDMError record("KvNvPDMDataSetImpl::item");
  if (index >= count() || index < 0) {
    record.warning(kKvNvPDMInternalError, index < 0 ? 20 : 10);
    return false;
  }
  // Walking on from the last place asked for when it lies before this one.
  auto& [place, it] = m_walk;
  // Going through the indexes in turn costs one step each. Asking for 3 after 7 starts again at
  // the first entry and takes three steps.
  if (it == m_entries.end() || place > index) {
    place = 0;
    it = m_entries.begin();
  }
  std::advance(it, index - place);
  place = index;
  name = it->first;
  value = it->second;
  return true;
}

void KvNvPDMDataSetImpl::addRelationship(const MvString& name, KvNvPDMDataSetImpl* parent) {
  for (const auto& [p, n] : m_parents)
    if (p == parent) {
      if (n == name) return;
      break;
    }
  m_parents.emplace_back(parent, name);
}

void KvNvPDMDataSetImpl::forgetRelationship(const MvString& name, KvNvPDMDataSetImpl* parent) {
  std::erase_if(m_parents, [&](const auto& link) { return link.first == parent && link.second == name; });
}

// Called by a nested set from its destructor. The name stays in the map with a null set, so the
// count and the positions do not change.
void KvNvPDMDataSetImpl::removeRelationship(const MvString& name) {
  auto it = m_entries.find(name);
  if (it != m_entries.end() && it->second.type == kKvNvPDMDataSet && it->second.dataSet) {
    it->second.dataSet = nullptr;
    KvNvPDMError record("KvNvPDMDataSetImpl::removeRelationship");
    record.warning(kKvNvPDMInternalError, 10);
  }
  m_children.erase(name);
}

// ------------------------------------------------------------------------------------------
// To the bracketed form.

bool KvNvPDMDataSetImpl::convert2Resbuf(resbuf** head, resbuf** tail) {
  KvRbChain chain;
  resbuf* last = nullptr;
  bool ok = toChain(chain, &last, 1);
  if (head) *head = ok ? chain.release() : nullptr;
  // The tail points into the chain, so it is only given out together with the head; without a head
  // the chain is not handed over.
  if (tail) *tail = ok && head ? last : nullptr;
  return ok;
}

// An entry "a" with the real 2.5 gives the codes 302, 302, 300, 40, 303, 303: the set opened, the
// entry opened, name, value, entry closed, set closed. An empty set gives no nodes at all and
// still succeeds.
bool KvNvPDMDataSetImpl::toChain(KvRbChain& chain, resbuf** tail, int depth) {
  KvNvPDMError record("KvNvPDMDataSetImpl::convert2Resbuf");
  chain.reset();
  *tail = nullptr;
  // The limit also ends the recursion when a set contains itself, directly or through others.
  if (depth > kMaxDepth) {
    record.error(kKvNvPDMInternalError, 5);
    return false;
  }
  // The nodes are collected apart from chain, so a failure on the way leaves the caller's chain
  // empty.
  KvRbChain built;
  KvRbAppender out(built);
  for (const auto& [name, value] : m_entries) {
    // "{", the name and "}", with the value's nodes put between the name and "}".
    KvRbChain frame(kvutBuildList(kOpen, "{", kName, name.c_str(), kClose, "}", 0));
    if (!frame) {
      record.error(kKvNvPDMOutOfMemory, 10);
      return false;
    }
    KvRbChain nodes;
    // One value without nodes fails the whole conversion. That covers a null set left by a
    // destroyed child and also a nested set that is empty.
    if (!valueToChain(value, nodes, depth) || !nodes) {
      record.error(kKvNvPDMInternalError, 20);
      return false;
    }
    // The frame holds exactly three nodes, so the one after the name is the closing bracket; the
    // value's nodes, a single one or a whole nested set, are linked in between.
    resbuf* nameNode = frame->next;
    resbuf* close = nameNode->next;
    resbuf* lastValue = mvl_endlist(nodes.get());
    nameNode->next = nodes.release();
    lastValue->next = close;
    out.append(frame.release());
  }
  if (!built) return true;
  resbuf* close = nullptr;
  // The outer brackets are added last, once it is known that there are entries to enclose.
  if (!kvutPrependRb(built, kvutBuildList(kOpen, "{", 0)) || !(close = out.append(kvutBuildList(kClose, "}", 0)))) {
    record.error(kKvNvPDMOutOfMemory, 30);
    return false;
  }
  chain = std::move(built);
  *tail = close;
  return true;
}

bool KvNvPDMDataSetImpl::valueToChain(const KvNvPDMValue& value, KvRbChain& chain, int depth) {
  switch (value.type) {
    case kKvNvPDMReal: chain.reset(kvutBuildList(kRealValue, value.value.real, 0)); break;
    case kKvNvPDMShort: chain.reset(kvutBuildList(kShortValue, static_cast<int>(value.value.i16), 0)); break;
    case kKvNvPDMLong: chain.reset(kvutBuildList(kLongValue, static_cast<int>(value.value.i32), 0)); break;
    case kKvNvPDMString: chain.reset(kvutBuildList(kTextValue, value.value.str, 0)); break;
    case kKvNvPDMDataSet: {
      // A nested set that went while stored leaves a null set behind: nothing to write.
      if (!value.dataSet) return false;
      resbuf* tail = nullptr;
      // The cast holds because set refuses any nested set that is not of this class.
      return static_cast<KvNvPDMDataSetImpl*>(value.dataSet)->toChain(chain, &tail, depth + 1);
    }
    default: return false;
  }
  return static_cast<bool>(chain);
}

resbuf* KvNvPDMDataSetImpl::toXrecordChain() {
  resbuf* head = nullptr;
  resbuf* tail = nullptr;
  if (!convert2Resbuf(&head, &tail)) return nullptr;
  KvRbChain chain(head);
  // The first 0 is the value and the second ends the argument list. The leading long 0 is what
  // fromXrecordChain checks for, and for an empty set it is the only node.
  if (!kvutPrependRb(chain, kvutBuildList(kLongValue, 0, 0))) return nullptr;
  return chain.release();
}

// ------------------------------------------------------------------------------------------
// From the bracketed form.

bool KvNvPDMDataSetImpl::convertFromResbuf(resbuf* first, resbuf* end) { return fromChain(first, end, 1); }

bool KvNvPDMDataSetImpl::fromXrecordChain(resbuf* chain) {
  if (!chain) return true;
  if (chain->restype != kLongValue || chain->resval.i32 != 0) return false;
  // The last node is the set's closing bracket and serves as the end, which is not read itself.
  // After a lone leading node next is null, and fromChain accepts that as an empty set.
  return convertFromResbuf(chain->next, mvl_endlist(chain));
}

// Reads from the opening bracket at first up to, but not including, end. Entries are stored as
// they are read and existing ones are kept, so the result is merged into the set, and a failure
// leaves the entries read before it.
bool KvNvPDMDataSetImpl::fromChain(resbuf* first, resbuf* end, int depth) {
  if (!first) return true;
  KvNvPDMError record("KvNvPDMDataSetImpl::convertFromResbuf");
  auto fail = [&record](int16_t step) {
    record.error(kKvNvPDMInternalError, step);
    return false;
  };
  if (depth > kMaxDepth) return fail(5);
  // The first node must open the set, and a range that is empty because first equals end is
  // refused.
  if (first->restype != kOpen || first == end) return fail(10);
  // 0 start, 1 set opened, 2 entry opened, 3 name read, 4 value read, 6 entry closed.
  int state = 0;
  MvString name;
  for (resbuf* rb = first; rb != end;) {
    if (!rb) return fail(20);  // the chain ends before its closing "}"
    switch (rb->restype) {
      case kOpen:
        if (state == 0) state = 1;
        else if (state == 1 || state == 6) state = 2;
        else if (state == 3) {
          resbuf* close = matchingClose(rb, end);
          if (!close) return fail(30);
          if (!readNested(name, rb, close, depth)) return fail(40);
          name.empty();
          // The nested set has been read up to its bracket, so reading goes on behind it in state
          // 4, where the closing bracket of the entry is expected.
          rb = close->next;
          state = 4;
          continue;
        } else return fail(50);
        break;
      case kName:
        if (state != 2) return fail(60);
        name = rb->resval.str;
        state = 3;
        break;
      case kRealValue:
      case kShortValue:
      case kLongValue:
      case kTextValue:
        if (state != 3) return fail(70);
        // The value's text still belongs to the node; set makes its own copy, so the chain can be
        // freed afterwards.
        if (!set(name, valueOf(rb))) return fail(80);
        state = 4;
        break;
      case kClose:
        if (state != 4) return fail(90);
        state = 6;
        break;
      default: return fail(100);
    }
    rb = rb->next;
  }
  // At least one entry must have been read and closed: a bare pair of brackets ends in state 1 and
  // is refused.
  return state == 6 || fail(110);
}

bool KvNvPDMDataSetImpl::readNested(const MvString& name, resbuf* first, resbuf* close, int depth) {
  auto* nested = new KvNvPDMDataSetImpl;
  KvNvPDMValue value{};
  value.type = kKvNvPDMDataSet;
  value.dataSet = nested;
  // The nested set is filled before it is stored, so a failed read leaves no entry under the name.
  // Releasing it then destroys it, as nothing else holds a reference.
  if (!nested->fromChain(first, close, depth + 1) || !set(name, value)) {
    nested->release();
    return false;
  }
  // This set holds the reference the new set was made with.
  m_owned.push_back(nested);
  return true;
}
