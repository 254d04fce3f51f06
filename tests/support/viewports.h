// Viewports of the working drawing as the tests make and read them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_tables.h"

namespace korvtest {

// A tiled viewport record "*Active" with its corners; answers its id.
inline KvDbObjectId addTiledViewport(KvGePoint2d lowerLeft, KvGePoint2d upperRight, bool ownUcs) {
  KvDbViewportTable* table = nullptr;
  EXPECT_EQ(kvdbOpenObject(table, kvdbWorkingDatabase()->viewportTableId(), KvDb::kForWrite), Kv::eOk);
  auto* rec = new KvDbViewportTableRecord;
  rec->setName("*Active");
  rec->setLowerLeftCorner(lowerLeft);
  rec->setUpperRightCorner(upperRight);
  rec->setUcsPerViewport(ownUcs);
  KvDbObjectId id;
  EXPECT_EQ(table->add(id, rec), Kv::eOk);
  rec->close();
  table->close();
  return id;
}

// A paper-space viewport entity; answers its id.
inline KvDbObjectId addLayoutViewport(int number, KvGePoint3d centre, double width, double height, bool on,
                                      bool ownUcs) {
  KvDbBlockTableRecord* ps = nullptr;
  EXPECT_EQ(kvdbOpenObject(ps, kvdbWorkingDatabase()->paperSpaceId(), KvDb::kForWrite), Kv::eOk);
  auto* vp = new KvDbViewport;
  vp->setCenterPoint(centre);
  vp->setWidth(width);
  vp->setHeight(height);
  vp->setNumber(static_cast<int16_t>(number));
  if (on) vp->setOn();
  else vp->setOff();
  vp->setUcsPerViewport(ownUcs);
  KvDbObjectId id;
  EXPECT_EQ(ps->appendKvDbEntity(id, vp), Kv::eOk);
  vp->close();
  ps->close();
  return id;
}

// The origin of a viewport's own UCS (record or entity).
inline KvGePoint3d viewportUcsOrigin(KvDbObjectId id) {
  KvDbObject* obj = nullptr;
  EXPECT_EQ(kvdbOpenKvDbObject(obj, id, KvDb::kForRead), Kv::eOk);
  KvGePoint3d origin;
  KvGeVector3d x, y;
  if (obj) {
    kvdbViewportUcs(obj, origin, x, y);
    obj->close();
  }
  return origin;
}

}  // namespace korvtest
