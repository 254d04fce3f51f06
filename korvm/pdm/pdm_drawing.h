// Drawings as the client sees them: a counted wrapper of one host database (made on demand, never
// unique), the collection of the open drawings, a space over a layout, and the host's automation
// application as the drawing and the service reach it.
#pragma once

#include "korvane/db/kvdb.h"
#include "korvane/ed/kved_automation.h"
#include "korvm/pdm/kvnv_pdm.h"

class KvNvPDMError;
class KvApDocument;
class KvNvUtilDictionary;

class KvNvPDMDrawingImpl final : public KvNvPDMDrawing {
 public:
  explicit KvNvPDMDrawingImpl(KvDbDatabase* database) : m_database(database) {}
  KvNvPDMDrawingImpl(const KvNvPDMDrawingImpl&) = delete;
  KvNvPDMDrawingImpl& operator=(const KvNvPDMDrawingImpl&) = delete;

  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  KvNvPDMSpaces* spaces() override;
  KvNvPDMSpace* currentSpace() override;
  KvNvPDMSpace* getModelSpace() override;
  KvNvPDMComponentMgr* componentManager() override;
  KvNvPDMDrawingDescriptor* descriptor() override;
  KvNvPDMApplication* application() override;
  bool hasFileName() override;
  bool isModified() override;
  bool save() override;
  bool saveAs(KvNvPDMDrawingDescriptor* descriptor, KvNvPDMDrawingContext* context) override;
  bool activateSpace(KvNvPDMSpace* space) override;
  bool setXData(const MvString& key, KvNvPDMDataSet* dataSet) override;
  KvNvPDMDataSet* getXData(const MvString& key) override;
  bool removeXData(const MvString& key) override;
  KvNvPDMObjectReference* objectPick(const MvString& prompt) override;
  KvNvPDMObjectReference* createObjectReference(const KvDbObjectId& id) override;
  KvNvPDMDataSet* getAttributes() override;
  bool setAttributes(KvNvPDMDataSet* dataSet) override;
  KvDbDatabase* database() override { return m_database; }

  // The document of the database is the host's current one.
  bool isCurrentDocument() const;
  // The name a save under a new name tells the client; descriptor reports it meanwhile.
  void setPendingFileName(const MvString& name) { m_pendingFileName = name; }
  void setTemplateName(const MvString& name) { m_templateName = name; }
  const MvString& templateName() const { return m_templateName; }

  // Saves the current document under a path through the host's automation, in a format ("dwg",
  // "dxf", "dwt"; others: error -2); the answer is the automation call's.
  static bool saveAsWithCOM(const MvString& path, const MvString& format, KvNvPDMError& record);

  // The drawing's "KNVPDM" dictionary of the client's data sets, made on the first request (the
  // dictionary itself is made in the drawing when the first set is stored); null when memory
  // runs out.
  KvNvUtilDictionary* productDataDictionary();

 private:
  ~KvNvPDMDrawingImpl() override;

  int32_t m_count = 1;
  KvDbDatabase* const m_database;
  MvString m_pendingFileName;
  MvString m_templateName;
  KvNvPDMComponentMgr* m_componentMgr = nullptr;  // made on the first request, one reference held
  KvNvUtilDictionary* m_productData = nullptr;     // owned
};

class KvNvPDMDrawingsImpl final : public KvNvPDMDrawings {
 public:
  KvNvPDMDrawingsImpl() = default;
  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  int32_t count() override;
  KvNvPDMDrawing* itemForDatabase(KvDbDatabase* database) override;
  KvNvPDMDrawing* item(const MvString& fileName) override;
  KvNvPDMDrawing* item(int32_t index) override;

 private:
  ~KvNvPDMDrawingsImpl() override = default;
  int32_t m_count = 1;
};

// A layout of a drawing, by its layout object id.
class KvNvPDMSpaceImpl final : public KvNvPDMSpace {
 public:
  explicit KvNvPDMSpaceImpl(const KvDbObjectId& layoutId) : m_layoutId(layoutId) {}
  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  MvString name() override;
  KvNvPDMDrawing* drawing() override;
  const KvDbObjectId& layoutId() const { return m_layoutId; }

 private:
  ~KvNvPDMSpaceImpl() override = default;
  int32_t m_count = 1;
  KvDbObjectId m_layoutId;
};

// The layouts of a drawing, through its layout dictionary.
class KvNvPDMSpacesImpl final : public KvNvPDMSpaces {
 public:
  explicit KvNvPDMSpacesImpl(KvDbDatabase* database) : m_database(database) {}
  KvNvPDMSpacesImpl(const KvNvPDMSpacesImpl&) = delete;
  KvNvPDMSpacesImpl& operator=(const KvNvPDMSpacesImpl&) = delete;
  int32_t addRef() override { return ++m_count; }
  int32_t release() override;
  int32_t count() override;
  KvNvPDMSpace* itemForId(const KvDbObjectId& layoutId) override;
  KvNvPDMSpace* item(const MvString& layoutName) override;
  KvNvPDMSpace* item(int32_t index) override;

 private:
  ~KvNvPDMSpacesImpl() override = default;
  // The layout dictionary's id; null with the record's error -1 when the drawing has none.
  KvDbObjectId layoutDictionary(KvNvPDMError& record) const;

  int32_t m_count = 1;
  KvDbDatabase* m_database;
};

// The host's automation application, or null (the record's error -1, detail 10).
class KvNvPDMUtilCom {
 public:
  static bool getKorvApplication(KvNvCOMPtr<IKorvApplication>& application, KvNvPDMError& record);
};

// The host document whose database is db, by walking the open documents; null when none.
KvApDocument* kvnvPdmFindDocument(const KvDbDatabase* db);
// Opens the host's compiled message file once per run ("korv.xmx", found by the host's file
// search); later calls answer at once.
void kvnvPdmOpenMessageFile();
