// The framework's containers, thin over the standard ones: MvArray (indexed), MvList (linked),
// MvHashDict (hashed dictionary), MvTreeDict (sorted dictionary). They keep the standard
// interfaces and add only the few names framework code uses.
#pragma once

#include <list>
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

template <class K, class V, class H = std::hash<K>>
using MvHashDict = MvDict<std::unordered_map<K, V, H>>;

template <class K, class V, class C = std::less<K>>
using MvTreeDict = MvDict<std::map<K, V, C>>;
