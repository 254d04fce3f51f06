// The framework's one variant: values, named lists, sequences and their paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mavren/mv_containers.h"
#include "mavren/mv_variant.h"

namespace {

TEST(MvVariantTest, ValuesCarryTheirTypeAndTypeCode) {
  // The second argument is the type code, which is stored beside the value and does not decide its
  // type: that follows from the C++ type passed in.
  const MvVariant text("abc", 1000), point(MvPoint(1, 2, 3), 1010), vector(MvVector(0, 0, 1), 1013),
      real(2.5, 1040), integer(int32_t(-7), 1070), flag(true, MvVariant::kSystemFlag);
  EXPECT_EQ(text.type(), MvVariant::kString);
  EXPECT_EQ(point.type(), MvVariant::kPoint);
  EXPECT_EQ(vector.type(), MvVariant::kVector);
  EXPECT_EQ(real.type(), MvVariant::kReal);
  EXPECT_EQ(integer.type(), MvVariant::kLong);
  EXPECT_EQ(flag.typeCode(), 0x2000u);
  EXPECT_EQ(integer.typeCode(), 1070u);
  EXPECT_EQ(point.point(), MvPoint(1, 2, 3));
  EXPECT_EQ(vector.vector(), MvVector(0, 0, 1));
  EXPECT_NE(point, MvVariant(MvVector(1, 2, 3), 1010));  // a point is no vector
  EXPECT_NE(text, MvVariant("abc", 1001));               // nor is the type code ignored
  EXPECT_EQ(MvVariant(1e300).asLong(), 0);               // out of range converts to 0
  EXPECT_TRUE(MvVariant().isEmpty());
  // A list without entries is still a list, so isEmpty() asks whether there is a value, not
  // whether the count is 0.
  EXPECT_FALSE(MvVariant(MvVariant::kList, 0).isEmpty());
  EXPECT_TRUE(MvVariant(MvVariant::kReal, 0).isEmpty());  // only lists and sequences are made so
}

TEST(MvVariantTest, ListPathsReplaceFindAndRemove) {
  MvVar params(MvVar::kList, MvVar::kSystemFlag);
  // The @ separates the steps of a path. "Parameter" does not exist yet, so this call also creates
  // it as a sub-list.
  ASSERT_TRUE(params.replaceAt("Parameter@D1", MvVar("10", 0x2000)));
  // An empty value still makes an entry: it counts towards the 2 below and stays until removeAt.
  ASSERT_TRUE(params.replaceAt("Parameter@L", MvVar()));
  ASSERT_TRUE(params.replaceAt("Parameter@D1", MvVar("12", 0x2000)));  // replaced, not added
  ASSERT_TRUE(params.replaceAt("Name", MvVar("part", 0x2000)));
  ASSERT_NE(params.at("Parameter"), nullptr);
  EXPECT_EQ(params.at("Parameter")->typeCode(), 0x2000u);  // made with the list's code
  EXPECT_EQ(params.at("Parameter@D1")->asString(), "12");
  EXPECT_EQ(params.at("Parameter")->count(), 2);

  // Refused paths change nothing.
  const MvVar before = params;
  // "Name@X" tries to step into a string, and the others have an empty step at the start, middle
  // or end, or no step at all.
  for (const char* bad : {"", "Name@X", "Parameter@", "@D1", "Parameter@@D1"})
    EXPECT_FALSE(params.replaceAt(bad, MvVar("x", 0))) << bad;
  EXPECT_FALSE(params.replaceAt(nullptr, MvVar("x", 0)));
  EXPECT_EQ(params, before);
  EXPECT_FALSE(MvVar("value", 0).replaceAt("a", MvVar()));
  EXPECT_FALSE(MvVar(MvVar::kSequence, 0).replaceAt("a", MvVar()));
  // An entry set from inside the same variant.
  ASSERT_TRUE(params.replaceAt("Copy", *params.at("Parameter")));
  EXPECT_EQ(params.at("Copy@D1")->asString(), "12");
  ASSERT_TRUE(params.removeAt("Copy"));

  // Clean the empty members of the sub-list, as the parameter-list store does.
  std::vector<std::string> empty;
  auto it = params.newCIterator("Parameter");
  ASSERT_TRUE(it);
  while (it->next())
    if (it->value()->isEmpty()) empty.push_back(std::string("Parameter@") + it->name());
  EXPECT_EQ(empty, std::vector<std::string>{"Parameter@L"});
  for (const std::string& p : empty) EXPECT_TRUE(params.removeAt(p.c_str()));
  EXPECT_EQ(params.at("Parameter@L"), nullptr);
  EXPECT_FALSE(params.removeAt("Parameter@L"));
  // Removing along a path whose first step is missing answers false and creates nothing on the
  // way, unlike replaceAt.
  EXPECT_FALSE(params.removeAt("Nothing@D1"));
  EXPECT_EQ(params.newCIterator("Name"), nullptr);  // a value has no entries
  EXPECT_EQ(params.newCIterator("None"), nullptr);
}

TEST(MvVariantTest, SequencesKeepTheirElementsInOrder) {
  MvVariant seq(MvVariant::kSequence, 1001);
  EXPECT_TRUE(seq.append(MvVariant("a", 1000)));
  EXPECT_TRUE(seq.append(MvVariant(int32_t(3), 1071)));
  // Only sequences can append; a list needs a name for each entry.
  EXPECT_FALSE(MvVariant(MvVariant::kList, 0).append(MvVariant()));
  auto it = seq.newCIterator();
  ASSERT_TRUE(it);
  std::vector<uint32_t> codes;
  // The iterator starts before the first element, so next() has to be called before value() or
  // name().
  while (it->next()) {
    codes.push_back(it->value()->typeCode());
    EXPECT_STREQ(it->name(), "");
  }
  EXPECT_EQ(codes, (std::vector<uint32_t>{1000, 1071}));
  EXPECT_EQ(seq.elementAt(2), nullptr);
  EXPECT_EQ(seq.at("a"), nullptr);  // paths name list entries only
}

TEST(MvVariantTest, CaseInsensitiveTreeDictionaryAndContainers) {
  MvTreeDict<MvVariant, MvString, MvCICompare<MvString>> dict;
  dict.setAt("Beta", MvVariant("b", 0));
  dict.setAt("alpha", MvVariant("a", 0));
  dict.setAt("BETA", MvVariant("B", 0));  // the same key
  ASSERT_EQ(dict.size(), 2u);
  // Sorting ignores case as well: by byte value "Beta" would come first, since 'B' is below 'a'.
  // Setting "BETA" replaced the value and added no second key.
  EXPECT_EQ(dict.begin()->first, "alpha");
  MvVariant v;
  ASSERT_TRUE(dict.lookup("beta", v));
  EXPECT_EQ(v.asString(), "B");

  MvSequence<int> seq{1, 3};
  EXPECT_TRUE(seq.insertAt(1, 2));
  // Index 3 equals the size of {1, 2, 3}, which is allowed and appends. Index 9 would leave a gap
  // and is refused.
  EXPECT_TRUE(seq.insertAt(3, 4));
  EXPECT_FALSE(seq.insertAt(9, 5));
  const MvContainer<int> view(seq);
  EXPECT_EQ(view.count(), 4);
  int sum = 0;
  for (int i : view) sum += i;
  EXPECT_EQ(sum, 10);
}

}  // namespace
