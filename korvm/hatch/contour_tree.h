// The contour engine's balanced binary tree (AVL) with a caller's comparison: the point index and
// the four edge trees. Nodes carry parent links, so in-order walks need no stack. The engine's
// edge comparators never answer 0, so equal keys go to the left and stay side by side.
#pragma once

#include <cstdint>

#include "korvm/hatch/contour_records.h"

struct MvlTreeNode {
  void* payload;
  MvlTreeNode* left;
  MvlTreeNode* parent;
  MvlTreeNode* right;
  int32_t balance;  // height of the right subtree minus that of the left
};

// Negative, 0 or positive as the key lies before, at or after the payload.
typedef int (*MvlTreeCompare)(const void* key, const void* payload);
// Makes the payload of a new node for the key; null when memory runs out.
typedef void* (*MvlTreeCreate)(void* key);

extern "C" {

// Inserts the key: descends by compare(key, payload); a 0 means found (nothing inserted, the
// existing payload reported); at an empty place create makes the payload (the one reported).
// 1 when the subtree grew in height, else 0; *found null when memory ran out (nothing inserted).
int mvl_tree_insert(MvlTreeNode** root, void* key, MvlTreeCompare compare, MvlTreeCreate create, void** found);
// The node of the key (compare 0), else, where the search leaves the tree: to the left, mode 1
// the node reached (the smallest entry above the key) and mode 2 its predecessor; to the right,
// mode 2 the node reached (the largest entry below the key) and mode 1 its successor. Null for
// other modes and beyond the ends.
MvlTreeNode* mvl_tree_search(MvlTreeNode* root, const void* key, MvlTreeCompare compare, int mode);
MvlTreeNode* mvl_tree_leftmost(MvlTreeNode* node);
MvlTreeNode* mvl_tree_rightmost(MvlTreeNode* node);
MvlTreeNode* mvl_tree_successor(MvlTreeNode* node);
MvlTreeNode* mvl_tree_predecessor(MvlTreeNode* node);
// Frees the tree (post-order); with freePayloads every payload as an edge with its split list.
void mvl_tree_free(MvlTreeNode** root, int freePayloads);
// Frees the point index: each node's incidence list, the node and the tree node.
void mvl_tree_free_points(MvlTreeNode** root);

}  // extern "C"
