#include "mavren/mv_variant.h"

#include <cstdlib>

int32_t MvVariant::asLong() const {
  switch (type()) {
    case kBool: return std::get<bool>(m_v) ? 1 : 0;
    case kShort: return std::get<int16_t>(m_v);
    case kLong: return std::get<int32_t>(m_v);
    case kReal: return static_cast<int32_t>(std::get<double>(m_v));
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
    case kReal: return MvString(mvFormat("%.17g", std::get<double>(m_v)));
    default: return MvString();
  }
}

bool MvVar::replaceAt(const char* name, const MvVar& entry) {
  if (m_type != kList || !name || !*name) return false;
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) {
      m_entries[i] = entry;
      return true;
    }
  m_names.emplace_back(name);
  m_entries.push_back(entry);
  return true;
}

const MvVar* MvVar::at(const char* name) const {
  if (m_type != kList || !name) return nullptr;
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) return &m_entries[i];
  return nullptr;
}
