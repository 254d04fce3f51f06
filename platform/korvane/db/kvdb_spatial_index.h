// The boxes of the entities of a drawing's layouts, in a tree for each of model space and the
// paper spaces, so that what may lie in some region is found without a walk of the whole
// drawing (object snaps ask for the entities under their aperture).
//
// The index follows the drawing lazily: the database tells it each object that changes (opened
// for write, appended, modified, erased or unerased, taken back or put back by undo, read from a
// file), and it measures those again when it is next asked. A change that may move many boxes
// at once measures again every entity that could depend on it: a block definition (references,
// dimensions, kinds kept as their groups), or a text style, a layout block or swapped ids
// (everything). The boxes are those of the entities' outlines (KvDbEntity::addOutline), a
// reference's the box of its block definition through its transform with its attributes, a
// spline's the box of its control points (which hold the curve), a little wider than exact, so
// that a test against a box never leaves out what the outline itself would pass. The drawing's
// extents are kept here too, each entity's part until the changes that measure its box again.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "korvane/db/kvdb_entity.h"

class KvDbDatabase;
struct KvDbStub;

class KvDbSpatialIndex {
 public:
  explicit KvDbSpatialIndex(KvDbDatabase* db);
  KvDbSpatialIndex(const KvDbSpatialIndex&) = delete;
  KvDbSpatialIndex& operator=(const KvDbSpatialIndex&) = delete;

  // An object of the drawing changed, or is about to.
  void touch(KvDbStub* changed);
  // Every box is to be measured again.
  void invalidate() { m_whole = true; }

  // The entities of the drawing's entity walk in model space (paper false) or in the paper
  // spaces whose boxes may meet what mayMeet accepts (a box in world coordinates; asked about
  // boxes that hold others before those), and the entities that have no box, in the order of
  // the walk, sub-entities never. Erased entities and entities of blocks are never there.
  std::vector<KvDbObjectId> entitiesMeeting(bool paper, const std::function<bool(const KvDbExtents&)>& mayMeet);
  // The same; every tells whether they are all the entities of those spaces.
  std::vector<KvDbObjectId> entitiesMeeting(bool paper, const std::function<bool(const KvDbExtents&)>& mayMeet,
                                            bool& every);
  // The box of the entities of model space (paper false) or the paper spaces that have boxes,
  // and how many they are; false when none has.
  bool extents(bool paper, KvDbExtents& box, size_t& count);
  // The extents of the entities of a layout (its block), as the drawing's extents count them:
  // each entity's extents, a construction line's or a ray's base point alone (they reach no
  // end); false when none has any. Each entity's part is kept until the entity changes, or
  // what it follows (its block, a text style), and the layout's sum until any part changes; a
  // spline is bounded exactly only where its control points reach past the rest, its curve
  // being within them.
  bool drawingExtents(const KvDbObjectId& layout, KvDbExtents& box);
  // Whether the layout's list of entities holds only entities the walk has in that layout, in
  // the walk's order: then the layout's entities found here, in the order found, are those of
  // its list in its order (a list reordered by a move of ownership is not). firstLive: where
  // the list's first entity that is not erased stands (the list's size when there is none).
  bool walksAsListed(const KvDbObjectId& layout, size_t* firstLive = nullptr) const;

 private:
  struct Box {
    double lo[3], hi[3];
  };
  // A bounding-box tree kept balanced as leaves come and go (rotations as in an AVL tree).
  class Tree {
   public:
    int insert(const Box& box, KvDbStub* stub);
    void remove(int leaf);
    void clear();
    // What a tree is built of at once: a box, its entity, where the entity's leaf is told.
    struct Item {
      Box box;
      KvDbStub* stub;
      int* leaf;
    };
    // A drawing's worth of them, as its other large arrays (kvdbZeroedTake).
    using Items = std::vector<Item, KvDbZeroedAllocator<Item>>;
    // A balanced tree of the items at once.
    void build(const Items& items);
    template <class Test, class Take>
    void query(Test test, Take take) const;
    size_t leaves() const { return m_leaves; }
    // The box of every leaf; false when there is none.
    bool bounds(Box& box) const;

   private:
    struct Node {
      Box box;
      int parent = -1, left = -1, right = -1, height = 0;
      KvDbStub* stub = nullptr;  // leaves
      bool leaf() const { return left < 0; }
    };
    int allocate();
    void release(int node);
    int balance(int node);
    void refitUp(int node);
    // The items in the order of the tree's leaves: their places in items.
    using Order = std::vector<uint32_t, KvDbZeroedAllocator<uint32_t>>;
    int buildRange(const Items& items, const Order& order, size_t begin, size_t end, int parent);
    std::vector<Node, KvDbZeroedAllocator<Node>> m_nodes;
    int m_root = -1;
    int m_free = -1;  // released nodes, chained through parent
    size_t m_leaves = 0;
  };
  struct Entry {
    bool paper = false;
    int leaf = -1;  // -1: no box
  };
  enum class Layout { None, Model, Paper };
  // An entity's part of the drawing's extents; exact false: a spline's control points' box,
  // which holds its curve. Kept while the entity's box is, measured when first asked.
  struct Part {
    KvDbExtents box;
    bool exact = false;
  };
  using Parts = std::unordered_map<KvDbStub*, Part>;

  void update();
  void rebuild();
  void forget(KvDbStub* stub);
  void measure(KvDbStub* stub);
  // Whether the entity of the record is walked, and in which space.
  bool walked(const KvDbStub* stub, bool& paper);
  bool boxOf(const KvDbEntity* ent, Box& box);
  // The sum of the parts of the entities of a layout, measuring those parts does not hold.
  KvDbExtents sumOf(const KvDbStub* space, Parts& parts);
  Layout layoutOf(const KvDbStub* block) const;

  KvDbDatabase* m_db;
  bool m_whole = true;
  std::vector<KvDbStub*> m_touched;
  // One an entity of a drawing, from the blocks its groups come from (kvdbGroupBlockTake).
  std::unordered_map<KvDbStub*, Entry, std::hash<KvDbStub*>, std::equal_to<KvDbStub*>,
                     KvDbGroupAllocator<std::pair<KvDbStub* const, Entry>>>
      m_entries;
  Tree m_trees[2];
  std::unordered_set<KvDbStub*> m_unbounded[2];
  // Entities whose boxes follow block definitions.
  std::unordered_set<KvDbStub*> m_dependents;
  // The layout blocks that own measured entities, as they were then.
  std::unordered_map<const KvDbStub*, Layout> m_layouts;
  // The parts measured so far.
  Parts m_parts;
  // The layouts' sums of the parts, while none of them changes.
  std::unordered_map<const KvDbStub*, KvDbExtents> m_sums;
  // The last block asked about there (entities of one layout follow each other in the walk).
  const KvDbStub* m_lastBlock = nullptr;
  Layout m_lastLayout = Layout::None;
};
