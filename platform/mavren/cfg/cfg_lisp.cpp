// Configuration values as script data (result-buffer chains) and back.
#include <cmath>
#include <utility>

#include "mavren/cfg/cfg_tree.h"

namespace {

// The chain being built; ok turns false when a piece could not be made (memory ran out).
struct Chain {
  KvRbChain list;
  KvRbAppender out{list};
  bool ok = true;
  void push(resbuf* rb) {
    if (!out.append(rb)) ok = false;
  }
};

void keyData(const MvlCfgObject* o, Chain& c) {
  const MvlCfgObject::Value& v = o->value();
  switch (o->type()) {
    case MvlCfgType::Bool:
    case MvlCfgType::Short:
      c.push(kvutBuildList(RTSHORT, static_cast<int>(v.i), 0));
      break;
    case MvlCfgType::Real:
      c.push(kvutBuildList(RTREAL, v.r[0], 0));
      break;
    case MvlCfgType::Point:
      c.push(kvutBuildList(RT3DPOINT, v.r, 0));
      break;
    default: {
      std::string text;
      o->getString(text);
      c.push(kvutBuildList(RTSTR, text.c_str(), 0));
      break;
    }
  }
}

void sectionData(const MvlCfgObject* o, Chain& c, bool deep) {
  for (size_t i = 0; i < o->childCount() && c.ok; ++i) {
    const MvlCfgObject* k = o->child(i);
    if (k->isSection()) {
      if (!deep) continue;
      c.push(kvutBuildList(RTLB, RTSTR, k->name().c_str(), 0));
      sectionData(k, c, deep);
      c.push(kvutBuildList(RTLE, 0));
      continue;
    }
    c.push(kvutBuildList(RTLB, RTSTR, k->name().c_str(), 0));
    keyData(k, c);
    // A point makes the pair a list ("name" x y z); every other value a dotted pair.
    c.push(kvutBuildList(k->type() == MvlCfgType::Point ? RTLE : RTDOTE, 0));
  }
}

bool number(const resbuf* rb, double& out) {
  if (!rb) return false;
  switch (rb->restype) {
    case RTSHORT:
      out = rb->resval.i16;
      return true;
    case RTLONG:
      out = rb->resval.i32;
      return true;
    case RTREAL:
    case RTANG:
    case RTORINT:
      out = rb->resval.real;
      return std::isfinite(out);
    default:
      return false;
  }
}

// The value for a key from the element(s) at rb; rb moves behind what was used.
bool keyValue(const MvlCfgObject* key, const resbuf*& rb, MvlCfgObject::Value& v) {
  if (!rb) return false;
  v = key->value();
  double d = 0;
  switch (key->type()) {
    case MvlCfgType::Bool:
      if (rb->restype == RTT || rb->restype == RTNIL) {
        v.i = rb->restype == RTT ? 1 : 0;
      } else {
        if (!number(rb, d) || d != std::floor(d)) return false;
        v.i = d != 0 ? 1 : 0;
      }
      rb = rb->next;
      return true;
    case MvlCfgType::Short:
      if (!number(rb, d) || d != std::floor(d) || d < -32768.0 || d > 32767.0) return false;
      v.i = static_cast<int16_t>(d);
      rb = rb->next;
      return true;
    case MvlCfgType::Real:
      if (!number(rb, d)) return false;
      v.r[0] = d;
      rb = rb->next;
      return true;
    case MvlCfgType::Point:
      if (rb->restype == RTPOINT || rb->restype == RT3DPOINT) {
        for (int i = 0; i < 3; ++i) v.r[i] = rb->restype == RTPOINT && i == 2 ? 0.0 : rb->resval.point[i];
        for (double x : v.r)
          if (!std::isfinite(x)) return false;
        rb = rb->next;
        return true;
      } else {
        // Two or three numbers, ended by the list end (or the chain's end).
        int n = 0;
        v.r[2] = 0;
        while (rb && rb->restype != RTLE && rb->restype != RTDOTE) {
          if (n == 3 || !number(rb, v.r[n])) return false;
          ++n;
          rb = rb->next;
        }
        return n >= 2;
      }
    case MvlCfgType::Section:
      return false;
    default:
      if (rb->restype != RTSTR || !rb->resval.str) return false;
      v = MvlCfgObject::Value();
      if (!MvlCfgTree::parseValue(key->type(), rb->resval.str, v)) return false;
      rb = rb->next;
      return true;
  }
}

using Pending = std::vector<std::pair<MvlCfgObject*, MvlCfgObject::Value>>;

// ("name" . value) pairs up to the closing list end (or the chain's end) for a section.
bool sectionValues(MvlCfgObject* sec, const resbuf*& rb, Pending& out, int depth) {
  if (depth > 64) return false;
  while (rb && rb->restype != RTLE) {
    if (rb->restype != RTLB) return false;
    rb = rb->next;
    if (!rb || rb->restype != RTSTR || !rb->resval.str) return false;
    MvlCfgObject* k = sec->findChild(rb->resval.str);
    rb = rb->next;
    if (!k) return false;
    if (k->isSection()) {
      // ("name" pair pair ...): the pairs run up to the list end that closes it.
      if (!sectionValues(k, rb, out, depth + 1)) return false;
      continue;
    }
    MvlCfgObject::Value v;
    if (!keyValue(k, rb, v)) return false;
    if (!rb || (rb->restype != RTDOTE && rb->restype != RTLE)) return false;
    rb = rb->next;
    out.emplace_back(k, std::move(v));
  }
  if (depth > 0 && !rb) return false;  // a nested section must be closed
  if (rb) rb = rb->next;               // the list end that closes the section
  return true;
}

}  // namespace

extern "C" {

int mvl_getlispdata(MvlCfgObject* object, resbuf** out) {
  try {
    if (!object || !out) return 0;
    Chain c;
    if (object->isSection())
      sectionData(object, c, (mvlCfgProps() & MVLCFG_PROP_DEEP) != 0);
    else
      keyData(object, c);
    if (!c.ok) return 0;
    *out = c.list.release();
    return 1;
  } catch (...) {
    return 0;
  }
}

int mvl_setlispdata(MvlCfgObject* object, const resbuf* cursor) {
  try {
    if (!object || !cursor) return 0;
    const resbuf* rb = cursor;
    if (!object->isSection()) {
      MvlCfgObject::Value v;
      if (!keyValue(object, rb, v)) return 0;
      return MvlCfgTree::assign(object, v);
    }
    // Everything is checked before anything is stored.
    Pending pending;
    if (!sectionValues(object, rb, pending, 0)) return 0;
    int ok = 1;
    for (auto& [key, v] : pending)
      if (!MvlCfgTree::assign(key, v)) ok = 0;
    return ok;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
