// The contour engine's kernel: the AVL tree against std::multiset (order, balance, search modes
// at both ends, equal keys), rings and incidence lists, the items array, the plane matrix and the
// order of products, the planar and elliptical helpers, the coordinate listing by LUPREC, the user
// break, erasing a set's entities, and the scale values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/rx/host_output.h"
#include "korvm/base/matrix.h"
#include "korvm/base/script_call.h"
#include "korvm/hatch/hatch_services.h"
#include "korvm/hatch/contour_kernel.h"
#include "korvm/hatch/contour_records.h"
#include "korvm/hatch/contour_tree.h"
#include "tests/support/module_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Keys are ints; the payload is the key's address. The edge comparators never answer 0.
int never0(const void* key, const void* payload) {
  // An equal key answers -1 and is sent left, so an insertion never stops at an existing node and
  // each duplicate gets a node of its own.
  return *static_cast<const int*>(key) > *static_cast<const int*>(payload) ? 1 : -1;
}
// Here equal keys answer 0, which lets an insertion or a search stop at the node already there.
int exact(const void* key, const void* payload) {
  const int a = *static_cast<const int*>(key), b = *static_cast<const int*>(payload);
  return a < b ? -1 : a > b ? 1 : 0;
}
// Turns the key into the payload to store. It returns the address itself, so the ints must stay
// where they are as long as the tree lives.
void* same(void* key) { return key; }

// Counted afresh from the links, 0 for an empty tree and 1 for a single node, so that the stored
// balances are checked against something independent of them.
int height(const MvlTreeNode* n) { return n ? 1 + std::max(height(n->left), height(n->right)) : 0; }

// Balances as stored, parent links, AVL shape.
void checkShape(const MvlTreeNode* n) {
  if (!n) return;
  // The balance is right minus left: a node with only a left child must hold -1.
  EXPECT_EQ(n->balance, height(n->right) - height(n->left));
  EXPECT_LE(std::abs(n->balance), 1);
  if (n->left) {
    EXPECT_EQ(n->left->parent, n);
  }
  if (n->right) {
    EXPECT_EQ(n->right->parent, n);
  }
  checkShape(n->left);
  checkShape(n->right);
}

// Reads through the node without a check, so callers must rule out null first.
int keyOf(const MvlTreeNode* n) { return *static_cast<const int*>(n->payload); }

TEST(ContourTree, FollowsTheMultisetAndTheAvlRules) {
  // The fixed seed gives the same keys on each run, so a failure can be repeated. With 2000 keys
  // from 301 possible values there must be duplicates.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> value(0, 300);
  std::vector<int> keys(2000);
  for (int& k : keys) k = value(gen);
  MvlTreeNode* root = nullptr;
  std::multiset<int> reference;
  // The reference matters: the address of k goes into the tree, and a copy would leave payloads
  // pointing at a loop variable that is gone.
  for (int& k : keys) {
    void* found = nullptr;
    mvl_tree_insert(&root, &k, never0, same, &found);
    EXPECT_EQ(found, &k);
    reference.insert(k);
  }
  checkShape(root);
  // An AVL tree of n nodes is at most about 1.44 * log2(n + 2) high. For 2000 keys the limit is
  // about 15.9, so 15 levels, while an unbalanced tree could reach far more.
  EXPECT_LE(height(root), 1.45 * std::log2(keys.size() + 2));
  std::vector<int> walked, back;
  for (MvlTreeNode* n = mvl_tree_leftmost(root); n; n = mvl_tree_successor(n)) walked.push_back(keyOf(n));
  for (MvlTreeNode* n = mvl_tree_rightmost(root); n; n = mvl_tree_predecessor(n)) back.push_back(keyOf(n));
  EXPECT_EQ(walked, std::vector<int>(reference.begin(), reference.end()));
  std::reverse(back.begin(), back.end());
  EXPECT_EQ(back, walked);

  // Search modes against lower and upper bounds, across and beyond both ends.
  for (int k = -2; k <= 303; ++k) {
    // Mode 1 gives the first key not below k, mode 2 the last key below it. Keys lie in 0 to 300,
    // so k = -2 has nothing below and k = 303 nothing above, and both must answer null.
    const MvlTreeNode* above = mvl_tree_search(root, &k, never0, 1);
    const auto lb = reference.lower_bound(k);  // never0 sends equal keys left: the first not below
    if (lb == reference.end()) {
      EXPECT_EQ(above, nullptr) << k;
    } else {
      ASSERT_NE(above, nullptr) << k;
      EXPECT_EQ(keyOf(above), *lb) << k;
    }
    const MvlTreeNode* below = mvl_tree_search(root, &k, never0, 2);
    if (lb == reference.begin()) {
      EXPECT_EQ(below, nullptr) << k;
    } else {
      ASSERT_NE(below, nullptr) << k;
      // Stepping back is valid because the first position was ruled out; from the end position it
      // reaches the largest key.
      EXPECT_EQ(keyOf(below), *std::prev(lb)) << k;
    }
  }
  // The payloads are elements of the vector and not heap blocks, so only the nodes may be freed
  // here.
  mvl_tree_free(&root, 0);
  EXPECT_EQ(root, nullptr);
}

TEST(ContourTree, EqualKeysAndExactSearch) {
  // a and b are equal in value but differ in address, so the payload tells which of them the tree
  // holds.
  int a = 5, b = 5, c = 7;
  MvlTreeNode* root = nullptr;
  void* found = nullptr;
  mvl_tree_insert(&root, &a, never0, same, &found);
  mvl_tree_insert(&root, &b, never0, same, &found);
  // A second equal key goes to the left of the first.
  ASSERT_NE(root->left, nullptr);
  EXPECT_EQ(root->left->payload, &b);
  mvl_tree_free(&root, 0);

  mvl_tree_insert(&root, &a, exact, same, &found);
  mvl_tree_insert(&root, &c, exact, same, &found);
  EXPECT_EQ(mvl_tree_insert(&root, &b, exact, same, &found), 0);
  EXPECT_EQ(found, &a);  // found: nothing inserted, the existing payload reported
  EXPECT_EQ(mvl_tree_search(root, &b, exact, 0)->payload, &a);
  // Between the stored 5 and 7: mode 0 wants an exact match and finds none, mode 1 goes up to 7
  // and mode 2 down to 5.
  int six = 6;
  EXPECT_EQ(mvl_tree_search(root, &six, exact, 0), nullptr);
  EXPECT_EQ(keyOf(mvl_tree_search(root, &six, exact, 1)), 7);
  EXPECT_EQ(keyOf(mvl_tree_search(root, &six, exact, 2)), 5);
  mvl_tree_free(&root, 0);
}

TEST(ContourRecords, RingsIncidenceAndFreeing) {
  // Zeroed C blocks, so flags and links start out empty. They serve the whole test and are
  // released near its end by mvl_topo_free_frames.
  MvlTopoEdge* e1 = static_cast<MvlTopoEdge*>(std::calloc(1, sizeof(MvlTopoEdge)));
  MvlTopoEdge* e2 = static_cast<MvlTopoEdge*>(std::calloc(1, sizeof(MvlTopoEdge)));
  e1->splits = mvl_topo_new_split(1.0, nullptr, mvl_topo_new_split(2.0, nullptr, nullptr));
  MvlTopoLoop* loop = mvl_topo_new_loop();
  // Three elements on two edges: e1 occurs twice, so its flag stands for both of its places in the
  // ring.
  for (MvlTopoEdge* e : {e1, e2, e1}) {
    MvlTopoLoopElement* el = mvl_topo_new_element(0.5, nullptr, nullptr);
    el->edge = e;
    mvl_topo_ring_append(loop, el);
  }
  ASSERT_NE(loop->handle, nullptr);
  // The handle leads to a pointer to the first element. The ring has no null end, so a walk must
  // stop when it is back at its start, here after three steps.
  MvlTopoLoopElement* first = *loop->handle;
  EXPECT_EQ(first->next->next->next, first);
  mvl_topo_mark_ring(loop);
  EXPECT_TRUE(e1->flags & MVL_TOPO_IN_LOOP);
  EXPECT_TRUE(e2->flags & MVL_TOPO_IN_LOOP);
  // Takes out the element the handle shows, and its successor e2 becomes the first. The ring is
  // then e2, e1.
  mvl_topo_ring_pop(loop);
  EXPECT_EQ((*loop->handle)->edge, e2);
  // Empties the ring and clears the flags of the edges still in it, but keeps the loop record,
  // which is filled again below.
  mvl_topo_free_ring_unmark(loop);
  EXPECT_EQ(loop->handle, nullptr);
  EXPECT_FALSE(e1->flags & MVL_TOPO_IN_LOOP);
  mvl_topo_ring_append(loop, mvl_topo_new_element(0, nullptr, nullptr));
  mvl_topo_ring_pop(loop);
  EXPECT_EQ(loop->handle, nullptr);  // the last element gone

  MvlTopoLoop* more = mvl_topo_new_loop();
  mvl_topo_append_loops(&loop, more);
  EXPECT_EQ(loop->next, more);
  mvl_topo_free_loops(&loop);
  EXPECT_EQ(loop, nullptr);

  const double p[3] = {1, 2, 3};
  MvlTopoNode* node = mvl_topo_new_node(p);
  // The two blocks are unrelated, and the language gives a total order of such pointers only
  // through std::less, not through the plain operator.
  MvlTopoEdge* low = std::min(e1, e2, std::less<MvlTopoEdge*>());
  MvlTopoEdge* high = std::max(e1, e2, std::less<MvlTopoEdge*>());
  EXPECT_EQ(mvl_topo_add_incidence(node, high), 1);
  EXPECT_EQ(mvl_topo_add_incidence(node, low), 1);
  // Adding an edge a second time also answers 1 but leaves the list as it was: two entries, low
  // before high, whatever the order of the calls.
  EXPECT_EQ(mvl_topo_add_incidence(node, high), 1);
  ASSERT_NE(node->edges, nullptr);
  EXPECT_EQ(node->edges->edge, low);
  EXPECT_EQ(node->edges->next->edge, high);
  EXPECT_EQ(node->edges->next->next, nullptr);
  // Frees the node with its incidence list but not the edges, which the second half uses again.
  mvl_topo_free_node(node);
  // Edges unlike in geometry go by it, wherever they lie in memory: the walk's choice among
  // tying pieces must not depend on that.
  high->kind = low->kind = 'L';
  // The geometry now runs against the addresses: high has the smaller first coordinate and must
  // come first in the list.
  high->first[0] = 1, low->first[0] = 2;
  node = mvl_topo_new_node(p);
  EXPECT_EQ(mvl_topo_add_incidence(node, low), 1);
  EXPECT_EQ(mvl_topo_add_incidence(node, high), 1);
  EXPECT_EQ(node->edges->edge, high);
  EXPECT_EQ(node->edges->next->edge, low);
  mvl_topo_free_node(node);

  // Linked into one chain, both edges go with one call. It clears only the pointer passed in, so
  // e2 must not be used afterwards.
  e1->next = e2;
  mvl_topo_free_frames(&e1);
  EXPECT_EQ(e1, nullptr);
  MvlTopoTransform* t = mvl_topo_new_transform(nullptr, mvl_topo_new_transform(nullptr, nullptr));
  MvlTopoInsert* ins = static_cast<MvlTopoInsert*>(std::calloc(1, sizeof(MvlTopoInsert)));
  mvl_topo_free_nesting(&t, &ins);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(ins, nullptr);
}

TEST(ContourKernel, ItemsGrowAndAreReleased) {
  MvlKonturItem* items = nullptr;
  int count = 0;
  // The answer is the new count. The array may move as it grows, which is why the call gets the
  // address of the pointer; the values are read back only after the last append.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(mvl_kontur_items_append(&items, &count, i * 3, i % 2), i + 1);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(items[i].start, i * 3);
    EXPECT_EQ(items[i].kind, i % 2);
  }
  mvl_kontur_items_free(&items, &count);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(count, 0);
  // Without a place for the array nothing can be appended, and the answer is 0 instead of a count.
  EXPECT_EQ(mvl_kontur_items_append(nullptr, &count, 0, 0), 0);
}

TEST(ContourKernel, MatricesInTheirOrder) {
  double m[4][4];
  const double z[3] = {0, 0, 2}, t[3] = {10, 20, 30};
  mvl_topo_plane_matrix(kPi / 2, 2, 3, z, t, m);
  // Rows are the images of the axes: x turned by 90 degrees and scaled by 2 is (0, 2, 0), y scaled
  // by 3 is (-3, 0, 0). The z vector goes in at its own length, and the translation stands in the
  // last row.
  const double want[4][4] = {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 2, 0}, {10, 20, 30, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m[i][j], want[i][j], 1e-12) << i << j;
  // The product applies B first, then A: a translation then a quarter turn differs from the
  // turn then the translation.
  double turn[4][4], shift[4][4], both[4][4];
  // Null for the z vector and the translation is allowed, which leaves a pure turn.
  mvl_topo_plane_matrix(kPi / 2, 1, 1, nullptr, nullptr, turn);
  const double by[3] = {1, 0, 0};
  mvl_topo_plane_matrix(0, 1, 1, nullptr, by, shift);
  mvl_mmult(turn, shift, both);
  const double p[3] = {0, 0, 0};
  double out[3], w = 1;
  mvl_vmult(both, p, out, &w);
  // In the other order the origin would stay put under the turn and end at (1, 0), so these two
  // values tell the orders apart.
  EXPECT_NEAR(out[0], 0, 1e-12);
  EXPECT_NEAR(out[1], 1, 1e-12);  // shifted to (1,0), then turned to (0,1)
}

TEST(ContourKernel, PlanarAndToleranceHelpers) {
  const double a[3] = {0, 0, 5}, b[3] = {3, 4, -1}, c[3] = {0, 0, 0};
  // The 3-4-5 triangle: the heights 5 and -1 play no part.
  EXPECT_DOUBLE_EQ(mvl_topo_dist2d(a, b), 5);
  EXPECT_DOUBLE_EQ(mvl_topo_cross(1, 2, 3, 4), -2);
  double v[2] = {3, 4}, tiny[2] = {1e-10, 0};
  EXPECT_EQ(mvl_topo_unit2d(v), 1);
  EXPECT_DOUBLE_EQ(v[0], 0.6);
  // A vector of length 1e-10 is too short to have a direction; the answer 0 tells the caller that
  // there is none.
  EXPECT_EQ(mvl_topo_unit2d(tiny), 0);
  double mid[3];
  // A quarter of the way: 0 + 3 * 1/4 = 0.75. The z value comes out as 0, not as the 3.5 that lies
  // between 5 and -1.
  mvl_topo_interpolate(a, b, 1, 4, mid);
  EXPECT_DOUBLE_EQ(mid[0], 0.75);
  EXPECT_DOUBLE_EQ(mid[2], 0);
  const double up[3] = {0, 1, 0}, left[3] = {-1, 0, 0};
  struct {
    const double* p;
    // A range whose start is greater than its end runs on through 0. The point b at about 0.93 rad
    // lies in 3*pi/2 to pi/2, while up at pi/2 is beyond the end pi/4.
    double from, to;
    int want;
  } ranges[] = {{up, 0, kPi, 1}, {left, 0, kPi / 2, 0}, {up, 3 * kPi / 2, kPi / 4, 0}, {left, 3 * kPi / 2, kPi / 4, 0},
                {b, 3 * kPi / 2, kPi / 2, 1}};
  for (const auto& r : ranges) EXPECT_EQ(mvl_topo_angle_in_range(r.p, c, r.from, r.to), r.want) << r.from << " " << r.to;
  EXPECT_EQ(mvl_topo_angle_within(1, 1 + 2 * kPi), 1);
  EXPECT_EQ(mvl_topo_angle_within(1, -0.5), 0);
  // The small addition is needed because 1.1 - 1 comes out slightly above 0.1 in doubles. The next
  // case uses 0.5, which is exact, to show that the limit itself does not count.
  EXPECT_EQ(mvl_topo_near(1, 1.1, 0.1 + 1e-12), 1);
  EXPECT_EQ(mvl_topo_near(1, 1.5, 0.5), 0);  // strictly within
  EXPECT_EQ(mvl_topo_same_point(a, c, 1e-9), 1);  // z ignored
  MvlTopoEdge e1{}, e2{};
  const double box1[4] = {0, 0, 1, 1}, box2[4] = {1, 2, 3, 3};
  std::copy(box1, box1 + 4, e1.box);
  std::copy(box2, box2 + 4, e2.box);
  // Boxes are stored as least x, least y, greatest x, greatest y. The last argument chooses the
  // test: 1 compares x (0..1 and 1..3 touch), 2 compares y (0..1 and 2..3 are apart), 3 needs
  // both.
  EXPECT_EQ(mvl_topo_boxes_overlap(&e1, &e2, 1), 1);  // touching x ranges
  EXPECT_EQ(mvl_topo_boxes_overlap(&e1, &e2, 2), 0);
  EXPECT_EQ(mvl_topo_boxes_overlap(&e1, &e2, 3), 0);
}

// Builds a full ellipse around (1, 2): the direction is the major half axis with its length a, and
// the third value of second is the ratio of the axes. With a = 4 and ratio 0.5 the minor half axis
// is 2.
MvlTopoEdge ellipseEdge(double a, double ratio, double angle = 0) {
  MvlTopoEdge e{};
  e.kind = 'E';
  e.first[0] = 1, e.first[1] = 2;
  e.second[0] = 0, e.second[1] = 2 * kPi, e.second[2] = ratio;
  e.direction[0] = a * std::cos(angle), e.direction[1] = a * std::sin(angle);
  return e;
}

TEST(ContourKernel, EllipticalEdges) {
  // The edge named line is all zero, so its kind is not 'E' and the elliptical helpers must turn
  // it down.
  const MvlTopoEdge e = ellipseEdge(4, 0.5, kPi / 6), line{};
  double p[3], t = 0;
  ASSERT_EQ(mvl_topo_ell_point(&e, kPi / 3, p), 1);
  ASSERT_EQ(mvl_topo_ell_param(&e, p, 0, &t), 1);
  EXPECT_NEAR(t, kPi / 3, 1e-12);
  // The third argument sets where the parameter may start: pi/3 is about 1.05 and lies below 2, so
  // a whole turn is added and 7.33 comes back.
  ASSERT_EQ(mvl_topo_ell_param(&e, p, 2, &t), 1);
  EXPECT_NEAR(t, kPi / 3 + 2 * kPi, 1e-12);
  // 0 is on the curve, -1 inside, 1 outside, and -2 means that the edge is no ellipse.
  EXPECT_EQ(mvl_topo_point_vs_ellipse(&e, p), 0);
  EXPECT_EQ(mvl_topo_point_vs_ellipse(&e, e.first), -1);
  const double far[3] = {100, 0, 0};
  EXPECT_EQ(mvl_topo_point_vs_ellipse(&e, far), 1);
  EXPECT_EQ(mvl_topo_point_vs_ellipse(&line, far), -2);
  EXPECT_EQ(mvl_topo_ell_point(&line, 0, p), 0);
  double tan[2];
  ASSERT_EQ(mvl_topo_ell_tangent(&e, 0, tan), 1);
  EXPECT_NEAR(tan[0], std::cos(kPi / 6 + kPi / 2), 1e-12);

  // The quarter: radii of curvature in a geometric sequence from b^2/a to a^2/b.
  double q[3], radii[5];
  ASSERT_EQ(mvl_topo_ell_quarter(&e, q, radii), 1);
  EXPECT_NEAR(radii[0], 1, 1e-12);  // 2^2 / 4
  EXPECT_NEAR(radii[4], 8, 1e-12);  // 4^2 / 2
  for (int k = 1; k <= 3; ++k) {
    // Four equal factors lead from 1 to 8, each the fourth root of 8 or 2^0.75, so the radii
    // between are about 1.68, 2.83 and 4.76.
    EXPECT_NEAR(radii[k], std::pow(2.0, k * 0.75), 1e-12);
    // The point is given along the ellipse's own axes, without its centre and rotation, as
    // mvl_topo_ell_radius_at expects it.
    const double local[3] = {4 * std::cos(q[k - 1]), 2 * std::sin(q[k - 1]), 0};
    double r = 0;
    ASSERT_EQ(mvl_topo_ell_radius_at(&e, local, &r), 1);
    EXPECT_NEAR(r, radii[k], 1e-9);
  }
  EXPECT_TRUE(q[0] < q[1] && q[1] < q[2] && q[2] < kPi / 2);
  const MvlTopoEdge circle = ellipseEdge(3, 1);
  // On a circle the radius of curvature is the same everywhere and cannot place the boundaries;
  // the quarter is then cut into equal angles. Null for the radii is allowed.
  ASSERT_EQ(mvl_topo_ell_quarter(&circle, q, nullptr), 1);
  EXPECT_NEAR(q[0], kPi / 8, 1e-12);
  EXPECT_NEAR(q[2], 3 * kPi / 8, 1e-12);
  int s = 0, en = 0;
  // Sectors count from 1, four to a quarter, each pi/8 wide on a circle: pi/16 falls in the first
  // and 3*pi/16 in the second.
  ASSERT_EQ(mvl_topo_ell_sectors(&circle, kPi / 16, 3 * kPi / 16, &s, &en), 1);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(en, 2);
  // Twelve sectors end at 3*pi/2, so the start is in the 13th. The end angle is less than the
  // start and counts as one turn on: sector 1 + 16 = 17.
  ASSERT_EQ(mvl_topo_ell_sectors(&circle, 3 * kPi / 2 + 0.1, 0.1, &s, &en), 1);
  EXPECT_EQ(s, 13);
  EXPECT_EQ(en, 17);

  // A quarter circle of radius 1 from (1,0) to (0,1): bulge tan(pi/8), centre at the origin;
  // clockwise with the radius negated; a chord as long as the diameter fails.
  const double from[3] = {1, 0, 0}, to[3] = {0, 1, 0}, beyond[3] = {-1, 0, 0};
  double bulge = 0, centre[3];
  ASSERT_EQ(mvl_topo_arc_bulge(from, to, 1, &bulge, centre), 1);
  EXPECT_NEAR(bulge, std::tan(kPi / 8), 1e-12);
  EXPECT_NEAR(centre[0], 0, 1e-12);
  EXPECT_NEAR(centre[1], 0, 1e-12);
  ASSERT_EQ(mvl_topo_arc_bulge(to, from, -1, &bulge, centre), 1);
  EXPECT_NEAR(bulge, -std::tan(kPi / 8), 1e-12);
  EXPECT_NEAR(centre[0], 0, 1e-12);
  // The chord is 2 and so equal to the diameter.
  EXPECT_EQ(mvl_topo_arc_bulge(from, beyond, 1, &bulge, centre), 0);
}

class ContourKernelDoc : public korvtest::ModuleComponentsTest {};

TEST_F(ContourKernelDoc, CoordinateListingByLuprec) {
  const double p[3] = {1.5, -2.25, 3};
  for (int prec = 0; prec <= 9; ++prec) {
    KvHostOutputCapture out;
    // The remainder also picks the label, so odd precisions are listed as spikes and even ones as
    // nodes.
    mvl_topo_list_point_prec(p, prec % 2, prec);
    const std::string label = prec % 2 ? "Spike:" : "Node:";
    std::string want = "\n" + label;
    // Coordinates are listed with up to 8 decimals; at 9 only the label appears.
    if (prec <= 8) {
      char buf[200];
      // The field is five wider than the number of decimals: with 2 decimals it has 7 places, and
      // 1.50 gets three blanks in front.
      std::snprintf(buf, sizeof buf, "\tX : %*.*f, \tY : %*.*f, \tZ : %*.*f", 5 + prec, prec, 1.5, 5 + prec, prec,
                    -2.25, 5 + prec, prec, 3.0);
      want += buf;
    }
    EXPECT_EQ(out.text(), want) << prec;
  }
  KvHostOutputCapture out;
  mvl_topo_list_point_prec(p, 0, 2);
  EXPECT_EQ(out.text(), "\nNode:\tX :    1.50, \tY :   -2.25, \tZ :    3.00");
}

TEST_F(ContourKernelDoc, BreakMarksQuestionsAndErasing) {
  EXPECT_EQ(mvl_topo_userbreak(), 0);
  kvedInputRequestBreak();
  {
    KvHostOutputCapture out;
    EXPECT_EQ(mvl_topo_userbreak(), 1);
    EXPECT_NE(out.text().find("Break"), std::string::npos);
  }
  // Emptied first, so that the eight vectors counted are those of the three marks together and of
  // nothing drawn earlier.
  kvedGraphicsLogClearVectors();
  const double p[3] = {0, 0, 0};
  mvl_topo_diamond(p, 6);
  mvl_topo_cross_mark(p, 1);
  mvl_topo_cross_ucs(p, 2, 1);
  EXPECT_EQ(kvedGraphicsLog().vectors.size(), 8u);

  // A message that does not exist sets the trace flag and answers 0.
  mvl_set_mvl_trace(0);
  EXPECT_EQ(mvl_topo_question("mvlhatch", 9999), 0);
  // The flag was set to 0 just before the question, so the 1 returned here was put there by the
  // failed lookup.
  EXPECT_EQ(mvl_set_mvl_trace(-1), 1);

  kds_name a, b, ss = {0, 0};
  const double o[3] = {0, 0, 0}, q[3] = {1, 1, 0};
  make(kvutBuildList(RTDXF0, "LINE", 10, o, 11, q, RTNONE), a);
  make(kvutBuildList(RTDXF0, "LINE", 10, q, 11, o, RTNONE), b);
  // Without a set to add to, the first call makes a new one; the second passes that same set in
  // and out to extend it.
  ASSERT_EQ(kvedSSAdd(a, nullptr, ss), RTNORM);
  ASSERT_EQ(kvedSSAdd(b, ss, ss), RTNORM);
  // Erases the entities but leaves the selection set itself, which still has to be freed below.
  EXPECT_EQ(mvl_topo_erase_set(ss), 1);
  kds_name next;
  // Null asks for the first entity of the drawing, so this also relies on the two lines having
  // been its only entities.
  EXPECT_NE(kvdbEntNext(nullptr, next), RTNORM);  // both gone
  kvedSSFree(ss);
}

TEST(ScaleValues, SetFromScriptValues) {
  MvlScaleArg s;
  resbuf real{}, text{}, t{};
  real.restype = RTREAL;
  real.resval.real = 2.5;
  s.set(&real);
  EXPECT_EQ(s.value, 2.5);
  text.restype = RTSTR;
  s.set(&text);
  EXPECT_EQ(s.value, 2.5);  // a string keeps the value
  // T turns the value negative, which marks it as no usable scale: getPositive then answers false.
  // A null list puts the value back to 0.
  t.restype = RTT;
  s.set(&t);
  EXPECT_TRUE(s.isNegative());
  double out = 0;
  EXPECT_FALSE(s.getPositive(out));
  s.set(nullptr);
  EXPECT_EQ(s.value, 0.0);
  // A fresh request scales nothing, as both factors are 1, and names no entity.
  const MvlPMScaleRequest r;
  EXPECT_EQ(r.factor1, 1.0);
  EXPECT_EQ(r.factor2, 1.0);
  EXPECT_EQ(r.flag, 0);
  EXPECT_TRUE(r.entityId.isNull());
}

}  // namespace
