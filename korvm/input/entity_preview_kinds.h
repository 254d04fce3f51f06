// The two kinds of entity preview (entity_preview.h): through the device-context back end, and
// through the host's graphics system.
#pragma once

#include "korvane/ed/kved_graphics.h"
#include "korvm/input/dc_world_draw.h"
#include "korvm/input/entity_preview.h"

// Supplies the two drawing targets behind MvlEntityPreview: the base keeps the entries, box,
// rectangle and colour, while these classes paint and carry view and viewport to their target. The
// target pointers start null, so a new preview answers false from hasTarget().
class MvlGiEntityPreview : public MvlEntityPreview {
 public:
  ~MvlGiEntityPreview() override;
  int drawOn(CDC* dc) override;
  int getViewMatrix(double matrix[16]) override;
  MvlDCWorldDraw* worldDraw() const { return m_worldDraw; }

 protected:
  bool hasTarget() const override { return m_worldDraw != nullptr; }
  void applyView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double width,
                 double height) override;
  void applyViewportTo(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) override;

 private:
  MvlDCWorldDraw* m_worldDraw = nullptr;
};

class MvlGsEntityPreview : public MvlEntityPreview {
 public:
  ~MvlGsEntityPreview() override;
  int drawOn(CDC* dc) override;
  int getViewMatrix(double matrix[16]) override;
  int setBackground(COLORREF color) override;
  KvGsView* view() const { return m_view; }

 protected:
  // Only the view counts: a manager, device or model without a view is still no target.
  bool hasTarget() const override { return m_view != nullptr; }
  void applyView(const KvGePoint3d& position, const KvGePoint3d& target, const KvGeVector3d& up, double width,
                 double height) override;
  void applyViewportTo(const KvGePoint2d& lowerLeft, const KvGePoint2d& upperRight) override;
  // The base's entry hooks do nothing, which suffices for the device-context kind; here the view
  // has its own record of the entities, which must follow m_entries.
  void entryRemoved(const MvlPreviewEntry& e) override;
  void entriesCleared() override;
  void entryAdded(const MvlPreviewEntry& e) override;

 private:
  void release();
  // These pointers start null, and a preview may be deleted before it ever paints, so teardown
  // must accept nulls.
  KvGsManager* m_manager = nullptr;
  KvGsClassFactory* m_factory = nullptr;
  KvGsDevice* m_device = nullptr;
  KvGsModel* m_model = nullptr;
  KvGsView* m_view = nullptr;
};

