// The component manager of a drawing: its component definitions, and the placement of components
// from their descriptors, with the jig that lets the user drag a new reference into place.
#pragma once

#include <memory>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_blocks.h"
#include "korvane/ed/input/kved_jig.h"
#include "korvm/pdm/kvnv_pdm.h"

// What inserts a component's block: file, block name, out block and reference ids, position
// (user system), scales, rotation, quiet flag and two unused arguments; 0 on success.
using KvNvPDMInsertFn = int (*)(const char* file, const char* blockName, KvDbObjectId* blockId,
                                KvDbObjectId* referenceId, const KvGePoint3d* position, const KvGeVector3d* scale,
                                const double* rotation, int quiet, void* reserved1, void* reserved2);

class KvNvPDMInserter;

class KvNvPDMComponentMgrImpl final : public KvNvPDMComponentMgr {
 public:
  explicit KvNvPDMComponentMgrImpl(KvDbDatabase* database) : m_database(database) {}
  KvNvPDMComponentMgrImpl(const KvNvPDMComponentMgrImpl&) = delete;
  KvNvPDMComponentMgrImpl& operator=(const KvNvPDMComponentMgrImpl&) = delete;
  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMCompDefs* getCompDefs() override;
  KvNvPDMComponent* createComponent(KvNvPDMComponentDescriptor* descriptor, KvNvPDMComponentContext* context) override;
  KvNvPDMComponentContext* newContext() override;
  KvNvPDMComponentDescriptor* newDescriptor() override;
  bool modifyPartStates(void** parts, int32_t state) override;

  // The insertion of a block defined in the drawing: the block loaded (loadBlock) and one
  // reference of it added (addReference). 0; 2 when either fails; 3 for a null argument.
  static int insertBlockFromFile(const char* file, const char* blockName, KvDbObjectId* blockId,
                                 KvDbObjectId* referenceId, const KvGePoint3d* position, const KvGeVector3d* scale,
                                 const double* rotation, int quiet, void* reserved1, void* reserved2);
  // The block of the name in the working drawing: the one there, else read from the file (the
  // block name without a file name; ".dwg" added without an extension), inserted under the
  // file's name and renamed to the wanted name (a valid symbol name) when the two differ.
  static bool loadBlock(const MvString& file, const MvString& blockName, KvDbObjectId& blockId);
  // One reference of the block in model space (paper space with TILEMODE 0 and CVPORT 1), at the
  // user-system position with the scales and rotation.
  static bool addReference(const KvDbObjectId& blockId, const KvGePoint3d& position, const KvGeVector3d& scale,
                           double rotation, KvDbObjectId& referenceId);
  // Writes the data set's texts into the reference's attributes of equal tags.
  static bool setAttributes(KvNvPDMDataSet* values, const KvDbObjectId& referenceId);

 private:
  ~KvNvPDMComponentMgrImpl() override = default;

  // The insertion through the function, the drag when asked, and the attributes of the block's
  // definitions added to the reference. The reference id goes out also when the attributes fail.
  static bool insertComponent(const MvString& file, const MvString& blockName, bool drag, double rotation,
                              KvNvPDMInsertFn insert, const KvGeMatrix3d& orientation, const KvGeVector3d& scale,
                              const KvGePoint3d& position, KvDbObjectId& referenceId);
  // Drags a temporary reference of the jig's block placed by the orientation, scales and
  // rotation from the world position; the attribute definitions of the block are erased
  // meanwhile. A drag ended by a point moves the position there, Enter keeps it; false for any
  // other end.
  static bool dragReference(KvNvPDMInserter& jig, KvGePoint3d& position, const KvGeVector3d& scale, double rotation,
                            const KvGeMatrix3d& orientation);

  int32_t m_count = 1;
  KvDbDatabase* m_database;
};

// The placement jig: a reference of the block, outside any database, follows the cursor.
class KvNvPDMInserter final : public KvEdJig {
 public:
  explicit KvNvPDMInserter(const KvDbObjectId& blockId) : m_blockId(blockId) {}
  // The crosshair, input controls 138; kUnchanged for the position the reference has already.
  DragStatus sampler() override;
  bool update() override { return true; }
  KvDbEntity* entity() const override { return m_reference.get(); }

  const KvDbObjectId& blockId() const { return m_blockId; }
  // The temporary reference, taken over.
  void setReference(std::unique_ptr<KvDbBlockReference> reference) { m_reference = std::move(reference); }
  KvDbBlockReference* reference() const { return m_reference.get(); }

 private:
  KvDbObjectId m_blockId;
  std::unique_ptr<KvDbBlockReference> m_reference;
};
