// The framework's containers, thin over the standard ones: MvArray (indexed), MvSequence (an
// array with insertion), MvContainer (a read-only view of either), MvList (linked), MvHashDict
// (hashed dictionary), MvTreeDict (sorted dictionary; with MvCICompare its keys compare without
// regard to case). They keep the standard interfaces and add only the few names framework code
// uses. The dictionaries name the value type first: MvTreeDict<Value, Key, Compare>.
#pragma once

#include <cstddef>
#include <list>
#include <span>
#include <map>
#include <unordered_map>
#include <vector>

#include "mavren/mv_string.h"

template <class T>
class MvArray : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  int count() const { return static_cast<int>(this->size()); }
  int append(const T& v) { this->push_back(v); return count() - 1; }
  // Index of the first element equal to v, or -1.
  int find(const T& v) const {
    for (size_t i = 0; i < this->size(); ++i)
      if ((*this)[i] == v) return static_cast<int>(i);
    return -1;
  }
  bool removeAt(int i) {
    if (i < 0 || i >= count()) return false;
    this->erase(this->begin() + i);
    return true;
  }
};

// An array whose elements are also inserted in the middle.
template <class T>
class MvSequence : public MvArray<T> {
 public:
  using MvArray<T>::MvArray;
  // Inserts before index i (count(): at the end); false outside 0..count().
  bool insertAt(int i, const T& v) {
    if (i < 0 || i > this->count()) return false;
    this->insert(this->begin() + i, v);
    return true;
  }
};

// A read-only view of an array's elements, with iterators; the array must outlive it.
template <class T>
class MvContainer {
 public:
  MvContainer() = default;
  MvContainer(const std::vector<T>& v) : m_items(v.data(), v.size()) {}
  int count() const { return static_cast<int>(m_items.size()); }
  bool isEmpty() const { return m_items.empty(); }
  const T& at(int i) const { return m_items[static_cast<size_t>(i)]; }
  auto begin() const { return m_items.begin(); }
  auto end() const { return m_items.end(); }

 private:
  std::span<const T> m_items;
};

template <class T>
class MvList : public std::list<T> {
 public:
  using std::list<T>::list;
  int count() const { return static_cast<int>(this->size()); }
};

// The dictionary names framework code uses, over a standard associative container.
template <class Map>
class MvDict : public Map {
 public:
  using Map::Map;
  // Copies the value of key into out; false when the key is absent.
  bool lookup(const typename Map::key_type& key, typename Map::mapped_type& out) const {
    auto it = this->find(key);
    if (it == this->end()) return false;
    out = it->second;
    return true;
  }
  void setAt(const typename Map::key_type& key, const typename Map::mapped_type& v) { (*this)[key] = v; }
  bool removeKey(const typename Map::key_type& key) { return this->erase(key) > 0; }
};

// Orders texts byte by byte with ASCII letters compared without regard to case.
template <class S>
struct MvCICompare {
  bool operator()(const S& a, const S& b) const { return MvString(a).compareNoCase(MvString(b)) < 0; }
};
template <>
struct MvCICompare<MvString> {
  bool operator()(const MvString& a, const MvString& b) const { return a.compareNoCase(b) < 0; }
};

template <class V, class K, class H = std::hash<K>>
using MvHashDict = MvDict<std::unordered_map<K, V, H>>;

template <class V, class K, class C = std::less<K>>
using MvTreeDict = MvDict<std::map<K, V, C>>;
