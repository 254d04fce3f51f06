// The AVL tree of the contour engine. Insertion is recursive (the depth is logarithmic); the
// balance of each node on the way back is updated and a node that reaches +-2 is rotated, its
// child first when the child leans the other way.
#include "korvm/hatch/contour_tree.h"

#include <cstdlib>

namespace {

// Accepts a null child, so the rotations can move an empty subtree without a test.
void setParent(MvlTreeNode* child, MvlTreeNode* parent) {
  if (child) child->parent = parent;
}

// Rotations keep the parent links; *link is the slot that held the node.
MvlTreeNode* rotateLeft(MvlTreeNode* x) {
  MvlTreeNode* y = x->right;
  x->right = y->left;
  setParent(x->right, x);
  y->left = x;
  y->parent = x->parent;
  x->parent = y;
  // The AVL balance rules of a single rotation.
  x->balance = x->balance - 1 - (y->balance > 0 ? y->balance : 0);
  y->balance = y->balance - 1 + (x->balance < 0 ? x->balance : 0);
  return y;
}

MvlTreeNode* rotateRight(MvlTreeNode* x) {
  MvlTreeNode* y = x->left;
  x->left = y->right;
  setParent(x->left, x);
  y->right = x;
  y->parent = x->parent;
  x->parent = y;
  x->balance = x->balance + 1 - (y->balance < 0 ? y->balance : 0);
  y->balance = y->balance + 1 + (x->balance > 0 ? x->balance : 0);
  return y;
}

// Inserts below *link (whose parent is parent); 1 when the subtree grew.
int insert(MvlTreeNode** link, MvlTreeNode* parent, void* key, MvlTreeCompare compare, MvlTreeCreate create,
           void** found) {
  MvlTreeNode* node = *link;
  if (!node) {
    // calloc leaves the children null and the balance 0, as a leaf needs.
    MvlTreeNode* made = static_cast<MvlTreeNode*>(std::calloc(1, sizeof(MvlTreeNode)));
    void* payload = made ? create(key) : nullptr;
    // When the payload cannot be made the tree stays as it was, and returning 0 stops any
    // rebalancing above.
    if (!payload) {
      std::free(made);
      *found = nullptr;
      return 0;
    }
    made->payload = payload;
    made->parent = parent;
    *link = made;
    *found = payload;
    return 1;
  }
  const int c = compare(key, node->payload);
  if (c == 0) {
    *found = node->payload;
    return 0;
  }
  const bool left = c < 0;
  if (!insert(left ? &node->left : &node->right, node, key, compare, create, found)) return 0;
  node->balance += left ? -1 : 1;
  // The insertion filled the shorter side, so the height is unchanged and the ancestors need no
  // update.
  if (node->balance == 0) return 0;
  if (node->balance == -1 || node->balance == 1) return 1;
  if (node->balance == -2) {
    // Inserting 3, 1, 2 leaves 3 at -2 and its left child 1 at 1: turning the child first brings 2
    // up, and the second rotation puts it on top.
    if (node->left->balance == 1) node->left = rotateLeft(node->left);
    *link = rotateRight(node);
  } else {
    if (node->right->balance == -1) node->right = rotateRight(node->right);
    *link = rotateLeft(node);
  }
  // A rotation gives the subtree back the height it had before the insertion.
  return 0;
}

void freeTree(MvlTreeNode* node, int payloads) {
  if (!node) return;
  freeTree(node->left, payloads);
  freeTree(node->right, payloads);
  // With the flag set the payloads are freed as edges, so it suits trees of edges; trees of nodes
  // go through freePoints.
  if (payloads) {
    auto* edge = static_cast<MvlTopoEdge*>(node->payload);
    mvl_topo_free_edge(&edge);
  }
  std::free(node);
}

void freePoints(MvlTreeNode* node) {
  if (!node) return;
  freePoints(node->left);
  freePoints(node->right);
  mvl_topo_free_node(static_cast<MvlTopoNode*>(node->payload));
  std::free(node);
}

}  // namespace

extern "C" {

// The result tells whether the whole tree grew, not whether the call succeeded. Callers must look
// at found, which is the existing or new payload, or null on failure.
int mvl_tree_insert(MvlTreeNode** root, void* key, MvlTreeCompare compare, MvlTreeCreate create, void** found) {
  void* dummy = nullptr;
  if (!found) found = &dummy;
  *found = nullptr;
  if (!root || !compare || !create) return 0;
  return insert(root, nullptr, key, compare, create, found);
}

// Without an exact match mode 1 gives the next greater node, mode 2 the next smaller, and other
// modes null. Among 10, 20 and 30, searching 25 gives 30 in mode 1 and 20 in mode 2.
MvlTreeNode* mvl_tree_search(MvlTreeNode* root, const void* key, MvlTreeCompare compare, int mode) {
  if (!compare) return nullptr;
  for (MvlTreeNode* node = root; node;) {
    const int c = compare(key, node->payload);
    if (c == 0) return node;
    if (c < 0) {
      if (!node->left) return mode == 1 ? node : mode == 2 ? mvl_tree_predecessor(node) : nullptr;
      node = node->left;
    } else {
      if (!node->right) return mode == 2 ? node : mode == 1 ? mvl_tree_successor(node) : nullptr;
      node = node->right;
    }
  }
  return nullptr;
}

MvlTreeNode* mvl_tree_leftmost(MvlTreeNode* node) {
  while (node && node->left) node = node->left;
  return node;
}

MvlTreeNode* mvl_tree_rightmost(MvlTreeNode* node) {
  while (node && node->right) node = node->right;
  return node;
}

MvlTreeNode* mvl_tree_successor(MvlTreeNode* node) {
  if (!node) return nullptr;
  // Without a right subtree the successor is the first ancestor reached from its left side, or
  // null after the last node. This climb depends on the parent links the rotations maintain.
  if (node->right) return mvl_tree_leftmost(node->right);
  while (node->parent && node->parent->right == node) node = node->parent;
  return node->parent;
}

MvlTreeNode* mvl_tree_predecessor(MvlTreeNode* node) {
  if (!node) return nullptr;
  if (node->left) return mvl_tree_rightmost(node->left);
  while (node->parent && node->parent->left == node) node = node->parent;
  return node->parent;
}

void mvl_tree_free(MvlTreeNode** root, int freePayloads) {
  if (!root) return;
  freeTree(*root, freePayloads);
  *root = nullptr;
}

void mvl_tree_free_points(MvlTreeNode** root) {
  if (!root) return;
  freePoints(*root);
  *root = nullptr;
}

}  // extern "C"
