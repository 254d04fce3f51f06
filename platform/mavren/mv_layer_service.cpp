/*
 * Translates between layer names, class ids and definition texts, mostly by searching one constant
 * table. Names are parsed in split, which recognise, definitionOf and analyseName share, while
 * className and baseLayer start from a bare id such as 3A. No state is kept between calls, and the
 * output arguments are written only when the answer is 0.
 */
#include "mavren/mv_layer_service.h"

#include <cstring>

#include "mavren/mv_db_entity.h"

namespace {

struct LayerClass {
  const char* id;
  const char* word;
  int kind;
};
constexpr LayerClass kClasses[] = {{"0", "VISIBLE", 1}, {"1", "THIN", 2},  {"2", "CENTRE", 3}, {"3", "HIDDEN", 4},
                                   {"3A", "HIDDEN", 4}, {"4", "DIM", 5},   {"5", "TEXT", 6},   {"6", "HATCH", 7}};
constexpr const char* kPrefix = "MVL";

const LayerClass* classById(const char* id) {
  for (const LayerClass& c : kClasses)
    if (MvString(id).equalsNoCase(c.id)) return &c;
  return nullptr;
}

// The class of a layer name and its suffix: the longest class name the name starts with, alone
// or followed by '_'.
const LayerClass* split(const char* layer, MvString& suffix) {
  const MvString name(layer);
  const LayerClass* found = nullptr;
  size_t foundLength = 0;
  for (const LayerClass& c : kClasses) {
    const MvString cls = MvString(kPrefix) + c.id;
    if (name.length() < cls.length() || !name.left(cls.length()).equalsNoCase(cls)) continue;
    // A longer name must go on with '_', so MVL3A_X is refused for class 3 and matches 3A with
    // suffix X, and MVL10 belongs to no class.
    if (name.length() > cls.length() && name.at(cls.length()) != '_') continue;
    if (cls.length() > foundLength) {
      found = &c;
      foundLength = cls.length();
    }
  }
  // The suffix starts one past the '_', so MVL3_ gives an empty one; without a match the caller's
  // suffix stays as it was.
  if (found) suffix = name.length() > foundLength ? name.mid(foundLength + 1) : MvString();
  return found;
}

}  // namespace

int MvStdLayerService::recognise(const char* layer, MvString& layerClass) {
  if (!layer) return 3;
  MvString suffix;
  const LayerClass* c = split(layer, suffix);
  if (!c) return 1;
  layerClass = MvString(kPrefix) + c->id;
  return 0;
}

int MvStdLayerService::definitionOf(const MvDbEntity& entity, MvString& definition) {
  MvString suffix;
  const LayerClass* c = split(entity.layer(), suffix);
  if (!c) return 1;
  definition = MvString(c->word) + "," + c->id + "|" + suffix;
  return 0;
}

int MvStdLayerService::interpret(const char* definitionPart, int& kind) {
  if (!definitionPart) return 3;
  // 3 and 3A share both word and kind, so stopping at the first match loses nothing.
  for (const LayerClass& c : kClasses)
    if (MvString(definitionPart).equalsNoCase(c.word)) {
      kind = c.kind;
      return 0;
    }
  return 1;
}

int MvStdLayerService::className(const char* layerClass, MvString& name) {
  if (!layerClass) return 3;
  const LayerClass* c = classById(layerClass);
  if (!c) return 1;
  name = MvString(kPrefix) + c->id;
  return 0;
}

int MvStdLayerService::formName(const char* definition, const char* layerClassName, MvString& layer) {
  if (!definition || !layerClassName) return 3;
  MvString cls;
  // recognise also accepts names with a suffix; the comparison turns away MVL3_A, since a bare
  // class name is wanted here.
  if (recognise(layerClassName, cls) != 0 || !cls.equalsNoCase(layerClassName)) return 1;
  // Only the text after the bar counts: HIDDEN,3|A with class MVL0 gives MVL0_A.
  const char* bar = std::strchr(definition, '|');
  if (*definition && !bar) return 1;
  const MvString suffix = bar ? MvString(bar + 1) : MvString();
  layer = suffix.isEmpty() ? cls : cls + "_" + suffix;
  return 0;
}

int MvStdLayerService::baseLayer(const char* layerClass, MvString& base) { return className(layerClass, base); }

int MvStdLayerService::analyseName(const char* layer, MvString& base, MvString& second) {
  if (!layer) return 3;
  MvString suffix;
  const LayerClass* c = split(layer, suffix);
  if (!c) return 1;
  base = MvString(kPrefix) + c->id;
  second = suffix;
  return 0;
}

// The base is not looked up in the table; MVL3, A and a set flag give MVL3_A_HID.
int MvStdLayerService::formLayerName(const char* base, const char* second, bool flag, MvString& layer) {
  if (!base || !*base) return 3;
  MvString name(base);
  if (second && *second) name += MvString("_") + second;
  if (flag) name += "_HID";
  layer = name;
  return 0;
}
