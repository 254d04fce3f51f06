/*
 * Presents a block reference in a drawing as a component, with a descriptor that gives its
 * position, scale, definition, space and attributes. A placed descriptor reads each of these from
 * the block reference when first asked and keeps the result; one that is not placed holds what the
 * setters gave it or falls back to defaults. The component makes one descriptor for its reference
 * and goes through it for the translation. Getters hand out an added reference, which the caller
 * must release, while the holder keeps its own.
 */
#include "korvm/pdm/pdm_component.h"

#include <memory>
#include <new>

#include "korvane/db/kvdb_blocks.h"
#include "korvane/db/kvdb_texts.h"
#include "korvane/ed/kved_layouts.h"
#include "korvm/pdm/pdm_comp_def.h"
#include "korvm/pdm/pdm_data_set.h"
#include "korvm/pdm/pdm_drawing.h"
#include "korvm/pdm/pdm_error.h"
#include "korvm/pdm/pdm_locator.h"

namespace {

// Hands out one more reference to what the holder keeps (null stays null).
template <class T>
T* share(const KvNvCOMPtr<T>& held) {
  // The null test lets getters pass on the result of a failed allocation directly: the holder is
  // still empty, so the caller receives null and the next call tries again.
  if (held) held->addRef();
  return held.get();
}

}  // namespace

// ---- the descriptor ----

int32_t KvNvPDMComponentDescriptorImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Position and scale are read together, once. Moving or scaling the block reference afterwards
// does not change the locator this descriptor hands out. A descriptor that is not placed and has
// no locator set gets one at the origin with scale 1.
KvNvPDMLocator* KvNvPDMComponentDescriptorImpl::locator() {
  if (!m_locator) {
    KvGePoint3d position(0, 0, 0);
    double scale = 1;
    if (isPlaced()) {
      KvNvPDMError record("KvNvPDMComponentDescriptorImpl::getPointScale");
      KvDbObjectPointer<KvDbBlockReference> reference(m_reference, KvDb::kForRead);
      if (!reference) {
        record.error(kKvNvPDMInternalError, 20);
        return nullptr;
      }
      position = reference->position();
      // A locator takes a single scale, and the x factor supplies it: factors 2, 3 and 1 give 2.
      scale = reference->scaleFactors().x;
    }
    m_locator.assign(new (std::nothrow) KvNvPDMLocatorImpl(position, scale));
  }
  return share(m_locator);
}

// A placed descriptor finds its block through the reference and lets a temporary definition object
// build the descriptor, so the rules for embedded and external blocks stay in one place. One that
// is not placed starts with a default descriptor.
KvNvPDMCompDefDescriptor* KvNvPDMComponentDescriptorImpl::compDefDescriptor() {
  if (!m_definition) {
    if (!isPlaced()) {
      m_definition.assign(new (std::nothrow) KvNvPDMCompDefDescriptor);
    } else {
      KvNvPDMError record("KvNvPDMComponentDescriptorImpl::compDefDescriptor");
      KvDbObjectId block;
      // The reference is open only within this statement. A reference that cannot be opened and
      // one without a block both leave the id null, so a single test below covers them.
      if (KvDbObjectPointer<KvDbBlockReference> reference(m_reference, KvDb::kForRead); reference)
        block = reference->blockTableRecord();
      if (block.isNull()) {
        record.error(kKvNvPDMInternalError, 10);
        return nullptr;
      }
      KvNvCOMPtr<KvNvPDMCompDef> definition;
      definition.assign(new (std::nothrow) KvNvPDMCompDefImpl(block));
      // getDescriptor returns a reference of its own, which m_definition takes over, so the
      // descriptor outlives the temporary definition.
      if (definition) m_definition.assign(definition->getDescriptor());
    }
  }
  return share(m_definition);
}

// A descriptor that is not placed and has no space set returns null without an error; there is no
// default as there is for the locator.
KvNvPDMSpace* KvNvPDMComponentDescriptorImpl::space() {
  if (!m_space && isPlaced()) {
    KvNvPDMError record("KvNvPDMComponentDescriptorImpl::space");
    // Only the owner's id leaves the inner scope, so the block reference is closed again before
    // the layout manager is asked.
    KvDbObjectId owner;
    {
      KvDbObjectPointer<KvDbBlockReference> reference(m_reference, KvDb::kForRead);
      if (!reference) {
        record.error(kKvNvPDMInternalError, 10);
        return nullptr;
      }
      owner = reference->ownerId();
    }
    KvApLayoutManager* layouts = kvapLayoutManager();
    const KvDbObjectId layout = layouts ? layouts->layoutOfBlock(owner) : KvDbObjectId();
    if (layout.isNull()) {
      record.error(kKvNvPDMInternalError, 20);
      return nullptr;
    }
    m_space.assign(new (std::nothrow) KvNvPDMSpaceImpl(layout));
  }
  return share(m_space);
}

// Refused once placed, since the values then come from the block reference in the drawing. The
// refusal is a plain false with no error recorded; the next two setters follow the same rule.
bool KvNvPDMComponentDescriptorImpl::setLocator(KvNvPDMLocator* locator) {
  if (isPlaced()) return false;
  m_locator.set(locator);
  return true;
}

bool KvNvPDMComponentDescriptorImpl::setCompDefDescriptor(KvNvPDMCompDefDescriptor* descriptor) {
  if (isPlaced()) return false;
  m_definition.set(descriptor);
  return true;
}

bool KvNvPDMComponentDescriptorImpl::setSpace(KvNvPDMSpace* space) {
  if (isPlaced()) return false;
  m_space.set(space);
  return true;
}

// The set is filled in a local holder and kept only at the end, so a block reference that fails to
// open leaves nothing behind and the next call reads again.
KvNvPDMDataSet* KvNvPDMComponentDescriptorImpl::getAttributes() {
  if (m_attributes) return share(m_attributes);
  KvNvCOMPtr<KvNvPDMDataSet> values;
  values.assign(new (std::nothrow) KvNvPDMDataSetImpl);
  if (!values) return nullptr;
  if (isPlaced()) {
    KvNvPDMError record("KvNvPDMComponentDescriptorImpl::getAttributes");
    KvDbObjectPointer<KvDbBlockReference> reference(m_reference, KvDb::kForRead);
    if (!reference) {
      record.error(kKvNvPDMInternalError, 20);
      return nullptr;
    }
    std::unique_ptr<KvDbObjectIterator> it(reference->attributeIterator());
    if (it) it->start();
    // A missing iterator simply leaves the set empty. Attributes that cannot be opened, or that
    // lack a tag or text, are passed over without an error.
    for (; it && !it->done(); it->step()) {
      KvDbObjectPointer<KvDbAttribute> attribute(it->objectId(), KvDb::kForRead);
      if (!attribute || !attribute->tag() || !attribute->textString()) continue;
      KvNvPDMValue value{};
      value.type = kKvNvPDMString;
      // The cast is needed because the value's string pointer is not const. It points at the
      // attribute's own text, so set has to run while the attribute is still open in this pass.
      value.value.str = const_cast<char*>(attribute->textString());
      values->set(attribute->tag(), value);
    }
  }
  m_attributes = std::move(values);
  return share(m_attributes);
}

// Merges into the kept set instead of replacing it: names that dataSet does not mention stay. Only
// the descriptor's set changes; nothing is written to the drawing.
bool KvNvPDMComponentDescriptorImpl::setAttributes(KvNvPDMDataSet* dataSet) {
  KvNvPDMError record("KvNvPDMComponentDescriptorImpl::setAttributes");
  if (!dataSet) {
    record.error(kKvNvPDMInvalidArguments, 10);
    return false;
  }
  if (!m_attributes) m_attributes.assign(new (std::nothrow) KvNvPDMDataSetImpl);
  if (!m_attributes) return false;
  MvString name;
  KvNvPDMValue value{};
  // The loop ends at the first index item refuses, so no count is needed: with three entries, 0 to
  // 2 are copied and index 3 stops it.
  for (int32_t i = 0; dataSet->item(i, name, value); ++i) m_attributes->set(name, value);
  return true;
}

// ---- the component ----

int32_t KvNvPDMComponentImpl::release() {
  if (--m_count > 0) return m_count;
  delete this;
  return 0;
}

// Every caller shares this one descriptor, and with it the values it has already read.
KvNvPDMComponentDescriptor* KvNvPDMComponentImpl::descriptor() {
  if (!m_descriptor) m_descriptor.assign(new (std::nothrow) KvNvPDMComponentDescriptorImpl(m_reference));
  return share(m_descriptor);
}

KvNvPDMCompDef* KvNvPDMComponentImpl::getCompDef() {
  if (!m_definition) {
    KvNvPDMError record("KvNvPDMComponentImpl::getCompDef");
    KvDbObjectPointer<KvDbBlockReference> reference(m_reference, KvDb::kForRead);
    if (!reference) {
      record.error(kKvNvPDMInternalError, 10);
      return nullptr;
    }
    m_definition.assign(new (std::nothrow) KvNvPDMCompDefImpl(reference->blockTableRecord()));
  }
  return share(m_definition);
}

// On failure the output argument is left untouched. The value comes from the shared descriptor's
// locator, so it is the position as first read; both holders here own the references the getters
// handed out.
bool KvNvPDMComponentImpl::translation(KvNvPDMVector& translation) {
  KvNvCOMPtr<KvNvPDMComponentDescriptor> descriptor;
  descriptor.assign(this->descriptor());
  KvNvCOMPtr<KvNvPDMLocator> locator;
  if (descriptor) locator.assign(descriptor->locator());
  if (!locator) return false;
  translation = locator->translation();
  return true;
}
