// Selection filters: a filter list is parsed into a tree of tests and groups and evaluated
// against an entity list (with its extended data when the filter asks for applications).
//
// Top-level tests are joined by AND. -4 "<AND" "AND>", "<OR" "OR>", "<XOR" "XOR>" (exactly two
// operands), "<NOT" "NOT>" (exactly one) group tests; any other -4 text is a relational operator
// for the test after it: "*" "=" "!=" "/=" "<>" "<" "<=" ">" ">=" "&" (any bit of the value
// set) "&=" (all bits of the value set), and for points one operator per coordinate joined by
// ",". Texts are matched with the host's wildcards, ignoring case. A group the entity list does
// not carry is tested with the host's default where it has one (62 256 by layer, 67 0 model
// space), else it fails (unless the operator is "*"). -3 followed by (1001 . app) groups (or
// lists of names, as scripts write them) passes when the entity carries extended data of every
// listed application (names may be wildcards).
#include <cmath>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/ed/input/input_state.h"

namespace kvinput {

namespace {

constexpr double kTol = 1e-10;

struct Node {
  enum Kind { Test, Apps, And, Or, Xor, Not } kind = Test;
  const resbuf* value = nullptr;  // Test: the filter element
  std::string op;                 // Test: relational operator(s), "" = "="
  std::vector<std::string> apps;  // Apps: application names
  std::vector<std::unique_ptr<Node>> children;
  // Test of a text: what the pattern answered for the texts met so far. A selection meets the
  // same few layer names, linetypes and types again and again, and a long pattern (every open
  // layer of a drawing) costs far more to match than to look up.
  mutable std::unordered_map<std::string, bool> matched;
};

constexpr size_t kMatchedTexts = 4096;

bool matchText(const Node& n, const char* text) {
  auto it = n.matched.find(text);
  if (it != n.matched.end()) return it->second;
  bool m = kvutWcMatchEx(text, n.value->resval.str ? n.value->resval.str : "", true) == RTNORM;
  if (n.matched.size() < kMatchedTexts) n.matched.emplace(text, m);
  return m;
}

int normCode(int code) { return code == RTDXF0 ? 0 : code; }

std::string upperText(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

bool isGroupOpen(const std::string& s, Node::Kind& k) {
  std::string u = upperText(s);
  if (u == "<AND")
    k = Node::And;
  else if (u == "<OR")
    k = Node::Or;
  else if (u == "<XOR")
    k = Node::Xor;
  else if (u == "<NOT")
    k = Node::Not;
  else
    return false;
  return true;
}

bool isGroupClose(const std::string& s, Node::Kind& k) {
  std::string u = upperText(s);
  if (u == "AND>")
    k = Node::And;
  else if (u == "OR>")
    k = Node::Or;
  else if (u == "XOR>")
    k = Node::Xor;
  else if (u == "NOT>")
    k = Node::Not;
  else
    return false;
  return true;
}

bool validOp(const std::string& op) {
  static const char* ops[] = {"*", "=", "!=", "/=", "<>", "<", "<=", ">", ">=", "&", "&="};
  for (const char* o : ops)
    if (op == o) return true;
  return false;
}

// Parses elements into `into` until the group's closing text (closing = the kind expected, or
// And for the top level which ends at the chain's end). False when malformed.
bool parseSeq(const resbuf*& rb, Node& into, bool topLevel) {
  std::string pendingOp;
  bool havePending = false;
  while (rb) {
    int code = normCode(rb->restype);
    if (code == -4) {
      if (!rb->resval.str) return false;
      std::string s = rb->resval.str;
      Node::Kind k;
      if (isGroupOpen(s, k)) {
        if (havePending) return false;
        auto n = std::make_unique<Node>();
        n->kind = k;
        rb = rb->next;
        if (!parseSeq(rb, *n, false)) return false;
        // parseSeq stopped on the closing element.
        Node::Kind ck;
        if (!rb || !isGroupClose(rb->resval.str ? rb->resval.str : "", ck) || ck != k) return false;
        if (k == Node::Not && n->children.size() != 1) return false;
        if (k == Node::Xor && n->children.size() != 2) return false;
        if ((k == Node::And || k == Node::Or) && n->children.empty()) return false;
        into.children.push_back(std::move(n));
        rb = rb->next;
        continue;
      }
      if (isGroupClose(s, k)) {
        if (topLevel || havePending) return false;
        return true;  // the caller checks the kind
      }
      // A relational operator (one per coordinate for points).
      std::string parts = s;
      size_t start = 0;
      for (;;) {
        size_t c = parts.find(',', start);
        std::string one = parts.substr(start, c == std::string::npos ? std::string::npos : c - start);
        if (!validOp(one)) return false;
        if (c == std::string::npos) break;
        start = c + 1;
      }
      if (havePending) return false;
      pendingOp = s;
      havePending = true;
      rb = rb->next;
      continue;
    }
    if (code == -3) {
      if (havePending) return false;
      auto n = std::make_unique<Node>();
      n->kind = Node::Apps;
      rb = rb->next;
      // (1001 . app) groups, or the script form of lists of names: ("app" ...).
      for (;;) {
        if (rb && rb->restype == 1001) {
          if (!rb->resval.str) return false;
          n->apps.push_back(rb->resval.str);
          rb = rb->next;
        } else if (rb && rb->restype == RTLB) {
          rb = rb->next;
          while (rb && rb->restype == RTSTR && rb->resval.str) {
            n->apps.push_back(rb->resval.str);
            rb = rb->next;
          }
          if (!rb || rb->restype != RTLE) return false;
          rb = rb->next;
        } else {
          break;
        }
      }
      if (n->apps.empty()) return false;
      into.children.push_back(std::move(n));
      continue;
    }
    if (code >= 5000) return false;  // type codes are no groups (lists are flattened by callers)
    auto n = std::make_unique<Node>();
    n->kind = Node::Test;
    n->value = rb;
    n->op = havePending ? pendingOp : std::string();
    havePending = false;
    into.children.push_back(std::move(n));
    rb = rb->next;
  }
  return topLevel && !havePending;
}

bool compareNum(double a, double b, const std::string& op, bool integer) {
  if (op.empty() || op == "=") return integer ? a == b : std::fabs(a - b) <= kTol;
  if (op == "*") return true;
  if (op == "!=" || op == "/=" || op == "<>") return integer ? a != b : std::fabs(a - b) > kTol;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == ">=") return a >= b;
  if (integer && (op == "&" || op == "&=")) {
    long long x = static_cast<long long>(a), y = static_cast<long long>(b);
    return op == "&" ? (x & y) != 0 : (x & y) == y;
  }
  return false;
}

// 64-bit integers compared as integers: a double would merge neighbours above 2^53.
bool compareInt64(int64_t a, int64_t b, const std::string& op) {
  if (op.empty() || op == "=") return a == b;
  if (op == "*") return true;
  if (op == "!=" || op == "/=" || op == "<>") return a != b;
  if (op == "<") return a < b;
  if (op == "<=") return a <= b;
  if (op == ">") return a > b;
  if (op == ">=") return a >= b;
  if (op == "&") return (a & b) != 0;
  if (op == "&=") return (a & b) == b;
  return false;
}

bool testValue(const resbuf* ent, const Node& n) {
  const resbuf* flt = n.value;
  const std::string& op = n.op;
  int code = normCode(flt->restype);
  switch (kvutCodeKind(code)) {
    case KvRbKind::Text:
    case KvRbKind::Handle: {
      if (op == "*") return true;
      bool m = matchText(n, ent->resval.str ? ent->resval.str : "");
      if (op.empty() || op == "=") return m;
      if (op == "!=" || op == "/=" || op == "<>") return !m;
      return false;
    }
    case KvRbKind::Real:
      return compareNum(ent->resval.real, flt->resval.real, op, false);
    case KvRbKind::Short:
      return compareNum(ent->resval.i16, flt->resval.i16, op, true);
    case KvRbKind::Long:
      return compareNum(ent->resval.i32, flt->resval.i32, op, true);
    case KvRbKind::Int64:
      return compareInt64(ent->resval.i64, flt->resval.i64, op);
    case KvRbKind::Point: {
      std::vector<std::string> ops;
      if (op.find(',') == std::string::npos) {
        // One operator for a point compares the whole point (distance for "=", "!=").
        if (op.empty() || op == "=" || op == "!=" || op == "/=" || op == "<>") {
          double d = 0;
          for (int i = 0; i < 3; ++i) d += std::fabs(ent->resval.point[i] - flt->resval.point[i]);
          bool eq = d <= kTol;
          return (op.empty() || op == "=") ? eq : !eq;
        }
        if (op == "*") return true;
        ops.assign(3, op);
      } else {
        size_t start = 0;
        for (int i = 0; i < 3; ++i) {
          size_t c = op.find(',', start);
          std::string one = start < op.size()
                                ? op.substr(start, c == std::string::npos ? std::string::npos : c - start)
                                : std::string();
          start = c == std::string::npos ? op.size() : c + 1;
          ops.push_back(one.empty() ? std::string("*") : one);
        }
      }
      for (int i = 0; i < 3; ++i)
        if (!compareNum(ent->resval.point[i], flt->resval.point[i], ops[i], false)) return false;
      return true;
    }
    case KvRbKind::Name:
      return (op.empty() || op == "=") ? ent->resval.name[0] == flt->resval.name[0]
                                       : (op == "*" || ((op == "!=" || op == "/=" || op == "<>") &&
                                                        ent->resval.name[0] != flt->resval.name[0]));
    default:
      return false;
  }
}

bool evalTest(const resbuf* entlist, const Node& n) {
  int code = normCode(n.value->restype);
  bool found = false;
  for (const resbuf* e = entlist; e; e = e->next) {
    if (e->restype == -3) break;  // extended data follows
    if (normCode(e->restype) != code) continue;
    found = true;
    if (testValue(e, n)) return true;
  }
  if (found) return false;
  // Defaults of groups the host leaves out of entity lists.
  resbuf def;
  def.next = nullptr;
  def.restype = static_cast<int16_t>(code);
  if (code == 62)
    def.resval.i16 = 256;
  else if (code == 67)
    def.resval.i16 = 0;
  else
    return n.op == "*";
  return testValue(&def, n);
}

bool evalApps(const resbuf* entlist, const Node& n) {
  const resbuf* x = entlist;
  while (x && x->restype != -3) x = x->next;
  for (const std::string& app : n.apps) {
    bool has = false;
    for (const resbuf* e = x; e && !has; e = e->next)
      if (e->restype == 1001 && e->resval.str && kvutWcMatchEx(e->resval.str, app.c_str(), true) == RTNORM)
        has = true;
    if (!has) return false;
  }
  return true;
}

bool eval(const resbuf* entlist, const Node& n) {
  switch (n.kind) {
    case Node::Test:
      return evalTest(entlist, n);
    case Node::Apps:
      return evalApps(entlist, n);
    case Node::And:
      for (const auto& c : n.children)
        if (!eval(entlist, *c)) return false;
      return true;
    case Node::Or:
      for (const auto& c : n.children)
        if (eval(entlist, *c)) return true;
      return false;
    case Node::Xor:
      return eval(entlist, *n.children[0]) != eval(entlist, *n.children[1]);
    case Node::Not:
      return !eval(entlist, *n.children[0]);
  }
  return false;
}

}  // namespace

struct Filter {
  Node root;
  bool needsXdata = false;
};

std::shared_ptr<Filter> compileFilter(const resbuf* filter, bool* ok) {
  auto f = std::make_shared<Filter>();
  f->root.kind = Node::And;
  const resbuf* rb = filter;
  *ok = parseSeq(rb, f->root, true);
  for (const resbuf* r = filter; r; r = r->next)
    if (r->restype == -3) f->needsXdata = true;
  return f;
}

bool filterNeedsXdata(const Filter& f) { return f.needsXdata; }

bool filterPasses(const Filter& f, const resbuf* entlist) { return eval(entlist, f.root); }

}  // namespace kvinput

extern "C" int kvedSSFilterTest(const resbuf* entlist, const resbuf* filter) {
  return kvinput::guarded([&]() -> int {
    bool ok = false;
    auto f = kvinput::compileFilter(filter, &ok);
    if (!ok) return RTERROR;
    return kvinput::filterPasses(*f, entlist) ? RTNORM : RTREJ;
  });
}
