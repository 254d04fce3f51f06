// Block and attribute helpers: block contents onto a layer of the (stand-in) layer module,
// instance attributes and attribute lists, drawing membership and handles for foreign names,
// and the parts-list tags with and without the sibling configuration service.
#include "korvm/base/block_attr_helpers.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/rx/host_output.h"
#include "korvane/rx/kvrx.h"
#include "korvm/base/late_bound.h"
#include "korvm/base/rb_list.h"
#include "korvm/blocks/attributes.h"
#include "kvme/kvme_config.h"
#include "kvme/kvnv_cfg_service.h"
#include "mavren/mv_load.h"
#include "mavren/mvl_heap.h"
#include "tests/support/module_fixture.h"

namespace {

// A configuration root over values the test sets, by full path below the root.
class MapConfig : public KvMeConfigObject {
 public:
  // Keys are whole paths joined with "@", for example "info_pos@UsedKorvMBom".
  std::map<std::string, std::string> values;
  // Joins section and key into one path and leaves the lookup to the overload below, so both forms
  // read the same map.
  bool getValuePtr(const char* sub, const char* key, void*& value) override {
    return getValuePtr((std::string(sub) + "@" + key).c_str(), value);
  }
  bool getValuePtr(const char* key, void*& value) override {
    auto it = values.find(key);
    if (it == values.end()) return false;
    // Hands out a pointer into the map's own string. It must not be freed, and it holds only until
    // that entry is changed or the map is assigned anew.
    value = it->second.data();
    return true;
  }
  // Only string lookups are served; the remaining overrides report failure so that the class can
  // be instantiated.
  bool getFont(const char*, const char*, LOGFONT&) override { return false; }
  bool getRect(const char*, const char*, RECT&) override { return false; }
  bool getUnsupported(const char*, const char*, void*) override { return false; }
  bool getOther(const char*, const char*, float&) override { return false; }
  bool getInt(const char*, const char*, int32_t&) override { return false; }
  bool getFont(const char*, LOGFONT&) override { return false; }
  bool getRect(const char*, RECT&) override { return false; }
  bool getUnsupported(const char*, void*) override { return false; }
  bool getOther(const char*, float&) override { return false; }
  bool getInt(const char*, int32_t&) override { return false; }
  bool setFont(const char*, const char*, const LOGFONT&) override { return false; }
  bool setRect(const char*, const char*, const RECT&) override { return false; }
  bool setUnsupported(const char*, const char*, const void*) override { return false; }
  bool setString(const char*, const char*, const char*) override { return false; }
  bool setOther(const char*, const char*, float) override { return false; }
  bool setInt(const char*, const char*, int32_t) override { return false; }
  bool setFont(const char*, const LOGFONT&) override { return false; }
  bool setRect(const char*, const RECT&) override { return false; }
  bool setUnsupported(const char*, const void*) override { return false; }
  bool setString(const char*, const char*) override { return false; }
  bool setOther(const char*, float) override { return false; }
  bool setInt(const char*, int32_t) override { return false; }
  bool removeKey(const char*, const char*) override { return false; }
  bool removeKey(const char*) override { return false; }
  resbuf* getKeys(int) override { return nullptr; }
};

class MapConfigService : public KvNvCfg {
 public:
  MapConfig root;
  // Gives the root only for create 0 and own 1, so a caller asking in another way gets null. The
  // root is a member and lives exactly as long as the service.
  KvMeConfigObject* configRoot(int create, int own) override { return create == 0 && own == 1 ? &root : nullptr; }
  // Lists the paths below the section with the prefix cut off, in the map's sorted order. For
  // "info_pos@xlate@korvm_bom@BOM1" and the values set further down, that is "POS", then "QTY".
  // The caller owns the chain, which is null when nothing matches.
  resbuf* sectionKeys(const char* section) override {
    KvRbChain keys;
    KvRbAppender out(keys);
    std::string prefix = std::string(section) + "@";
    for (const auto& [path, value] : root.values)
      if (path.compare(0, prefix.size(), prefix) == 0)
        out.append(kvutBuildList(RTSTR, path.substr(prefix.size()).c_str(), RTNONE));
    return keys.release();
  }
};

class BlockHelpers : public korvtest::ModuleComponentsTest {
 protected:
  // Takes ownership of the list and fails the test unless the entity is accepted. The name is
  // copied out only on request, since parts of blocks and polylines are not addressed by it.
  void make(resbuf* given, kds_name out = nullptr) {
    KvRbChain list(given);
    kds_name name = {0, 0};
    ASSERT_EQ(kvdbEntMakeX(list.get(), name), RTNORM);
    if (out) out[0] = name[0], out[1] = name[1];
  }
  // Group 8 is the layer name; an entity list without it gives an empty string.
  std::string layerOf(const kds_name e) {
    KvRbChain list(kvdbEntGet(e));
    const resbuf* rb = mvl_entassoc(8, list.get());
    return rb ? rb->resval.str : "";
  }
  KvHostOutputCapture output;
};

// The layer module registered under its key for the test.
class WithLayerModule : public BlockHelpers {
 protected:
  // The base set-up runs first, then the module is loaded and registered. The counter function is
  // looked up by name because nothing links against the module.
  void SetUp() override {
    BlockHelpers::SetUp();
    m_handle = dlopen(KORV_FAKE_LAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_handle, nullptr) << dlerror();
    ASSERT_EQ(mv_load_GetMWLObject()->registerModule("MVLLAY15", m_handle), 1);
    frees = reinterpret_cast<int (*)()>(dlsym(m_handle, "fake_layer_entdat_frees"));
  }
  // Registration, link registry and descriptor flags are all reset before dlclose. Otherwise a
  // later test could start from links that were resolved against the unloaded module.
  void TearDown() override {
    mv_load_GetMWLObject()->withdrawModule("MVLLAY15");
    MvlDynLinkRegistry::instance()->clear();
    for (MvlDynLinkDesc* const* d = mvlDynLinkDescriptors(); *d; ++d) (*d)->flags = 0;
    dlclose(m_handle);
    BlockHelpers::TearDown();
  }
  void* m_handle = nullptr;
  int (*frees)() = nullptr;
};

const double kO[3] = {0, 0, 0};
const double kX[3] = {1, 0, 0};

}  // namespace

TEST_F(WithLayerModule, BlockEntitiesMoveToTheLayersProperties) {
  // INNER has an attribute definition; OUTER a line, a reference of INNER with its attribute,
  // and a polyline.
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "INNER", 70, 2, 10, kO, RTNONE));
  // This circle is the only entity of INNER; the 2 in group 70 merely declares that the block has
  // attributes.
  make(kvutBuildList(RTDXF0, "CIRCLE", 10, kO, 40, 1.0, RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  make(kvutBuildList(RTDXF0, "BLOCK", 2, "OUTER", 70, 0, 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kX, RTNONE));
  // Flag 66 = 1 makes the ATTRIB and SEQEND that follow part of this reference, which itself is an
  // entity of OUTER.
  make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "INNER", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "v", 2, "T", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  make(kvutBuildList(RTDXF0, "POLYLINE", 66, 1, 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "VERTEX", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "VERTEX", 10, kX, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  make(kvutBuildList(RTDXF0, "ENDBLK", RTNONE));
  // The reference with an attribute of its own.
  kds_name ref, own;
  make(kvutBuildList(RTDXF0, "INSERT", 66, 1, 2, "OUTER", 10, kO, RTNONE));
  make(kvutBuildList(RTDXF0, "ATTRIB", 10, kO, 40, 1.0, 1, "w", 2, "U", 70, 0, RTNONE));
  make(kvutBuildList(RTDXF0, "SEQEND", RTNONE));
  // SEQEND completes the reference, so the last entity is the INSERT itself, and the step after it
  // reaches its attribute.
  ASSERT_EQ(kvdbEntLast(ref), RTNORM);
  ASSERT_EQ(kvdbEntNext(ref, own), RTNORM);

  // The block is given through a reference here, so the block name is null. Layer number "7"
  // becomes layer "LAY7" in the checks below.
  MvlBlockChangeRequest request{{ref[0], ref[1]}, nullptr, "7"};
  ASSERT_EQ(mvl_change_blk_entities(&request), 1);
  EXPECT_EQ(frees(), 1);
  // Every entity of both definitions (nested blocks and vertices included) and the reference's
  // own attribute on the layer; the attribute of the nested reference is that reference's own
  // and stays, and so do the sequence ends.
  std::vector<std::string> moved, stayed;
  for (const char* block : {"OUTER", "INNER"}) {
    KvRbChain def(kvdbTblSearch("BLOCK", block, 0));
    // The walk starts at the definition's first entity, taken from the -2 group, and ends when
    // kvdbEntNext finds no further one in the block.
    kds_name at = {mvl_entassoc(-2, def.get())->resval.name[0], mvl_entassoc(-2, def.get())->resval.name[1]};
    do {
      // The temporary chain lives until the end of this statement, long enough for the type to be
      // copied into the string.
      std::string type = KvRbChain(kvdbEntGet(at)).get()->next->resval.str;
      (layerOf(at) == "LAY7" ? moved : stayed).push_back(type);
    } while (kvdbEntNext(at, at) == RTNORM);
  }
  // OUTER is walked before INNER, which is why the circle comes last.
  EXPECT_EQ(moved, (std::vector<std::string>{"LINE", "INSERT", "POLYLINE", "VERTEX", "VERTEX", "CIRCLE"}));
  EXPECT_EQ(stayed, (std::vector<std::string>{"ATTRIB", "SEQEND", "SEQEND"}));
  EXPECT_EQ(layerOf(own), "LAY7");

  // By block name; a layer number the module has no data for, and a missing block, fail.
  MvlBlockChangeRequest byName{{0, 0}, "INNER", "8"};
  EXPECT_EQ(mvl_change_blk_entities(&byName), 1);
  MvlBlockChangeRequest bad{{0, 0}, "INNER", "BAD"};
  EXPECT_EQ(mvl_change_blk_entities(&bad), 0);
  MvlBlockChangeRequest missing{{0, 0}, "NO_SUCH_BLOCK", "8"};
  EXPECT_EQ(mvl_change_blk_entities(&missing), 0);
  // Four requests but three releases: "BAD" yields no data to release, while the request for the
  // missing block still gives back what it fetched.
  EXPECT_EQ(frees(), 3);
}

TEST_F(BlockHelpers, WithoutTheLayerModuleNothingChanges) {
  // Model space exists in every drawing, so the failure comes from the layer module not being
  // registered and not from the block name.
  MvlBlockChangeRequest request{{0, 0}, "*Model_Space", "1"};
  EXPECT_EQ(mvl_change_blk_entities(&request), 0);
}

TEST_F(BlockHelpers, InstanceAttributesAndAttributeLists) {
  char tag[] = "POS", text2[] = "second", value[] = "12", alt[] = "twelve", t5[] = "five";
  MvlInstAtt a{tag, text2, value, alt, t5, nullptr, 4, nullptr, nullptr, nullptr, nullptr, 5, 6, nullptr};
  // The copy shares the pointers of the first record. Its own tag and its missing altValue make
  // the two list elements distinguishable later.
  MvlInstAtt b = a;
  char tag2[] = "QTY";
  b.tag = tag2;
  b.altValue = nullptr;
  // A null anchor starts a new list, and each call moves the anchor to the newest element. The
  // first result must therefore be kept as the head.
  MvlInstAtt* head = nullptr;
  MvlInstAtt* anchor = nullptr;
  head = mvl_inst_att_build(&anchor, &a);
  ASSERT_NE(head, nullptr);
  ASSERT_NE(mvl_inst_att_build(&anchor, &b), nullptr);
  EXPECT_EQ(head->next, anchor);
  EXPECT_NE(head->tag, a.tag);  // copies
  EXPECT_STREQ(head->text5, "five");
  EXPECT_EQ(head->short3, 6);

  for (int flag : {0, 1}) {
    // A pointer that is neither null nor valid shows that the call overwrites the output without
    // reading it.
    mvl_al_att* list = reinterpret_cast<mvl_al_att*>(1);
    ASSERT_EQ(mvl_inst_att2al_att(head, &list, flag), 1);
    EXPECT_STREQ(list->tag, "POS");
    // The list's value comes from text2, whereas its format comes from value with flag 0 ("12")
    // and from altValue with flag 1 ("twelve").
    EXPECT_STREQ(list->value, "second");
    EXPECT_STREQ(list->format, flag ? "twelve" : "12");
    EXPECT_EQ(list->next->format, flag ? nullptr : list->next->format);
    // On the way back the format returns to the field the flag selects and the other one stays
    // null. The text5 field has no place in the attribute list, so it is lost in the round trip.
    MvlInstAtt* back = nullptr;
    ASSERT_EQ(mvl_al_att2inst_att(list, &back, flag), 1);
    EXPECT_STREQ(flag ? back->altValue : back->value, flag ? "twelve" : "12");
    EXPECT_EQ(flag ? back->value : back->altValue, nullptr);
    EXPECT_EQ(back->text5, nullptr);
    EXPECT_STREQ(back->next->tag, "QTY");
    mvl_inst_att_free(&back);
    mvl_al_att_free(&list);
    EXPECT_EQ(list, nullptr);
  }
  // An empty source is a failure, yet the output is still set to null.
  mvl_al_att* none = reinterpret_cast<mvl_al_att*>(1);
  EXPECT_EQ(mvl_inst_att2al_att(nullptr, &none, 0), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(mvl_inst_att_free(&head), 1);
  EXPECT_EQ(head, nullptr);
}

TEST_F(BlockHelpers, DrawingMembershipAndHandles) {
  kds_name line, gone;
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kX, RTNONE), line);
  make(kvutBuildList(RTDXF0, "LINE", 10, kO, 11, kX, RTNONE), gone);
  ASSERT_EQ(kvdbEntDel(gone), RTNORM);
  // The last field starts at the opposite of the expected answer, 0 for the live line and 1 for
  // the erased one, so each result has to be written by the call. The return value only says that
  // the question could be answered.
  MvlDwgMemberRequest here{nullptr, line, nullptr, 0}, erased{nullptr, gone, nullptr, 1};
  EXPECT_EQ(mvl_ele_isInCurrDwg(&here), 1);
  EXPECT_EQ(here.result, 1);
  EXPECT_EQ(mvl_ele_isInCurrDwg(&erased), 1);
  EXPECT_EQ(erased.result, 0);
  MvlDwgMemberRequest nothing{nullptr, nullptr, nullptr, 0};
  EXPECT_EQ(mvl_ele_isInCurrDwg(&nothing), 0);

  // The erased entity's name becomes its handle; the other stays a name.
  KvRbChain chain(kvutBuildList(RTENAME, line, RTENAME, gone, RTSHORT, 3, RTNONE));
  MvlConvertEnamesRequest request{nullptr, chain.get()};
  ASSERT_EQ(mvl_zi_convert_enames(&request), 1);
  EXPECT_EQ(chain->restype, RTENAME);
  ASSERT_EQ(chain->next->restype, RTSTR);
  KvRbChain goneList(kvdbEntGet(line));
  KvDbObjectId id;
  ASSERT_EQ(kvdbGetObjectId(id, gone), Kv::eOk);
  // Room for 16 hexadecimal digits and the terminator.
  char handle[17];
  KvDbObject* obj = nullptr;
  // The last argument allows erased objects to be opened; without it this entity, deleted above,
  // would be refused.
  ASSERT_EQ(kvdbOpenKvDbObject(obj, id, KvDb::kForRead, true), Kv::eOk);
  obj->objectId().handle().getIntoAsciiBuffer(handle);
  obj->close();
  EXPECT_STREQ(chain->next->resval.str, handle);
}

TEST_F(BlockHelpers, PartsListTagsWithAndWithoutConfiguration) {
  // A column of -1 means that the tag is unknown. Matching respects case, so "QTY" gives 2 but
  // "qty" gives -1.
  struct Case {
    const char* tag;
    int column;
  } defaults[] = {{"GUPI", 0}, {"QTY", 2}, {"qty", -1}, {"NAME", 28}, {"POS", -1}};
  for (const Case& k : defaults) EXPECT_EQ(mvl_korvmtag2attr(k.tag), k.column) << k.tag;
  char* tag = mvl_attr2korvmtag(1);
  EXPECT_STREQ(tag, "ITEM");
  mvl_free(tag);
  // A column outside the table gives null instead of a string; otherwise the caller frees the
  // returned tag.
  EXPECT_EQ(mvl_attr2korvmtag(29), nullptr);

  auto* service = new MapConfigService;
  // UsedKorvMBom selects BOM1, so only the translations below that section count and the ZZZ entry
  // of OTHER has no effect.
  service->root.values = {{"info_pos@UsedKorvMBom", "BOM1"},
                          {"info_pos@xlate@korvm_bom@BOM1@POS", "1"},
                          {"info_pos@xlate@korvm_bom@BOM1@QTY", "5"},
                          {"info_pos@xlate@korvm_bom@OTHER@ZZZ", "3"}};
  ASSERT_EQ(kvrxDynamicLinker()->registerService(KNVCFG_SERVICE_NAME, service), service);
  // Configured tags override the defaults: POS takes column 1, which leaves ITEM without one, and
  // QTY moves from 2 to 5. MATERIAL is not configured and is still found, at column 9.
  Case configured[] = {{"POS", 1}, {"ITEM", -1}, {"QTY", 5}, {"DESCR", -1}, {"MATERIAL", 9}, {"ZZZ", -1}};
  for (const Case& k : configured) EXPECT_EQ(mvl_korvmtag2attr(k.tag), k.column) << k.tag;
  tag = mvl_attr2korvmtag(1);
  EXPECT_STREQ(tag, "POS");
  mvl_free(tag);
  EXPECT_EQ(mvl_attr2korvmtag(2), nullptr);  // QTY moved away from its column

  // A parts list in use without a translation section leaves the defaults.
  service->root.values = {{"info_pos@UsedKorvMBom", "EMPTY"}};
  // ITEM is back at column 1 although the service was not registered again, so the lookup follows
  // the current configuration values.
  EXPECT_EQ(mvl_korvmtag2attr("ITEM"), 1);
  // The service is withdrawn before it is deleted, so the linker does not keep a pointer to a
  // freed object.
  kvrxDynamicLinker()->unregisterService(KNVCFG_SERVICE_NAME);
  delete service;
}

TEST_F(BlockHelpers, ImperialUnitsFollowTheDrawingsMeasurement) {
  // MEASUREMENT is 0 for imperial and 1 for metric drawings, so the inch flag is its inverse.
  for (int measurement : {0, 1}) {
    resbuf value{};
    value.restype = RTSHORT;
    value.resval.i16 = static_cast<int16_t>(measurement);
    ASSERT_EQ(kvedSetVar("MEASUREMENT", &value), RTNORM);
    // Starting at -1, which is neither valid answer, shows that the call really writes the flag.
    int16_t flag = -1;
    EXPECT_EQ(mvl_inch_is_set(&flag), 1);
    EXPECT_EQ(flag, measurement == 0 ? 1 : 0);
  }
}
