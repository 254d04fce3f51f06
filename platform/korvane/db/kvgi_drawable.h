// The root of everything that draws itself through the host's drawing interfaces (kvgi.h):
// database objects, and whatever a module wants to show. A graphics system hands a drawable its
// traits (setAttributes: it sets its colour, layer, linetype, ... on them) and then a world draw
// (worldDraw: it emits its primitives through the world draw's geometry); a drawable that needs
// the viewport answers false and is asked again through viewportDraw.
#pragma once

#include <cstdint>

#include "korvane/rx/kvrx_object.h"

class KvGiDrawableTraits;
class KvGiWorldDraw;
class KvGiViewportDraw;

class KvGiDrawable : public KvRxObject {
 public:
  KVRX_DECLARE_MEMBERS(KvGiDrawable);
  // What setAttributes answers (bits).
  enum SetAttributesFlags : uint32_t {
    kDrawableNone = 0,
    kDrawableIsAnEntity = 1,
    kDrawableUsesNesting = 2,
    kDrawableIsCompoundObject = 4,
    kDrawableIsInvisible = 0x200000,
  };
  virtual uint32_t setAttributes(KvGiDrawableTraits* traits);
  // True when everything was drawn; false when the drawable wants viewportDraw as well.
  virtual bool worldDraw(KvGiWorldDraw* worldDraw);
  virtual void viewportDraw(KvGiViewportDraw* viewportDraw);
};
