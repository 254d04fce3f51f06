// The object selection: a selection set of the input toolkit whose selections stand for drafting
// objects rather than entities. An attribute stands for its block reference, a viewport's
// clipping boundary for the viewport, a member entity for the first selectable object that
// holds it; one selection per object. While the cursor moves, the whole object under it is
// highlighted and a tooltip names its type. The set remembers the entity and the point of the
// last pick for the power commands.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "korvane/db/kvdb.h"
#include "korvm/objects/obj_context.h"
#include "zor/zor_selection.h"

class KvNvObjObject;
class KvNvObjHandler;
class KvNvObjSelSet;

// The default highlighting and tooltip of an object whose handler has no callbacks of its own:
// each event does the default work itself and answers false.
class KvNvObjHighlightReactor : public KvNvObjReactor {
 public:
  explicit KvNvObjHighlightReactor(KvNvObjHandler* handler);
  bool onHighlight(KvNvObjContext* context) override;
  bool onUnhighlight(KvNvObjContext* context) override;
  bool getHighlightText(KvNvObjContext* context, std::string* text) override;

 private:
  KvNvObjHandler* m_handler;
};

class KvNvObjSelection : public ZO_Selection {
 public:
  KvNvObjSelection() = default;
  ZO_Selection* copy() const override;
  int verifyCB(ZO_SelectionSet* set, int flag) override;
  void highlightCB(int mode, ZO_SelectionSet* set) override;
  void selectedCB(ZO_SelectionSet* set) override;
};

class KvNvObjSelSet : public ZO_SelectionSet {
 public:
  struct Record {
    std::unique_ptr<KvNvObjObject> object;
    KvNvObjHandler* handler = nullptr;  // the manager's
  };

  // operation: "ES", "DS", ... or null; the toolkit set gets the prompt, the keywords, the two
  // counts and the filter, with its values 4, 1 and 6.
  KvNvObjSelSet(const char* operation, const char* prompt, const char* keywords, int minCount, int singleStep,
                const resbuf* filter);
  ~KvNvObjSelSet() override;

  ZO_Selection* newSelection() override;
  int filterSelectionsCB(ZO_SelectionList& list) override;

  // Whether the implied (pick-first) selection may stand, from the object cache's kept set.
  void applyPickFirstRule();
  KvDbObjectId pickedEntity() const { return m_picked; }
  const KvGePoint3d& pickPoint() const { return m_pickPoint; }
  ZO_Selection* lastSelection() const { return m_last.get(); }
  int operationCode() const { return m_operation; }
  bool tooltipsOn() const { return m_tooltips; }
  bool dynamicHighlightOn() const { return m_dynamicHighlight; }

  // The record of the object an entity stands for (made on first use).
  Record* findRecord(KvDbObjectId entity);
  // 0, or 80 without a record.
  int highlightObject(ZO_Selection* selection, bool on);
  void noteSelected(ZO_Selection* selection);

 private:
  int m_operation = 255;
  std::map<KvDbObjectId, KvDbObjectId> m_entities;
  std::map<KvDbObjectId, Record> m_records;
  KvNvObjObject* m_highlighted = nullptr;
  KvDbObjectId m_picked;
  KvGePoint3d m_pickPoint;
  std::unique_ptr<ZO_Selection> m_last;
  bool m_pickFirstAllowed = true;
  bool m_tooltips = true;
  bool m_dynamicHighlight = true;
  bool m_dynamicForced = false;
};

// The tooltip text of a plain entity's class; empty for classes without one.
std::string kvnvObjEntityClassText(const KvDbEntity* entity);
// The entity an attribute stands for (its block reference) or a clipping boundary (its
// viewport); the entity itself otherwise.
KvDbObjectId kvnvObjSelectionStandIn(KvDbObjectId entity, bool clipBoundaries);
