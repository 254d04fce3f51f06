// An attribute list written for comparisons: "tag=value" per entry ("(null)" for no value), the
// format after a "/" when there is one.
#pragma once

#include <string>
#include <vector>

#include "korvm/blocks/attributes.h"

inline std::vector<std::string> attrEntries(const mvl_al_att* list) {
  std::vector<std::string> out;
  for (const mvl_al_att* a = list; a; a = a->next) {
    std::string e = std::string(a->tag) + "=" + (a->value ? a->value : "(null)");
    if (a->format) e += std::string("/") + a->format;
    out.push_back(e);
  }
  return out;
}
