// The filed edges of a run by their boxes, for the completion of an edge: a grid over the extent
// of all edges, each edge listed in the cells its box covers (an edge over many cells, or with a
// box that is not finite, in a list of its own). The edges an edge may meet are then found among
// the few in its cells, not along a strip of a sorted tree across the whole drawing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "korvm/hatch/contour_topo.h"

struct MvlTopoEdgeGrid {
  static constexpr size_t kWideCells = 64;
  std::vector<MvlTopoEdge*> edges;  // the trees' order: tall by minimum x, then wide by minimum y
  size_t tall = 0;
  double origin[2] = {0, 0}, cell[2] = {1, 1};
  int side = 1;
  std::vector<uint32_t> start;  // where each cell's ranks begin in ranks (one entry more at the end)
  std::vector<uint32_t> ranks;  // a cell's edges by rank
  std::vector<uint32_t> wide;
  std::vector<uint32_t> seen;  // the query that last took each edge
  uint32_t query = 0;
  std::vector<uint32_t> found;  // a query's ranks

  explicit MvlTopoEdgeGrid(const MvlTopoContext* c) {
    for (MvlTreeNode* root : {c->tallMin, c->wideMin}) {
      for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n))
        edges.push_back(static_cast<MvlTopoEdge*>(n->payload));
      if (root == c->tallMin) tall = edges.size();
    }
    double box[4] = {0, 0, 0, 0};
    bool any = false;
    for (const MvlTopoEdge* e : edges) {
      if (!finite(e->box)) continue;
      if (!any) std::copy(e->box, e->box + 4, box);
      any = true;
      box[0] = std::min(box[0], e->box[0]), box[1] = std::min(box[1], e->box[1]);
      box[2] = std::max(box[2], e->box[2]), box[3] = std::max(box[3], e->box[3]);
    }
    side = static_cast<int>(std::clamp(std::ceil(std::sqrt(static_cast<double>(edges.size()))), 1.0, 1024.0));
    for (int i = 0; i < 2; ++i) {
      origin[i] = box[i];
      cell[i] = box[i + 2] > box[i] ? (box[i + 2] - box[i]) / side : 1.0;
    }
    const size_t cells = static_cast<size_t>(side) * side;
    start.assign(cells + 1, 0);
    // Counted first, then filled: each cell's ranks come out in ascending order.
    for (int fill = 0; fill < 2; ++fill) {
      for (uint32_t r = 0; r < edges.size(); ++r) {
        int i0, i1, j0, j1;
        if (!covered(edges[r]->box, i0, i1, j0, j1)) {
          if (fill) wide.push_back(r);
          continue;
        }
        for (int j = j0; j <= j1; ++j)
          for (int i = i0; i <= i1; ++i) {
            const size_t k = static_cast<size_t>(j) * side + i;
            if (fill) ranks[start[k]++] = r;
            else ++start[k + 1];
          }
      }
      if (!fill) {
        for (size_t k = 0; k < cells; ++k) start[k + 1] += start[k];
        ranks.resize(start[cells]);
      } else {
        // Filling moved every start to the next cell's: shift them back.
        for (size_t k = cells; k > 0; --k) start[k] = start[k - 1];
        start[0] = 0;
      }
    }
    seen.assign(edges.size(), 0);
  }

  static bool finite(const double* b) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
  }
  int at(double v, int axis) const {
    const double k = std::floor((v - origin[axis]) / cell[axis]);
    return k < 0 ? 0 : k >= side ? side - 1 : static_cast<int>(k);
  }
  // The cells of the box; false when it covers too many or is not finite.
  bool covered(const double* b, int& i0, int& i1, int& j0, int& j1) const {
    if (!finite(b)) return false;
    i0 = at(b[0], 0), i1 = at(b[2], 0), j0 = at(b[1], 1), j1 = at(b[3], 1);
    return static_cast<size_t>(i1 - i0 + 1) * static_cast<size_t>(j1 - j0 + 1) <= kWideCells;
  }
};

size_t mvl_topo_edge_candidates(MvlTopoContext* c, const MvlTopoEdge* edge, std::vector<MvlTopoEdge*>& out) {
  out.clear();
  if (!c->edgeGrid) c->edgeGrid = new MvlTopoEdgeGrid(c);
  MvlTopoEdgeGrid& g = *c->edgeGrid;
  int i0, i1, j0, j1;
  if (!g.covered(edge->box, i0, i1, j0, j1)) {
    out = g.edges;
    return g.tall;
  }
  if (++g.query == 0) {
    std::fill(g.seen.begin(), g.seen.end(), 0);
    g.query = 1;
  }
  std::vector<uint32_t>& found = g.found;
  found.clear();
  auto take = [&](uint32_t r) {
    if (g.seen[r] == g.query) return;
    g.seen[r] = g.query;
    found.push_back(r);
  };
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i) {
      const size_t k = static_cast<size_t>(j) * g.side + i;
      for (uint32_t n = g.start[k]; n < g.start[k + 1]; ++n) take(g.ranks[n]);
    }
  for (uint32_t r : g.wide) take(r);
  std::sort(found.begin(), found.end());
  size_t tall = 0;
  for (uint32_t r : found) {
    out.push_back(g.edges[r]);
    tall += r < g.tall;
  }
  return tall;
}

void mvl_topo_edge_grid_free(MvlTopoContext* c) {
  delete c->edgeGrid;
  c->edgeGrid = nullptr;
}
