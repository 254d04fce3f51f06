// The host's array: a std::vector with the host's indexed operations, the one container the
// host's interfaces pass (of doubles, points, object ids, curve pointers, ...). Indexes are int,
// as the host counts; an index out of range is the caller's fault, as with std::vector.
#pragma once

#include <algorithm>
#include <vector>

template <class T>
class KvArray : public std::vector<T> {
 public:
  using std::vector<T>::vector;

  int length() const { return static_cast<int>(this->size()); }
  int logicalLength() const { return length(); }
  bool isEmpty() const { return this->empty(); }
  // Appends the value and answers its index.
  int append(const T& value) {
    this->push_back(value);
    return length() - 1;
  }
  KvArray& append(const KvArray& other) {
    this->insert(this->end(), other.begin(), other.end());
    return *this;
  }
  KvArray& insertAt(int index, const T& value) {
    this->insert(this->begin() + index, value);
    return *this;
  }
  KvArray& removeAt(int index) {
    this->erase(this->begin() + index);
    return *this;
  }
  KvArray& setAt(int index, const T& value) {
    (*this)[index] = value;
    return *this;
  }
  KvArray& setLogicalLength(int n) {
    this->resize(n);
    return *this;
  }
  KvArray& removeAll() {
    this->clear();
    return *this;
  }
  KvArray& reverse() {
    std::reverse(this->begin(), this->end());
    return *this;
  }
  const T& first() const { return this->front(); }
  const T& last() const { return this->back(); }
  // The first index at or after start that holds the value (by the value's operator==).
  bool find(const T& value, int& index, int start = 0) const {
    for (int i = std::max(start, 0); i < length(); ++i)
      if ((*this)[i] == value) {
        index = i;
        return true;
      }
    return false;
  }
  bool contains(const T& value, int start = 0) const {
    int i;
    return find(value, i, start);
  }
};
