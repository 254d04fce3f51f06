// Sorting and searching without extra allocation: arrays of fixed-size records (moved by
// swapping their bytes) and result-buffer chains. Heap sort is the module's one sorting
// algorithm; its sift rule is fixed, so the order in which equal records come out is part of
// its result and stays the same from run to run.
//
// Comparators take two record pointers and answer negative, 0 or positive (first before,
// equal, after), as for qsort; mvl_binsearch needs exactly -1, 0 or 1.
#pragma once

#include "korvane/db/resbuf.h"

extern "C" {

typedef int (*MvlCompareFn)(const void* first, const void* second);

// Searches a sorted array, calling compare(key, record). r > 0: found at index r - 1; 0: the
// array is empty or the key lies before the first record; -k (k >= 1): not found, the key
// belongs at index k.
int mvl_binsearch(const void* key, const void* base, int count, int size, MvlCompareFn compare);
// Exchanges two byte ranges of the length (4 bytes at a time, then 2, then 1).
void mvl_memswap(void* a, void* b, int length);
// Sorts in place, ascending by the comparator; nothing happens below 2 records.
void mvl_heapsort(void* base, int count, int size, MvlCompareFn compare);

// Sorts the first count nodes of the chain whose head pointer is at head (any node's next
// field will do); the comparator receives pointers to node pointers. The node after the sorted
// ones stays linked behind the last of them and *head is set to the new first node. 1 (also
// below 2 nodes), 0 when memory for the pointer array is missing.
int mvl_sort(resbuf** head, int count, MvlCompareFn compare);

// Sorts the first count point nodes by the keys of the text node keys (x, y, z the coordinates,
// d the distance to the point of the node reference; + or - before a key makes it ascending or
// descending; other characters are skipped, but nothing may follow the last key). The records
// handed to compare are MvlPointSortRecord. 1 when sorted (and below 2 nodes, without looking
// at the keys); 0 for invalid keys, a distance key without a reference, or missing memory.
int mvl_psort(resbuf** head, int count, const resbuf* keys, const resbuf* reference, MvlCompareFn compare);

// The key comparator for mvl_psort: (record, record) compares by the module's key table;
// (null, key-text node) builds the table from the text and answers 1, or 0 for invalid keys;
// (null, null) releases the table and answers 1.
int mvl_psort_compare(const void* first, const void* second);

}  // extern "C"

// One record of the point sort: the node and, 8-aligned, its distance to the reference point.
struct MvlPointSortRecord {
  resbuf* node;
  double distance;
};

// The sign of a comparison's answer (1, -1 or 0), and the three-way comparison of two values, as
// the comparators of the sorts answer.
inline int mvl_sign(int v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
template <class T>
int mvl_compare_values(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}
