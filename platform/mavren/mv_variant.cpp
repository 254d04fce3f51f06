/*
 * Reads a variant's value as other types and manages its nested containers. A list keeps names and
 * entries in two parallel arrays, so both must change together; a sequence fills only the entries.
 * Paths such as "a@b" name an entry step by step through nested lists: at() walks them, and
 * removeAt() and newCIterator() build on it, while replaceAt() does its own walk because it also
 * creates missing lists. Conversions that do not apply answer zero or empty text instead of
 * failing, so callers who need to tell the difference check type() first.
 */
#include "mavren/mv_variant.h"

#include <cstdlib>
#include <cstring>

int32_t MvVariant::asLong() const {
  switch (type()) {
    case kBool: return std::get<bool>(m_v) ? 1 : 0;
    case kShort: return std::get<int16_t>(m_v);
    case kLong: return std::get<int32_t>(m_v);
    case kReal: {
      // The open bounds lie one beyond the integer range because the cast drops the fraction:
      // 2147483647.9 still becomes 2147483647.
      const double r = std::get<double>(m_v);
      // Out of range (or not a number) converts to 0 rather than to whatever the cast makes.
      return r > -2147483649.0 && r < 2147483648.0 ? static_cast<int32_t>(r) : 0;
    }
    // Reads the leading number only: "12abc" gives 12, "abc" gives 0.
    case kString: return static_cast<int32_t>(std::strtol(std::get<MvString>(m_v).c_str(), nullptr, 10));
    default: return 0;
  }
}

double MvVariant::asReal() const {
  switch (type()) {
    case kReal: return std::get<double>(m_v);
    case kString: return std::strtod(std::get<MvString>(m_v).c_str(), nullptr);
    default: return asLong();
  }
}

MvString MvVariant::asString() const {
  switch (type()) {
    case kString: return std::get<MvString>(m_v);
    case kBool: case kShort: case kLong: return MvString(mvFormat("%d", asLong()));
    // Seventeen significant digits are enough for asReal to read the same double back from the
    // text.
    case kReal: return MvString(mvFormat("%.17g", std::get<double>(m_v)));
    default: return MvString();
  }
}

MvVariant::Point MvVariant::asPoint() const {
  switch (type()) {
    case kPoint: return std::get<Point>(m_v);
    case kVector: {
      const Vec& v = std::get<Vec>(m_v);
      return {v.x, v.y, v.z};
    }
    default: return {0, 0, 0};
  }
}

bool MvVariant::append(const MvVariant& element) {
  if (m_container != kSequence) return false;
  m_entries.push_back(element);
  return true;
}

bool MvVariant::append(MvVariant&& element) {
  if (m_container != kSequence) return false;
  m_entries.push_back(std::move(element));
  return true;
}

int MvVariant::indexOf(std::string_view name) const {
  // The first match wins; of entries sharing a name, only the earliest can be reached by path.
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) return static_cast<int>(i);
  return -1;
}

namespace {

// Splits a path at its last '@': the path of the list that holds the entry, and the entry's name.
bool splitPath(const char* path, std::string_view& parent, std::string_view& name) {
  if (!path || !*path) return false;
  const std::string_view p(path);
  // No name in the path may be empty ("a@@b", "@a", "a@").
  if (p.front() == '@' || p.back() == '@' || p.find("@@") != std::string_view::npos) return false;
  // "a@b@c" splits into parent "a@b" and name "c"; a plain "c" has an empty parent, which stands
  // for the variant itself.
  const size_t at = p.rfind('@');
  parent = at == std::string_view::npos ? std::string_view() : p.substr(0, at);
  name = at == std::string_view::npos ? p : p.substr(at + 1);
  return !name.empty();
}

}  // namespace

// Casting const away is sound because the walk below changes nothing.
const MvVariant* MvVariant::at(const char* path) const { return const_cast<MvVariant*>(this)->at(path); }

MvVariant* MvVariant::at(const char* path) {
  if (!path || !*path) return nullptr;
  MvVariant* cur = this;
  std::string_view rest(path);
  while (cur) {
    const size_t at = rest.find('@');
    const std::string_view name = rest.substr(0, at);
    // Each step needs a list, so a path cannot lead into a sequence or a plain value.
    if (cur->m_container != kList) return nullptr;
    const int i = cur->indexOf(name);
    cur = i < 0 ? nullptr : &cur->m_entries[i];
    if (at == std::string_view::npos) return cur;
    rest = rest.substr(at + 1);
  }
  return nullptr;
}

bool MvVariant::appendEntry(const char* name, MvVariant entry) {
  // A name containing '@' could never be found again, since at() would split it. Duplicate names
  // are not refused; replaceAt is the call that overwrites.
  if (m_container != kList || !name || !*name || std::strchr(name, '@')) return false;
  m_names.emplace_back(name);
  m_entries.push_back(std::move(entry));
  return true;
}

bool MvVariant::appendEntry(std::string&& name, MvVariant&& entry) {
  // A std::string can hold a zero byte, which no path given as a C string could match. On refusal
  // neither argument has been moved from.
  if (m_container != kList || name.empty() || name.find('@') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return false;
  m_names.push_back(std::move(name));
  m_entries.push_back(std::move(entry));
  return true;
}

bool MvVariant::replaceAt(const char* path, const MvVariant& entry) {
  std::string_view parentPath, name;
  if (m_container != kList || !splitPath(path, parentPath, name)) return false;
  // Walk (and make) the lists on the way first, so that a refused path changes nothing.
  MvVariant* list = this;
  std::string_view rest = parentPath;
  // Once one step is not found, all later ones are missing too, as there is no list to search.
  // With only a list "a" present, "a@b@c" collects "b" here, and "c" is added at the end.
  std::vector<std::string_view> missing;
  while (!rest.empty()) {
    const size_t at = rest.find('@');
    const std::string_view step = rest.substr(0, at);
    if (step.empty()) return false;
    if (missing.empty()) {
      const int i = list->indexOf(step);
      if (i < 0) missing.push_back(step);
      else if (list->m_entries[i].m_container != kList) return false;
      else list = &list->m_entries[i];
    } else {
      missing.push_back(step);
    }
    rest = at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  }
  // Adding entries can move the array's elements, which would leave a reference into this variant
  // dangling.
  const MvVariant copy = entry;  // the entry may live inside this variant
  for (std::string_view step : missing) {
    list->m_names.emplace_back(step);
    list->m_entries.emplace_back(kList, m_typeCode);
    // The pointer stays valid because the next round grows the new list's own arrays, not the one
    // holding it.
    list = &list->m_entries.back();
  }
  const int i = list->indexOf(name);
  if (i >= 0) {
    // An existing entry keeps its name and its place in the order.
    list->m_entries[i] = copy;
  } else {
    list->m_names.emplace_back(name);
    list->m_entries.push_back(copy);
  }
  return true;
}

bool MvVariant::removeAt(const char* path) {
  std::string_view parentPath, name;
  if (!splitPath(path, parentPath, name)) return false;
  // The parent view ends in the middle of path without a terminator, so at() needs a copy.
  MvVariant* list = parentPath.empty() ? this : at(std::string(parentPath).c_str());
  if (!list || list->m_container != kList) return false;
  const int i = list->indexOf(name);
  if (i < 0) return false;
  list->m_names.erase(list->m_names.begin() + i);
  list->m_entries.erase(list->m_entries.begin() + i);
  return true;
}

std::unique_ptr<MvVarCIterator> MvVariant::newCIterator(const char* path) const {
  const MvVariant* c = path && *path ? at(path) : this;
  if (!c || (c->m_container != kList && c->m_container != kSequence)) return nullptr;
  return std::make_unique<MvVarCIterator>(*c);
}

bool operator==(const MvVariant& a, const MvVariant& b) {
  // Containers compare entry by entry, nested ones included, and order counts: lists with the same
  // entries in another order differ.
  return a.m_typeCode == b.m_typeCode && a.m_container == b.m_container && a.m_ptr == b.m_ptr && a.m_v == b.m_v &&
         a.m_names == b.m_names && a.m_entries == b.m_entries;
}
