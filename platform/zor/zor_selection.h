// Selections of entities: a selection set is an input field whose answers are selections, each
// told to its callbacks in the toolkit's order.
//
// One selection step (a pick, a window, a crossing, a fence or polygon, a selection set, or the
// pick-first set offered as the first step when the command offers ZO_USE_PICKFIRST): its
// selections, one per entity (the first only unless the set takes several per step), go to
// filterSelectionsCB as one list; unless that answers 1 the step is dropped. Then each
// selection's verifyCB (flag 1 for the user's steps, 0 for the pick-first set); a selection
// it accepts (1) gets selectedCB, is highlighted as the highlight method says, and joins the set.
// A pick is one selection of method 1 at the picked point; the other steps give the host's
// methods (0 added, 2 window, 3 crossing, 4 fence). With dynamic selection on, cursor samples
// follow the entity under the cursor: the one the cursor leaves gets highlightCB(0), the one it
// reaches highlightCB(1) (a selection of method 1 made for it, whose tooltip is shown), and a
// pick is verified in the dynamic-selection state, with the entities under the pick in the
// host selection set (the picked one first).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "zor/zor_command.h"

class ZO_SelectionSet;

// Whether an entity passes a selection filter (the host's filter lists; null passes everything).
// name names the filter in the message about a malformed one.
bool filterEntity(KvDbObjectId entity, const resbuf* filter, const char* name);

class ZO_Selection {
 public:
  ZO_Selection() = default;
  ZO_Selection(const ZO_Selection&) = default;
  ZO_Selection& operator=(const ZO_Selection&) = default;
  virtual ~ZO_Selection() = default;

  // A new selection like this one (the caller owns it).
  virtual ZO_Selection* copy() const;
  // The toolkit's verification: 1 when the entity exists, is not erased, passes the set's filter
  // and is not in the set yet; else 0.
  virtual int verifyCB(ZO_SelectionSet* set, int flag);
  // mode 1 highlight, 0 unhighlight, as the set's highlight method says.
  virtual void highlightCB(int mode, ZO_SelectionSet* set);
  // The selection joined the set.
  virtual void selectedCB(ZO_SelectionSet* set);

  // A selection of the set's kind (newSelection) made from the host's pick information (data
  // type 1: the list kvedSSNameX gives for one member); null for another type or a list that
  // is none.
  static ZO_Selection* make(ZO_SelectionSet* set, const resbuf* pickInfo, int dataType);

  KvDbObjectId getEntity() const { return m_entity; }
  void setEntity(KvDbObjectId id) { m_entity = id; }
  // The pick location in the world system; false when the selection has none.
  bool getPickLocation(double* world) const;
  void setPickLocation(const double* world);
  int getSelectionMethod() const { return m_method; }
  void setSelectionMethod(int method) { m_method = method; }
  // The text the toolkit shows beside the cursor while the selection is under it (bitmap: none
  // here).
  void setToolTip(const char* text, void* bitmap = nullptr);
  const char* getToolTip() const { return m_toolTip.c_str(); }

 private:
  KvDbObjectId m_entity;
  bool m_hasPick = false;
  double m_pick[3] = {0, 0, 0};
  int m_method = 0;
  std::string m_toolTip;
};

using ZO_SelectionList = std::vector<std::unique_ptr<ZO_Selection>>;

class ZO_SelectionSet : public InputField {
 public:
  // keywords: keyword pairs ("One _One/Two _Two", or "One _One Two _Two"); minCount: fewer
  // selections at Enter end the input without input; singleStep 1: the input ends after the
  // first step that selected something (0: at Enter); filter: a selection filter list (copied,
  // null: none); methodConstraint and lastValue: kept for the set's owner; multiple 1: a step
  // gives one selection per entity, 0 only its first.
  ZO_SelectionSet(const char* prompt, const char* keywords, int minCount, int singleStep, const resbuf* filter,
                  int methodConstraint, int multiple, int lastValue);
  ~ZO_SelectionSet() override;

  // The factory of the set's selections.
  virtual ZO_Selection* newSelection();
  // The selections of one step; 1 takes them (as the list then holds them), any other answer
  // drops the step.
  virtual int filterSelectionsCB(ZO_SelectionList& list);

  int getCount() const { return static_cast<int>(m_selections.size()); }
  ZO_Selection* getSelection(int i) const;
  ZO_Selection* getLastSelection() const;
  // Drops every selection (unhighlighted as the highlight method says).
  void emptySelectionSet();
  // The keyword of the last input; null when there was none.
  const ZO_Member* getKeyword() const { return m_keyword; }

  // 1 (the default): the toolkit highlights selected entities; 0: it leaves that to the
  // callbacks.
  void setHighlightMethod(int method) { m_highlightMethod = method; }
  int getHighlightMethod() const { return m_highlightMethod; }
  void setDynamicSelection(bool on, double value);
  bool getDynamicSelection() const { return m_dynamic; }
  double getDynamicSelectionValue() const { return m_dynamicValue; }
  // Whether the set verifies a pick made from the dynamic selection.
  bool isDynamicSelectionState() const { return m_dynamicState; }
  // The host selection set of the step being verified (in the dynamic-selection state the
  // entities under the pick, the picked one first); false when there is none.
  bool getHostSelectionSet(kds_name ss) const;
  // The tooltip last shown; empty when none.
  const char* getShownToolTip() const { return m_shownToolTip.c_str(); }

  const resbuf* getFilter() const { return m_filter.get(); }
  int getMinCount() const { return m_minCount; }
  int getSingleStep() const { return m_singleStep; }
  int getMethodConstraint() const { return m_methodConstraint; }
  int getMultiple() const { return m_multiple; }
  int getLastValue() const { return m_lastValue; }

 protected:
  int start() override;
  void finish(int status) override;
  std::vector<std::string> shownChoices() const override;
  std::vector<const ZO_Member*> keywordMembers() const override;
  void takeKeyword(const ZO_Member* member) override;
  bool wantsSamples() const override { return m_dynamic; }
  void sample(const double* ucs) override;
  Taken take(const ZorAnswer& answer) override;
  bool complete() const override;
  int enter() override;
  const char* refusal() const override { return "\nInvalid selection."; }

 private:
  int runStep(ZO_SelectionList& list, int flag);
  ZO_SelectionList selectionsOf(const kds_name ss);
  void setHostSet(const kds_name ss);
  void leaveHover();
  bool contains(KvDbObjectId id) const;

  std::vector<std::unique_ptr<ZO_Member>> m_keywords;
  int m_minCount, m_singleStep;
  KvRbChain m_filter;
  int m_methodConstraint, m_multiple, m_lastValue;
  ZO_SelectionList m_selections;
  const ZO_Member* m_keyword = nullptr;
  int m_highlightMethod = 1;
  bool m_dynamic = false;
  double m_dynamicValue = 0;
  bool m_dynamicState = false;
  kds_name m_hostSet = {0, 0};
  std::unique_ptr<ZO_Selection> m_hover;
  std::string m_shownToolTip;
  bool m_pickFirstOffered = false;
  friend class ZO_Selection;
};
