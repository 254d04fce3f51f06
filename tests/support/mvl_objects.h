// Objects of owner "MVL" made in tests through the object service: a type and the entities that
// become its members.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvm/input/input_services.h"
#include "korvm/objects/objects_services.h"

namespace korvtest {

using EntityName = std::array<int64_t, 2>;

// The new object's entity; {0, 0} (and a test failure) when the object service refuses.
inline EntityName mvlObject(const std::vector<const int64_t*>& members, const char* type) {
  kds_name set = {0, 0};
  for (const int64_t* m : members) EXPECT_TRUE(mvl_ssadd(set, m, set[0] || set[1] ? -RTENAME : RTENAME));
  KvRbChain sort(kvutBuildList(RTSTR, type, RTNONE));
  MvlObjCollectReq request;
  request.ss[0] = set[0];
  request.ss[1] = set[1];
  request.sort = sort.get();
  request.owner = "MVL";
  const bool made = mvl_objcollect(&request) == 1;
  EXPECT_TRUE(made) << "object of type " << type;
  mvl_ssfree(set);
  return made ? EntityName{request.result[0], request.result[1]} : EntityName{0, 0};
}

}  // namespace korvtest
