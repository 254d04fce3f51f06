// Data sets: named values in name order (byte-wise, case-sensitive), and their bracketed
// result-buffer form, which drawings store in extension records.
//
// The bracketed form of a set with entries: 302 "{", then per entry 302 "{", 300 name, the value
// nodes, 303 "}", and a closing 303 "}". Value nodes: a real 40, a 16-bit integer 60, a 32-bit
// integer 90, a text 301, a nested set its own bracketed form. An empty set has the empty chain.
// The stored form puts one node 90 0 in front.
//
// Nested sets: a set a client stores with set is linked to its parent (the parent adds no
// reference): when it goes first, the parent's entry stays with a null set and a warning is
// recorded; when the parent goes first, the nested set forgets it. A nested set that reading a
// chain made belongs to its parent through one counted reference, given back when the parent
// goes: a client that took it with get and added a reference keeps it.
//
// Trees nest at most kMaxDepth sets deep (the outermost counts one): a deeper chain, or a tree
// deeper than that (a set stored inside itself, for one), does not convert (error -1).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMError;

class KvNvPDMDataSetImpl final : public KvNvPDMDataSet {
 public:
  static constexpr int kMaxDepth = 64;

  KvNvPDMDataSetImpl() = default;
  KvNvPDMDataSetImpl(const KvNvPDMDataSetImpl&) = delete;
  KvNvPDMDataSetImpl& operator=(const KvNvPDMDataSetImpl&) = delete;

  int32_t addRef() override;
  int32_t release() override;
  int32_t count() override;
  bool get(const MvString& name, KvNvPDMValue& value) override;
  // Also false for a nested set that is not one of this interface's, or when memory runs out.
  bool set(const MvString& name, const KvNvPDMValue& value) override;
  bool isEmpty() override;
  bool remove(const MvString& name) override;
  void removeAll() override;
  // An index outside 0 to count - 1: warning -1, false.
  bool item(int32_t index, MvString& name, KvNvPDMValue& value) override;

  // The bracketed form into a new chain (the caller's; null for an empty set) and its last node.
  // False, with nothing handed out, when a value does not convert (error -1: an unknown kind, an
  // empty nested set, a nested set that is gone, a tree too deep) or a node cannot be made (-4).
  bool convert2Resbuf(resbuf** head, resbuf** tail);
  // Adds the entries of a bracketed form that runs from first up to end, its closing "}" (not
  // read). A null first adds nothing. False (error -1) for a malformed chain; what was read
  // before the fault stays in the set.
  bool convertFromResbuf(resbuf* first, resbuf* end);
  // The stored form (the caller's), or null when the set does not convert.
  resbuf* toXrecordChain();
  // Adds the entries of a stored form; a null chain adds nothing. False when it does not start
  // with 90 0 or its bracketed form is malformed.
  bool fromXrecordChain(resbuf* chain);
  // Called on a parent when the nested set stored under the name goes: the entry keeps a null
  // set (warning -1) and the link to the child is dropped.
  void removeRelationship(const MvString& name);

 private:
  using Entries = std::map<MvString, KvNvPDMValue>;

  ~KvNvPDMDataSetImpl() override;
  bool toChain(KvRbChain& chain, resbuf** tail, int depth);
  bool valueToChain(const KvNvPDMValue& value, KvRbChain& chain, int depth);
  bool fromChain(resbuf* first, resbuf* end, int depth);
  bool readNested(const MvString& name, resbuf* first, resbuf* close, int depth);
  // Gives up what an entry holds: its text, its link to a nested set.
  void releaseValue(const MvString& name, KvNvPDMValue& value);
  void addRelationship(const MvString& name, KvNvPDMDataSetImpl* parent);
  void forgetRelationship(const MvString& name, KvNvPDMDataSetImpl* parent);
  void entriesChanged() { m_walk = {0, m_entries.end()}; }

  int32_t m_count = 1;
  Entries m_entries;
  std::map<MvString, KvNvPDMDataSetImpl*> m_children;
  std::vector<std::pair<KvNvPDMDataSetImpl*, MvString>> m_parents;
  std::vector<KvNvPDMDataSetImpl*> m_owned;  // one reference each
  // Where item last stopped, so that walking by index goes on from there.
  std::pair<int32_t, Entries::iterator> m_walk{0, m_entries.end()};
};
