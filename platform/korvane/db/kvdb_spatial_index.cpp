// The spatial index of a drawing's layouts (kvdb_spatial_index.h).
#include "korvane/db/kvdb_spatial_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_curves.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_dimensions.h"
#include "korvane/ge/kvge_outline_extents.h"

namespace {

// What a box costs a tree that holds it: its half perimeter (flat boxes, most of a drawing's,
// still count).
template <class B>
double cost(const B& b) {
  return (b.hi[0] - b.lo[0]) + (b.hi[1] - b.lo[1]) + (b.hi[2] - b.lo[2]);
}

template <class B>
B joined(const B& a, const B& b) {
  B u;
  for (int k = 0; k < 3; ++k) {
    u.lo[k] = std::min(a.lo[k], b.lo[k]);
    u.hi[k] = std::max(a.hi[k], b.hi[k]);
  }
  return u;
}

}  // namespace

// ---------------------------------------------------------------- the tree

int KvDbSpatialIndex::Tree::allocate() {
  if (m_free >= 0) {
    const int n = m_free;
    m_free = m_nodes[static_cast<size_t>(n)].parent;
    m_nodes[static_cast<size_t>(n)] = Node();
    return n;
  }
  m_nodes.emplace_back();
  return static_cast<int>(m_nodes.size() - 1);
}

void KvDbSpatialIndex::Tree::release(int node) {
  Node& n = m_nodes[static_cast<size_t>(node)];
  n = Node();
  n.height = -1;
  n.parent = m_free;
  m_free = node;
}

void KvDbSpatialIndex::Tree::clear() {
  m_nodes.clear();
  m_root = -1;
  m_free = -1;
  m_leaves = 0;
}

bool KvDbSpatialIndex::Tree::bounds(Box& box) const {
  if (m_root < 0) return false;
  box = m_nodes[static_cast<size_t>(m_root)].box;
  return true;
}

int KvDbSpatialIndex::Tree::insert(const Box& box, KvDbStub* stub) {
  const int leaf = allocate();
  {
    Node& n = m_nodes[static_cast<size_t>(leaf)];
    n.box = box;
    n.stub = stub;
  }
  ++m_leaves;
  if (m_root < 0) {
    m_root = leaf;
    return leaf;
  }
  // The sibling whose union with the box costs the tree least: down from the root while a
  // child is cheaper than making a new parent here.
  int at = m_root;
  while (!m_nodes[static_cast<size_t>(at)].leaf()) {
    const Node& n = m_nodes[static_cast<size_t>(at)];
    const double area = cost(n.box), combined = cost(joined(n.box, box));
    const double here = 2 * combined, inherited = 2 * (combined - area);
    auto descend = [&](int child) {
      const Node& c = m_nodes[static_cast<size_t>(child)];
      const double grown = cost(joined(c.box, box));
      return (c.leaf() ? grown : grown - cost(c.box)) + inherited;
    };
    const double left = descend(n.left), right = descend(n.right);
    if (here < left && here < right) break;
    at = left < right ? n.left : n.right;
  }
  const int sibling = at;
  const int oldParent = m_nodes[static_cast<size_t>(sibling)].parent;
  const int parent = allocate();
  {
    Node& p = m_nodes[static_cast<size_t>(parent)];
    p.parent = oldParent;
    p.box = joined(m_nodes[static_cast<size_t>(sibling)].box, box);
    p.height = m_nodes[static_cast<size_t>(sibling)].height + 1;
    p.left = sibling;
    p.right = leaf;
  }
  if (oldParent >= 0) {
    Node& op = m_nodes[static_cast<size_t>(oldParent)];
    (op.left == sibling ? op.left : op.right) = parent;
  } else {
    m_root = parent;
  }
  m_nodes[static_cast<size_t>(sibling)].parent = parent;
  m_nodes[static_cast<size_t>(leaf)].parent = parent;
  refitUp(parent);
  return leaf;
}

void KvDbSpatialIndex::Tree::remove(int leaf) {
  --m_leaves;
  if (leaf == m_root) {
    m_root = -1;
    release(leaf);
    return;
  }
  const int parent = m_nodes[static_cast<size_t>(leaf)].parent;
  const Node& p = m_nodes[static_cast<size_t>(parent)];
  const int grand = p.parent;
  const int sibling = p.left == leaf ? p.right : p.left;
  if (grand >= 0) {
    Node& g = m_nodes[static_cast<size_t>(grand)];
    (g.left == parent ? g.left : g.right) = sibling;
    m_nodes[static_cast<size_t>(sibling)].parent = grand;
    release(parent);
    refitUp(grand);
  } else {
    m_root = sibling;
    m_nodes[static_cast<size_t>(sibling)].parent = -1;
    release(parent);
  }
  release(leaf);
}

// From a node up to the root: each balanced, then its box and height from its children.
void KvDbSpatialIndex::Tree::refitUp(int node) {
  for (int at = node; at >= 0;) {
    at = balance(at);
    Node& n = m_nodes[static_cast<size_t>(at)];
    const Node& l = m_nodes[static_cast<size_t>(n.left)];
    const Node& r = m_nodes[static_cast<size_t>(n.right)];
    n.height = 1 + std::max(l.height, r.height);
    n.box = joined(l.box, r.box);
    at = n.parent;
  }
}

// A rotation that lifts the taller child of a node whose children differ in height by more
// than one; the node now in its place.
int KvDbSpatialIndex::Tree::balance(int a) {
  auto N = [this](int i) -> Node& { return m_nodes[static_cast<size_t>(i)]; };
  if (N(a).leaf() || N(a).height < 2) return a;
  const int b = N(a).left, c = N(a).right;
  const int tilt = N(c).height - N(b).height;
  if (tilt > 1 || tilt < -1) {
    // up: the taller child, which takes a's place; keep: a's other child.
    const int up = tilt > 1 ? c : b, keep = tilt > 1 ? b : c;
    const int f = N(up).left, g = N(up).right;
    N(up).left = a;
    N(up).parent = N(a).parent;
    N(a).parent = up;
    if (N(up).parent >= 0) {
      Node& p = N(N(up).parent);
      (p.left == a ? p.left : p.right) = up;
    } else {
      m_root = up;
    }
    // The taller of up's children stays with it; the other goes to a in up's place.
    const int stay = N(f).height > N(g).height ? f : g, move = stay == f ? g : f;
    N(up).right = stay;
    (tilt > 1 ? N(a).right : N(a).left) = move;
    N(move).parent = a;
    N(a).box = joined(N(keep).box, N(move).box);
    N(a).height = 1 + std::max(N(keep).height, N(move).height);
    N(up).box = joined(N(a).box, N(stay).box);
    N(up).height = 1 + std::max(N(a).height, N(stay).height);
    return up;
  }
  return a;
}

void KvDbSpatialIndex::Tree::build(const Items& items) {
  clear();
  if (items.empty()) return;
  // The items along a curve that keeps neighbours in the plane together (the bits of the
  // centres' x and y interleaved, z after them), so that halving the order halves the space.
  auto centre = [](const Box& b, int k) { return b.lo[k] * 0.5 + b.hi[k] * 0.5; };
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const auto& item : items)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], centre(item.box, k));
      hi[k] = std::max(hi[k], centre(item.box, k));
    }
  auto cell = [&](const Box& b, int k) {
    const double t = (centre(b, k) - lo[k]) / (hi[k] - lo[k]);
    return t > 0 ? static_cast<uint64_t>(std::min(t, 1.0) * 65535.0) : uint64_t{0};
  };
  std::vector<std::pair<uint64_t, uint32_t>, KvDbZeroedAllocator<std::pair<uint64_t, uint32_t>>> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const uint64_t x = cell(items[i].box, 0), y = cell(items[i].box, 1), z = cell(items[i].box, 2);
    uint64_t key = 0;
    for (int bit = 15; bit >= 0; --bit) key = (key << 2) | (((y >> bit) & 1) << 1) | ((x >> bit) & 1);
    keys[i] = {(key << 16) | z, static_cast<uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end());
  Order order(items.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
  // Room beyond the 2n - 1 nodes of the tree, so that the entities added after it do not
  // regrow (and copy) the whole array at once.
  m_nodes.reserve(2 * items.size() + items.size() / 4 + 64);
  m_leaves = items.size();
  m_root = buildRange(items, order, 0, items.size(), -1);
}

// The items of [begin, end) of the order under one node, halved.
int KvDbSpatialIndex::Tree::buildRange(const Items& items, const Order& order, size_t begin, size_t end,
                                       int parent) {
  const int node = allocate();
  m_nodes[static_cast<size_t>(node)].parent = parent;
  if (end - begin == 1) {
    const Item& item = items[order[begin]];
    Node& n = m_nodes[static_cast<size_t>(node)];
    n.box = item.box;
    n.stub = item.stub;
    *item.leaf = node;
    return node;
  }
  const size_t mid = begin + (end - begin) / 2;
  const int left = buildRange(items, order, begin, mid, node);
  const int right = buildRange(items, order, mid, end, node);
  Node& n = m_nodes[static_cast<size_t>(node)];
  const Node& l = m_nodes[static_cast<size_t>(left)];
  const Node& r = m_nodes[static_cast<size_t>(right)];
  n.left = left;
  n.right = right;
  n.height = 1 + std::max(l.height, r.height);
  n.box = joined(l.box, r.box);
  return node;
}

template <class Test, class Take>
void KvDbSpatialIndex::Tree::query(Test test, Take take) const {
  if (m_root < 0) return;
  std::vector<int> stack{m_root};
  while (!stack.empty()) {
    const Node& n = m_nodes[static_cast<size_t>(stack.back())];
    stack.pop_back();
    if (!test(n.box)) continue;
    if (n.leaf()) {
      take(n.stub);
    } else {
      stack.push_back(n.right);
      stack.push_back(n.left);
    }
  }
}

// ---------------------------------------------------------------- the index

KvDbSpatialIndex::KvDbSpatialIndex(KvDbDatabase* db) : m_db(db) {}

void KvDbSpatialIndex::touch(KvDbStub* changed) {
  if (m_whole || !changed) return;
  m_touched.push_back(changed);
  // Changes piling up unasked for are cheaper to measure all at once when next asked.
  if (m_touched.size() > 4096 + 2 * m_entries.size()) {
    m_touched.clear();
    m_whole = true;
  }
}

KvDbSpatialIndex::Layout KvDbSpatialIndex::layoutOf(const KvDbStub* block) const {
  const auto* btr = block && block->obj ? KvDbBlockTableRecord::cast(block->obj) : nullptr;
  if (!btr || !btr->isLayout()) return Layout::None;
  return btr->isModelSpace() ? Layout::Model : Layout::Paper;
}

bool KvDbSpatialIndex::walked(const KvDbStub* stub, bool& paper) {
  paper = false;
  if (!stub->obj || stub->unappended || stub->erased || stub->spacePos == KvDbStub::kNoPos) return false;
  if (!KvDbEntity::cast(stub->obj)) return false;
  // As the entity walk has it: an entity that went into a block is no longer walked; one whose
  // owner is no block is.
  const KvDbObjectId owner = stub->owner;
  if (!owner.isResident() || !KvDbBlockTableRecord::cast(owner.stub()->obj)) return true;
  // A block's standing as a layout, once known, holds until the block itself changes (update()
  // then compares it, and measures everything again when it moved).
  if (owner.stub() != m_lastBlock) {
    auto [known, made] = m_layouts.try_emplace(owner.stub(), Layout::None);
    if (made) known->second = layoutOf(owner.stub());
    m_lastBlock = owner.stub();
    m_lastLayout = known->second;
  }
  if (m_lastLayout == Layout::None) return false;
  paper = m_lastLayout == Layout::Paper;
  return true;
}

bool KvDbSpatialIndex::boxOf(const KvDbEntity* ent, Box& box) {
  KvDbExtents ext;
  if (KvDbBlockReference::cast(ent) || KvDbSpline::cast(ent)) {
    // A reference: its block's box for the snaps through its transform (the corners: a turned
    // box only grows), with its attributes where they stand; a spline: its control points' box.
    // Each holds what it boxes, and neither bounds a curve itself. A reference whose block shows
    // nothing has none: the snaps then walk the whole block.
    if (kvdbHoldingBox(ent, ext) != Kv::eOk) return false;
  } else {
    KvGeOutline outline;
    ent->addOutline(outline);
    KvGePoint3d lo, hi;
    if (outline.infinite || !kvgeOutlineExtents(outline, lo, hi)) return false;
    ext = KvDbExtents(lo, hi);
  }
  if (!ext.isValid()) return false;
  // Wider by far more than the rounding of any transform of it, so that the test of the box
  // passes whatever the test of the outline itself passes.
  const KvGePoint3d& lo = ext.minPoint();
  const KvGePoint3d& hi = ext.maxPoint();
  double size = 1;
  for (int k = 0; k < 3; ++k) size = std::max({size, std::fabs(lo[k]), std::fabs(hi[k])});
  if (!std::isfinite(size)) return false;
  const double margin = size * 1e-9;
  for (int k = 0; k < 3; ++k) {
    box.lo[k] = lo[k] - margin;
    box.hi[k] = hi[k] + margin;
  }
  return true;
}

void KvDbSpatialIndex::forget(KvDbStub* stub) {
  m_parts.erase(stub);
  m_sums.clear();
  auto it = m_entries.find(stub);
  if (it == m_entries.end()) return;
  if (it->second.leaf >= 0) m_trees[it->second.paper].remove(it->second.leaf);
  else m_unbounded[it->second.paper].erase(stub);
  m_entries.erase(it);
  m_dependents.erase(stub);
}

static bool followsBlocks(const KvDbEntity* ent) {
  return KvDbBlockReference::cast(ent) || KvDbDimension::cast(ent) || KvDbGenericEntity::cast(ent);
}

void KvDbSpatialIndex::measure(KvDbStub* stub) {
  forget(stub);
  bool paper = false;
  if (!walked(stub, paper)) return;
  const auto* ent = KvDbEntity::cast(stub->obj);
  Entry e;
  e.paper = paper;
  Box box;
  if (boxOf(ent, box)) e.leaf = m_trees[paper].insert(box, stub);
  else m_unbounded[paper].insert(stub);
  m_entries.emplace(stub, e);
  if (followsBlocks(ent)) m_dependents.insert(stub);
}

void KvDbSpatialIndex::rebuild() {
  m_whole = false;
  m_touched.clear();
  m_entries.clear();
  m_dependents.clear();
  m_layouts.clear();
  m_parts.clear();
  m_sums.clear();
  m_lastBlock = nullptr;
  Tree::Items items[2];
  for (int p = 0; p < 2; ++p) m_unbounded[p].clear();
  m_entries.reserve(m_db->m_spaceOrder.size());
  items[0].reserve(m_db->m_spaceOrder.size());
  for (const KvDbObjectId& id : m_db->m_spaceOrder) {
    KvDbStub* stub = id.stub();
    bool paper = false;
    if (!walked(stub, paper)) continue;
    const auto* ent = KvDbEntity::cast(stub->obj);
    Entry e;
    e.paper = paper;
    Entry& entry = m_entries.emplace(stub, e).first->second;
    Box box;
    if (boxOf(ent, box)) items[paper].push_back({box, stub, &entry.leaf});
    else m_unbounded[paper].insert(stub);
    if (followsBlocks(ent)) m_dependents.insert(stub);
  }
  // The entries stay where they are while the trees tell them their leaves.
  for (int p = 0; p < 2; ++p) m_trees[p].build(items[p]);
}

void KvDbSpatialIndex::update() {
  if (m_whole) {
    rebuild();
    return;
  }
  if (m_touched.empty()) return;
  std::vector<KvDbStub*> touched;
  touched.swap(m_touched);
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  std::vector<KvDbStub*> again;
  bool blocks = false;
  for (KvDbStub* stub : touched) {
    KvDbObject* obj = stub->obj;
    if (!obj || KvDbEntity::cast(obj)) {
      // The entity, and the entities that own it (a vertex its polyline, an attribute its
      // reference); one inside a block definition moves what shows the block.
      KvDbStub* at = stub;
      for (int depth = 0; at && depth < 8; ++depth) {
        again.push_back(at);
        const KvDbObjectId owner = at->owner;
        KvDbObject* o = owner.isResident() ? owner.stub()->obj : nullptr;
        if (KvDbEntity::cast(o)) {
          at = owner.stub();
          continue;
        }
        if (const auto* btr = KvDbBlockTableRecord::cast(o); btr && !btr->isLayout()) blocks = true;
        break;
      }
      continue;
    }
    if (KvDbBlockTableRecord::cast(obj)) {
      // A block that became or stopped being a layout (renamed) changes what is walked.
      const Layout now = layoutOf(stub);
      const auto known = m_layouts.find(stub);
      if (known != m_layouts.end() ? known->second != now : now != Layout::None) {
        rebuild();
        m_layouts[stub] = now;
        m_lastBlock = nullptr;
        return;
      }
      if (now == Layout::None) blocks = true;
      continue;
    }
    if (KvDbTextStyleTableRecord::cast(obj)) {
      rebuild();  // the texts' boxes follow their styles' fonts
      return;
    }
    if (KvDbBlockTable::cast(obj)) blocks = true;  // names of blocks come or go
  }
  if (blocks) again.insert(again.end(), m_dependents.begin(), m_dependents.end());
  std::sort(again.begin(), again.end());
  again.erase(std::unique(again.begin(), again.end()), again.end());
  for (KvDbStub* stub : again) measure(stub);
}

std::vector<KvDbObjectId> KvDbSpatialIndex::entitiesMeeting(bool paper,
                                                           const std::function<bool(const KvDbExtents&)>& mayMeet) {
  bool every = false;
  return entitiesMeeting(paper, mayMeet, every);
}

bool KvDbSpatialIndex::extents(bool paper, KvDbExtents& box, size_t& count) {
  update();
  Box b;
  count = m_trees[paper].leaves();
  if (!m_trees[paper].bounds(b)) return false;
  box = KvDbExtents(KvGePoint3d(b.lo[0], b.lo[1], b.lo[2]), KvGePoint3d(b.hi[0], b.hi[1], b.hi[2]));
  return true;
}

KvDbExtents KvDbSpatialIndex::sumOf(const KvDbStub* space, Parts& parts) {
  KvDbExtents all;
  std::vector<std::pair<Part*, const KvDbEntity*>> loose;
  for (const auto& [stub, entry] : m_entries) {
    if (stub->owner.stub() != space) continue;
    const auto* ent = KvDbEntity::cast(stub->obj);
    auto [it, first] = parts.try_emplace(stub);
    Part& part = it->second;
    if (first && ent) {
      if (const auto* line = KvDbXline::cast(ent)) {
        part.box.addPoint(line->basePoint());
        part.exact = true;
      } else if (const auto* spline = KvDbSpline::cast(ent); !spline || spline->getHullExtents(part.box) != Kv::eOk) {
        part.exact = true;
        if (ent->getGeomExtents(part.box) != Kv::eOk) part.box = KvDbExtents();
      }
    }
    if (!part.box.isValid()) continue;
    if (part.exact) all.addExt(part.box);
    else loose.emplace_back(&part, ent);
  }
  // How far a box reaches past the sum (anything reaches past none).
  auto past = [&](const KvDbExtents& b) {
    if (!all.isValid()) return HUGE_VAL;
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max({d, all.minPoint()[k] - b.minPoint()[k], b.maxPoint()[k] - all.maxPoint()[k]});
    return d;
  };
  // The splines that reach farthest first: bounded exactly, they widen the sum, and the others
  // may then lie within it.
  std::vector<std::pair<double, size_t>> order;
  order.reserve(loose.size());
  for (size_t i = 0; i < loose.size(); ++i) order.emplace_back(past(loose[i].first->box), i);
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [reach, i] : order) {
    auto [part, ent] = loose[i];
    if (past(part->box) <= 0) continue;
    part->exact = true;
    if (ent->getGeomExtents(part->box) != Kv::eOk) part->box = KvDbExtents();
    if (part->box.isValid()) all.addExt(part->box);
  }
  return all;
}

bool KvDbSpatialIndex::drawingExtents(const KvDbObjectId& layout, KvDbExtents& box) {
  update();
  const KvDbStub* space = layout.stub();
  auto [sum, made] = m_sums.try_emplace(space);
  if (made) sum->second = sumOf(space, m_parts);
  box = sum->second;
#ifdef KORV_CHECK_INDEXES
  // The checked build: in a small drawing, the sum is what the parts measured now give (a
  // change the parts kept missed shows here).
  if (m_entries.size() <= 2000) {
    Parts fresh;
    const KvDbExtents now = sumOf(space, fresh);
    bool same = now.isValid() == box.isValid();
    for (int k = 0; same && box.isValid() && k < 3; ++k)
      same = now.minPoint()[k] == box.minPoint()[k] && now.maxPoint()[k] == box.maxPoint()[k];
    if (!same) {
      std::fprintf(stderr, "the extents kept are out of step with the drawing\n");
      std::abort();
    }
  }
#endif
  return box.isValid();
}

bool KvDbSpatialIndex::walksAsListed(const KvDbObjectId& layout, size_t* firstLive) const {
  const auto* btr = layout.isResident() ? KvDbBlockTableRecord::cast(layout.stub()->obj) : nullptr;
  if (!btr || !btr->isLayout() || layout.database() != m_db) return false;
  const std::vector<KvDbObjectId>& ids = btr->entityIds();
  if (firstLive) *firstLive = ids.size();
  bool first = true;
  uint32_t last = 0;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!ids[i].isValid()) continue;
    const KvDbStub* stub = ids[i].stub();
    if (!stub->obj || stub->erased) continue;
    if (stub->unappended || stub->spacePos == KvDbStub::kNoPos || stub->owner != layout ||
        (!first && stub->spacePos <= last))
      return false;
    if (first && firstLive) *firstLive = i;
    first = false;
    last = stub->spacePos;
  }
  return true;
}

std::vector<KvDbObjectId> KvDbSpatialIndex::entitiesMeeting(bool paper,
                                                           const std::function<bool(const KvDbExtents&)>& mayMeet,
                                                           bool& every) {
  update();
  std::vector<KvDbStub*> found(m_unbounded[paper].begin(), m_unbounded[paper].end());
  size_t leaves = 0;
  m_trees[paper].query(
      [&](const Box& b) {
        return mayMeet(KvDbExtents(KvGePoint3d(b.lo[0], b.lo[1], b.lo[2]), KvGePoint3d(b.hi[0], b.hi[1], b.hi[2])));
      },
      [&](KvDbStub* stub) {
        found.push_back(stub);
        ++leaves;
      });
  every = leaves == m_trees[paper].leaves();
  std::sort(found.begin(), found.end(), [](const KvDbStub* a, const KvDbStub* b) { return a->spacePos < b->spacePos; });
#ifdef KORV_CHECK_INDEXES
  // The checked build: in a small drawing, the entities found are those whose boxes, measured
  // now, meet the region (a change the index missed shows here).
  if (m_db->m_spaceOrder.size() <= 2000) {
    std::vector<KvDbStub*> searched;
    for (const KvDbObjectId& id : m_db->m_spaceOrder) {
      bool inPaper = false;
      Box box;
      if (!walked(id.stub(), inPaper) || inPaper != paper) continue;
      if (!boxOf(KvDbEntity::cast(id.stub()->obj), box) ||
          mayMeet(KvDbExtents(KvGePoint3d(box.lo[0], box.lo[1], box.lo[2]), KvGePoint3d(box.hi[0], box.hi[1], box.hi[2]))))
        searched.push_back(id.stub());
    }
    if (searched != found) {
      std::fprintf(stderr, "the spatial index is out of step: %zu entities found, %zu by a search\n", found.size(),
                   searched.size());
      std::abort();
    }
  }
#endif
  std::vector<KvDbObjectId> out;
  out.reserve(found.size());
  for (KvDbStub* stub : found) out.push_back(KvDbObjectId(stub));
  return out;
}
