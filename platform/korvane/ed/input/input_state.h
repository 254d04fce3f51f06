// Per-document state of the input layer, shared by its units (not part of the public interface).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/ed/input/kved_input.h"

namespace kvinput {

// Runs the body of an exported function: no exception leaves it (an error status instead).
template <class F>
int guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return RTERROR;
  }
}

using Answer = KvEdAnswer;
using Source = KvEdAnswerSource;

struct Keyword {
  std::string local;  // as written, capitals marking the short form
  std::string shortForm;
  std::string global;
  std::string globalShort;
};

using SelPoints = std::vector<std::array<double, 3>>;  // points of the user system

struct SelMember {
  SelMember() = default;
  SelMember(int64_t entity, int how, std::array<double, 3> at = {0, 0, 0},
            std::shared_ptr<const SelPoints> by = nullptr)
      : id(entity), method(how), pt{at[0], at[1], at[2]}, outline(std::move(by)) {}
  int64_t id = 0;
  int method = 0;  // 0 added, 1 pick, 2 window, 3 crossing, 4 fence
  double pt[3] = {0, 0, 0};
  // Window and crossing (rectangle or polygon): the outline that selected it, shared by all the
  // members it selected. Fence: where the fence crosses the entity.
  std::shared_ptr<const SelPoints> outline;
  SelPoints crossings;
};

// A selection set: its members in the order they came, each entity once, and beside them which
// entities it holds, so that adding n entities one by one takes n steps, not n * n. The look-up
// is made when first asked for (a set made whole and only read never pays for it) and kept from
// then on.
//
// Members stay in their slots: one taken out leaves its slot empty until the empty slots
// outnumber the members, when the set closes up. While a slot is empty a Fenwick tree counts
// the members up to each slot, so that the i-th member is found and one is taken out in log n
// steps, and emptying a set one member at a time stays linear in its size.
class SelSet {
 public:
  const void* database = nullptr;
  size_t size() const { return m_slots.size() - m_removed; }
  // The i-th member in order; i < size().
  const SelMember& at(size_t i) const { return m_slots[slotOf(i)]; }
  // All the members in order (the set closes up first).
  const std::vector<SelMember>& members();
  // Members that name each entity once.
  void assign(std::vector<SelMember> members);
  // Whether an entity is a member.
  bool contains(int64_t id);
  // A member at the end, unless the set holds its entity already; whether it was added.
  bool add(const SelMember& m);
  // Takes out the member of the entity; false when there is none.
  bool remove(int64_t id);

 private:
  void index();
  size_t slotOf(size_t i) const;
  void countSlots();
  void closeUp();
  std::vector<SelMember> m_slots;
  size_t m_removed = 0;                        // empty slots
  std::vector<char> m_empty;                   // per slot, while a slot is empty
  std::vector<size_t> m_counts;                // the Fenwick tree (from 1), while a slot is empty
  std::unordered_map<int64_t, size_t> m_held;  // the slot of each entity, once indexed
  bool m_indexed = false;
};

struct DocState {
  std::deque<Answer> pending;
  std::deque<Answer> queued;
  int initOptions = 0;
  std::vector<Keyword> keywords;
  std::string lastInput;  // global keyword or arbitrary text of the last RTKWORD
  double lastPoint[3] = {0, 0, 0};
  double cursor[3] = {0, 0, 0};  // the last cursor sample, point or pick answered
  KvEdView view;
  std::map<int, std::vector<KvEdView>> viewHistory;  // per viewport number, oldest first
  KvEdGraphicsLog graphics;
  std::vector<SelMember> previous;   // the "P" set
  std::vector<SelMember> pickFirst;  // the pick-first ("I") set
  bool typedTextDecoded = false;     // typed text that was not UTF-8 has been warned about
};

// The state of the current document (the working database); created on first use.
DocState& doc();
// The database the current state belongs to (null when there is none).
const void* currentDatabase();
// Drops the state and selection sets of a database.
void forgetDatabase(const void* db);

// Selection sets of all documents by number.
std::map<int64_t, SelSet>& selectionSets();
SelSet* findSet(const kds_name ss);
// A new empty set of the current document; its name goes to ss.
SelSet& newSet(kds_name ss);

// Next answer: pending command arguments first (a pause passes on to the queued answers), then
// queued answers, then the terminal; cancel when there is none. Cursor samples move the cursor
// and come back only when samples is true.
Answer nextAnswer(Source* from = nullptr, bool samples = false);
// A point entered or picked: the last point and the cursor.
void setLastPoint(const double* pt);
// Puts an answer back in front of the source it came from.
void pushBack(const Answer& a, Source from);
// Converts one result-buffer element (lists as a pick) into answers; advances *rb. False on a
// malformed element. commandArgs: the arguments of a command ("\\" pauses; texts are a
// script's input), else answers queued as typed.
bool answerFromRb(const resbuf*& rb, Answer& out, bool commandArgs);

// Typed text: parses a point ("x,y[,z]", "@dx,dy[,dz]", "d<a", "@d<a") relative to the last
// point; true when it is one.
bool parsePoint(const std::string& text, const double* last, double* out);
// A whole number / a real number, the whole text.
bool parseInt(const std::string& text, long long* out);
bool parseReal(const std::string& text, double* out);
// Parses an initget keyword text; false when malformed (list left empty).
bool parseKeywords(const char* text, std::vector<Keyword>& out);
// The keyword of the current list that the text names: its global name, or "" when none.
std::string matchKeyword(const std::vector<Keyword>& list, const std::string& text);

// Takes the kvedInitGet settings for the input that starts (they apply to one input only).
void takeInit(int& options, std::vector<Keyword>& keywords);
// Refusal texts of the input functions.
void refuse(const char* text);

// Prompt output.
void prompt(const char* text);

// Error number of the host (ERRNO), through the database.
void setErrno(int value);

}  // namespace kvinput
