// BLOCK, INSERT, MINSERT and EXPLODE.
#include "korvane/ed/host_command_blocks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/db/kvdb.h"
#include "korvane/db/kvdb_clone.h"
#include "korvane/db/kvdb_database.h"
#include "korvane/db/kvdb_entities.h"
#include "korvane/db/kvdb_host_services.h"
#include "korvane/db/kvdb_read_drawing.h"
#include "korvane/db/kvdb_tables.h"
#include "korvane/ed/dialog_log.h"
#include "korvane/ed/drawing_files.h"
#include "korvane/ed/command_log.h"
#include "korvane/ed/editor_internal.h"
#include "korvane/ed/kved_documents.h"
#include "korvane/ed/kved_reactors.h"
#include "korvane/ed/host_draw.h"
#include "korvane/ed/host_command_pedit.h"
#include "korvane/ed/input/kved_input.h"
#include "korvane/ed/kved_sysvars.h"
#include "korvane/ed/kved_xref.h"
#include "korvane/ed/sysvar_store.h"
#include "korvane/ed/xref_files.h"
#include "korvane/ge/kvge.h"
#include "korvane/rx/host_names.h"
#include "korvane/rx/host_output.h"

namespace {

using namespace kvdraw;

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A block name the host takes: a valid symbol name without wildcard characters.
bool validBlockName(const std::string& name) {
  return kvdbSNValid(name.c_str(), 0) == RTNORM && name.find_first_of("*?#@[]~") == std::string::npos;
}

KvDbObjectId findBlock(KvDbDatabase* db, const std::string& name) {
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  KvDbObjectId id;
  if (!table || table->getAt(name.c_str(), id) != Kv::eOk) return KvDbObjectId();
  return id;
}

std::vector<KvDbObjectId> blockEntities(KvDbObjectId block) {
  KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
  std::vector<KvDbObjectId> ids;
  if (!rec) return ids;
  for (const KvDbObjectId& id : rec->entityIds())
    if (id.isResident() && !id.isErased()) ids.push_back(id);
  return ids;
}

// The block a reference shows (null for any other entity).
KvDbObjectId referencedBlock(KvDbObjectId entity) {
  KvDbObjectPointer<KvDbBlockReference> ref(entity, KvDb::kForRead);
  return ref ? ref->blockTableRecord() : KvDbObjectId();
}

// True when one of the entities shows the block, directly or through the blocks they show.
bool showsBlock(const std::vector<KvDbObjectId>& entities, KvDbObjectId block, std::set<KvDbObjectId>& seen) {
  for (const KvDbObjectId& e : entities) {
    KvDbObjectId shown = referencedBlock(e);
    if (shown.isNull()) continue;
    if (shown == block) return true;
    if (seen.insert(shown).second && showsBlock(blockEntities(shown), block, seen)) return true;
  }
  return false;
}

// The same for blocks of another drawing, by name (a file's content that would show the block
// it is to become).
bool showsBlockNamed(const std::vector<KvDbObjectId>& entities, const std::string& name,
                     std::set<KvDbObjectId>& seen) {
  for (const KvDbObjectId& e : entities) {
    KvDbObjectPointer<KvDbBlockReference> ref(e, KvDb::kForRead);
    if (!ref) continue;
    if (kvhostNameEq(ref->blockName(), name.c_str())) return true;
    KvDbObjectId shown = ref->blockTableRecord();
    if (seen.insert(shown).second && showsBlockNamed(blockEntities(shown), name, seen)) return true;
  }
  return false;
}

void eraseAll(const std::vector<KvDbObjectId>& ids) {
  for (const KvDbObjectId& id : ids) {
    KvDbObjectPointer<KvDbEntity> e(id, KvDb::kForWrite);
    if (e) e->erase();
  }
}

// Makes the block of the name (an existing one loses its entities) with the base point;
// answers its id, null on failure.
KvDbObjectId defineBlock(KvDbDatabase* db, const std::string& name, const KvGePoint3d& base) {
  KvDbObjectId id = findBlock(db, name);
  if (id.isNull()) {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForWrite);
    if (!table) return KvDbObjectId();
    auto* rec = new KvDbBlockTableRecord;
    rec->setName(name.c_str());
    if (table->add(id, rec) != Kv::eOk) {
      delete rec;
      return KvDbObjectId();
    }
    rec->setOrigin(base);
    rec->close();
    return id;
  }
  eraseAll(blockEntities(id));
  KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForWrite);
  if (!rec) return KvDbObjectId();
  rec->setOrigin(base);
  return id;
}

// Asks Yes/No with No as default: RTNORM (*yes set), RTCAN.
int askYesNo(const std::string& prompt, bool* yes) {
  std::string kw;
  int st = getKword(prompt.c_str(), "Yes No", &kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  *yes = st == RTNORM && kw == "Yes";
  return RTNORM;
}

// BLOCK ? and INSERT ?: the user blocks whose names match a pattern.
int listBlocks(KvDbDatabase* db) {
  std::string pattern;
  int st = getString(false, "\nEnter block(s) to list <*>: ", &pattern);
  if (st == RTCAN) return RTCAN;
  pattern = trimmed(pattern);
  if (pattern.empty()) pattern.push_back('*');
  KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
  if (!table) return RTERROR;
  kvutPrintf("\nDefined blocks.\n");
  int count = 0;
  for (const KvDbObjectId& id : table->recordIds()) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForRead);
    if (!rec || rec->isLayout() || rec->isAnonymous()) continue;
    if (kvutWcMatch(kvhostNameUpper(rec->getName()).c_str(), kvhostNameUpper(pattern).c_str()) != RTNORM) continue;
    kvutPrintf("  \"%s\"\n", rec->getName());
    ++count;
  }
  kvutPrintf("\nUser blocks: %d\n", count);
  return RTNORM;
}

}  // namespace

bool kvedShowsBlock(const std::vector<KvDbObjectId>& entities, KvDbObjectId block) {
  std::set<KvDbObjectId> seen;
  return showsBlock(entities, block, seen);
}

int kvedCmdBlock() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  std::string name;
  int st = getString(false, "\nEnter block name or [?]: ", &name);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTERROR;
  name = trimmed(name);
  if (name.empty()) return RTNORM;
  if (name == "?" || name == "_?") return listBlocks(db);
  if (!validBlockName(name)) {
    kvutPrintf("\nInvalid block name.\n");
    return RTERROR;
  }
  KvDbObjectId existing = findBlock(db, name);
  if (!existing.isNull()) {
    bool redefinable = false;
    {
      KvDbObjectPointer<KvDbBlockTableRecord> rec(existing, KvDb::kForRead);
      redefinable = rec && !rec->isLayout() && !rec->isFromExternalReference();
    }
    if (!redefinable) {
      kvutPrintf("\nBlock %s cannot be redefined.\n", name.c_str());
      return RTERROR;
    }
    bool yes = false;
    st = askYesNo("\nBlock \"" + name + "\" already exists. Redefine it? [Yes/No] <N>: ", &yes);
    if (st != RTNORM) return st;
    if (!yes) return RTNORM;
  }
  double base[3];
  st = getPoint(nullptr, "\nSpecify insertion base point: ", base, {1});
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  kds_name ss = {0, 0};
  st = selection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) {
    kvutPrintf("\nNo objects selected: no block made.\n");
    return RTERROR;
  }
  std::vector<KvDbObjectId> ids = selectedIds(ss);
  kvedSSFree(ss);
  std::set<KvDbObjectId> seen;
  if (!existing.isNull() && showsBlock(ids, existing, seen)) {
    kvutPrintf("\nBlock %s references itself: it is not redefined.\n", name.c_str());
    return RTERROR;
  }
  KvDbObjectId block = defineBlock(db, name, toWorld(base));
  if (block.isNull()) return RTERROR;
  KvDbObjectIdArray clones(ids.begin(), ids.end());
  KvDbIdMapping map;
  if (db->deepCloneObjects(clones, block, map, KvDb::kDcBlock) != Kv::eOk) {
    kvutPrintf("\nThe objects could not be copied into the block.\n");
    return RTERROR;
  }
  kvedEraseForOops(kvDocManagerPtr()->curDocument(), ids);
  return RTNORM;
}

namespace {

// ---- INSERT and MINSERT

bool placeBlockEntities(KvDbDatabase* db, KvDbObjectId block, const KvGeMatrix3d& xf, KvDbObjectId owner,
                        kvdraw::Untransformed& refused);

struct Placement {
  double point[3] = {0, 0, 0};  // user system
  double scale[3] = {1, 1, 1};
  double rotation = 0;  // from the user X axis
};

// The insertion point, scales and rotation. Scales or a rotation given as options before the
// point are not asked again.
// With enterAnswers, Enter at the point answers RTNONE.
int askPlacement(Placement& p, bool enterAnswers = false) {
  bool scaled = false, rotated = false;
  for (;;) {
    std::string kw;
    int st = getPoint(nullptr, "\nSpecify insertion point or [Scale/X/Y/Z/Rotate]: ", p.point,
                      {enterAnswers ? 0 : 1, "Scale X Y Z Rotate"}, &kw);
    if (st == RTNORM) break;
    if (st == RTNONE && enterAnswers) return RTNONE;
    if (st != RTKWORD) return st == RTCAN ? RTCAN : RTERROR;
    if (kw == "Rotate") {
      st = getAngle(nullptr, "\nSpecify rotation angle: ", &p.rotation);
      if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
      rotated = true;
      continue;
    }
    double f = 1;
    std::string what = kw == "Scale" ? "XYZ axes" : kw + " axis";
    st = getReal(("\nSpecify scale factor for " + what + ": ").c_str(), &f, {1 | 2});
    if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    for (int i = 0; i < 3; ++i)
      if (kw == "Scale" || kw[0] == "XYZ"[i]) p.scale[i] = f;
    scaled = true;
  }
  if (!scaled) {
    std::string kw;
    double x = 1;
    int st = getReal("\nEnter X scale factor or [XYZ] <1>: ", &x, {2, "XYZ"}, &kw);
    if (st == RTKWORD) {
      const char* prompts[3] = {"\nSpecify X scale factor <1>: ", "\nSpecify Y scale factor <1>: ",
                                "\nSpecify Z scale factor <1>: "};
      for (int i = 0; i < 3; ++i) {
        st = getReal(prompts[i], &p.scale[i], {2});
        if (st == RTNONE) p.scale[i] = 1;
        else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
      }
    } else {
      if (st == RTNONE) x = 1;
      else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
      double y = x;
      st = getReal("\nEnter Y scale factor <use X scale factor>: ", &y, {2});
      if (st == RTNONE) y = x;
      else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
      p.scale[0] = x;
      p.scale[1] = y;
      p.scale[2] = x;
    }
  }
  if (!rotated) {
    int st = getAngle(p.point, "\nSpecify rotation angle <0>: ", &p.rotation);
    if (st == RTNONE) p.rotation = 0;
    else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  }
  return RTNORM;
}

// The placement of an exploded insertion: point, one scale factor, rotation.
int askExplodedPlacement(Placement& p) {
  int st = getPoint(nullptr, "\nSpecify insertion point: ", p.point, {1});
  if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  double f = 1;
  st = getReal("\nSpecify scale factor for XYZ axes <1>: ", &f, {2});
  if (st == RTNONE) f = 1;
  else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  p.scale[0] = p.scale[1] = p.scale[2] = f;
  st = getAngle(p.point, "\nSpecify rotation angle <0>: ", &p.rotation);
  if (st == RTNONE) p.rotation = 0;
  else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
  return RTNORM;
}

struct AttributeValue {
  KvDbObjectId definition;
  std::string value;
};

// The attribute dialog: it shows the block's attributes to fill in (kind "ATTRIBUTES", one tile
// a tag with its value) and takes its steps from the dialog answers (or the terminal): ("TAG"
// "value") sets a value, ("accept") closes it with the values, ("cancel") cancels. RTNORM or
// RTCAN.
int attributeDialog(const std::string& block, std::vector<AttributeValue>& values, const std::vector<std::string>& tags,
                    const std::vector<std::string>& prompts) {
  KvDialogRecord record{"ATTRIBUTES", "Edit Attributes", {}};
  record.title = block;
  for (size_t i = 0; i < values.size(); ++i) record.tiles.push_back({tags[i], values[i].value});
  KvDialogLogged logged(record);
  auto face = [&] { return kvedDialogSimpleFace(record, "edit box", prompts); };
  KvDialogAnswers answers(record.text);
  KvDialogStep step;
  while (answers.next(face, step)) {
    if (step.key == "accept") {
      for (size_t i = 0; i < values.size(); ++i) values[i].value = record.tiles[i].second;
      return RTNORM;
    }
    if (step.key == "cancel") return RTCAN;
    bool found = false;
    for (auto& tile : record.tiles)
      if (step.hasValue && kvhostNameEq(tile.first, step.key)) {
        tile.second = step.value;
        found = true;
        break;
      }
    if (!found) record.steps.push_back("refused " + step.key + ": no such tile");
    else record.steps.push_back(step.key + "=" + step.value);
  }
  return RTCAN;  // its steps ran out: cancelled as Escape does
}

// The values of the block's attributes, in the order of their definitions: asked (ATTREQ 1),
// through the dialog (ATTDIA 1) or their defaults. Constant definitions make no attribute;
// preset ones take their default unasked.
int askAttributes(const std::vector<KvDbObjectId>& entities, const std::string& name, std::vector<AttributeValue>& out) {
  std::vector<std::string> tags, prompts;
  std::vector<bool> ask, verify;
  for (const KvDbObjectId& id : entities) {
    KvDbObjectPointer<KvDbAttributeDefinition> def(id, KvDb::kForRead);
    if (!def || def->isConstant()) continue;
    out.push_back({id, def->textString()});
    tags.push_back(def->tag());
    prompts.push_back(*def->prompt() ? def->prompt() : def->tag());
    ask.push_back(!def->isPreset());
    verify.push_back(def->isVerifiable());
  }
  bool anyAsked = false;
  for (bool a : ask) anyAsked = anyAsked || a;
  if (!anyAsked || realVar("ATTREQ", 1) == 0) return RTNORM;
  if (realVar("ATTDIA", 0) != 0) return attributeDialog(name, out, tags, prompts);
  kvutPrintf("\nEnter attribute values");
  for (size_t i = 0; i < out.size(); ++i) {
    if (!ask[i]) continue;
    for (int pass = 0; pass < (verify[i] ? 2 : 1); ++pass) {
      if (pass == 1) kvutPrintf("\nVerify attribute values");
      std::string value;
      std::string prompt = "\n" + prompts[i] + " <" + out[i].value + ">: ";
      int st = getString(true, prompt.c_str(), &value);
      if (st == RTCAN) return RTCAN;
      if (st != RTNORM && st != RTNONE) return RTERROR;
      if (st == RTNORM && !value.empty()) out[i].value = value;
    }
  }
  return RTNORM;
}

// The reference's rotation in its own coordinate system: the user X axis turned by the angle.
double referenceRotation(const KvGeVector3d& normal, double rotation) {
  const double x[3] = {std::cos(rotation), std::sin(rotation), 0};
  double w[3];
  kvdbUcs2Wcs(x, w, 1);
  KvGeVector3d d = KvGeMatrix3d::worldToPlane(normal) * KvGeVector3d(w[0], w[1], w[2]);
  return std::atan2(d.y, d.x);
}

struct Grid {
  int rows = 1, columns = 1;
  double rowSpacing = 0, columnSpacing = 0;
};

// Makes the reference with its attributes in the current space; answers its id (null on
// failure).
KvDbObjectId makeReference(KvDbDatabase* db, KvDbObjectId block, const Placement& p,
                           const std::vector<AttributeValue>& values, const Grid* grid) {
  const KvGePoint3d at = toWorld(p.point);
  const KvGeVector3d normal = ucsNormal();
  auto* ref = new KvDbBlockReference(at, block);
  ref->setDatabaseDefaults(db);
  ref->setNormal(normal);
  ref->setPosition(at);
  ref->setScaleFactors(KvGeVector3d(p.scale[0], p.scale[1], p.scale[2]));
  ref->setRotation(referenceRotation(normal, p.rotation));
  KvDbObjectId id;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> space(db->currentSpaceId(), KvDb::kForWrite);
    if (!space || space->appendKvDbEntity(id, ref) != Kv::eOk) {
      delete ref;
      return KvDbObjectId();
    }
  }
  const KvGeMatrix3d xf = ref->blockTransform();
  const std::string layer = ref->layer();
  for (const AttributeValue& v : values) {
    KvDbObjectPointer<KvDbAttributeDefinition> def(v.definition, KvDb::kForRead);
    if (!def) continue;
    auto* attr = new KvDbAttribute;
    attr->setAttributeFromBlock(def.get(), xf);
    attr->setTextString(v.value.c_str());
    // Definitions on layer 0 give their attributes the reference's layer.
    if (std::strcmp(def->layer(), "0") == 0) attr->setLayer(layer.c_str());
    if (ref->appendAttribute(attr) != Kv::eOk) delete attr;
    else attr->close();
  }
  if (grid) {
    ref->setField(KvDbField::ofInt(70, grid->columns));
    ref->setField(KvDbField::ofInt(71, grid->rows));
    ref->setField(KvDbField::ofReal(44, grid->columnSpacing));
    ref->setField(KvDbField::ofReal(45, grid->rowSpacing));
  }
  ref->close();
  return id;
}

bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool hasExtension(const std::string& path) {
  size_t slash = path.find_last_of('/');
  size_t dot = path.find_last_of('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}

// The drawing file a name stands for ("" when there is none): as given, with ".dxf" added
// when it has no extension, relative names in the working folder.
std::string drawingFile(const std::string& name) {
  std::string path = name;
  if (!hasExtension(path)) path += ".dxf";
  if (!path.empty() && path[0] != '/') {
    std::string inFolder = kvedWorkingFolder() + path;
    if (fileExists(inFolder)) return inFolder;
  }
  return fileExists(path) ? path : std::string();
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string b = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = b.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? b : b.substr(0, dot);
}

// A drawing file read into a side database; null after a message.
std::unique_ptr<KvDbDatabase> readDrawing(const std::string& path) {
  KvDbDatabase* side = nullptr;
  std::string error;
  if (kvdbReadDwgFile(path.c_str(), side, &error) != Kv::eOk) {
    kvutPrintf("\nThe drawing %s cannot be read%s%s.\n", path.c_str(), error.empty() ? "" : ": ", error.c_str());
    delete side;
    return nullptr;
  }
  return std::unique_ptr<KvDbDatabase>(side);
}

// The file of the current drawing ("" for one never saved).
std::string openDrawingFile() {
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  return doc ? doc->fileName() : std::string();
}

// The folder of a file, with its slash ("" for a bare name).
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A drawing's insertion base point ($INSBASE).
KvGePoint3d drawingBase(const KvDbDatabase* side) {
  const resbuf* insbase = side->headerVar("$INSBASE");
  return insbase && (insbase->restype == 10 || insbase->restype == RT3DPOINT)
             ? KvGePoint3d(insbase->resval.point[0], insbase->resval.point[1], insbase->resval.point[2])
             : KvGePoint3d::kOrigin;
}

// Defines (or defines again) the block from the model space of a drawing read; its base point
// is the drawing's insertion base. The attribute definitions of the values come to name those
// of the block. Answers the block, null after a message.
KvDbObjectId blockFromDrawing(KvDbDatabase* db, const std::string& name, KvDbDatabase* side,
                              std::vector<AttributeValue>& values) {
  std::vector<KvDbObjectId> ids = blockEntities(side->modelSpaceId());
  KvDbObjectId block = defineBlock(db, name, drawingBase(side));
  if (block.isNull()) return block;
  KvDbObjectIdArray clones(ids.begin(), ids.end());
  KvDbIdMapping map;
  if (!clones.empty() && db->insertDrawing(side, block, name.c_str(), KvGeMatrix3d::kIdentity, map) != Kv::eOk) {
    kvutPrintf("\nThe drawing could not be copied into block %s.\n", name.c_str());
    return KvDbObjectId();
  }
  for (AttributeValue& v : values) {
    KvDbIdPair pair(v.definition, KvDbObjectId(), false);
    if (map.compute(pair)) v.definition = pair.value();
  }
  return block;
}

// The block an INSERT name stands for: a block of the drawing, "name=file", or a drawing file
// (whose name becomes the block's). The file is only read once every answer is in: *path
// holds it then. Null block and empty path after a message when there is neither.
bool resolveName(KvDbDatabase* db, std::string spec, std::string* name, std::string* path, KvDbObjectId* block) {
  if (spec.find_first_of("*?#@[]~") != std::string::npos) {
    kvutPrintf("\nInvalid block name.\n");
    return false;
  }
  size_t eq = spec.find('=');
  if (eq != std::string::npos) {
    *name = trimmed(spec.substr(0, eq));
    std::string file = trimmed(spec.substr(eq + 1));
    if (file.empty()) file = *name;
    *path = drawingFile(file);
    if (path->empty()) {
      kvutPrintf("\nCannot find the drawing file \"%s\".\n", file.c_str());
      return false;
    }
  } else {
    *block = findBlock(db, spec);
    if (block->isNull()) {
      *path = drawingFile(spec);
      if (path->empty()) {
        kvutPrintf("\nBlock \"%s\" not found, nor a drawing file of that name.\n", spec.c_str());
        return false;
      }
      *name = baseName(*path);
      *block = findBlock(db, *name);  // a block of the file's name is used as it stands
      if (!block->isNull()) path->clear();
    } else {
      *name = spec;
    }
  }
  if (!validBlockName(*name)) {
    kvutPrintf("\nInvalid block name.\n");
    return false;
  }
  if (!block->isNull()) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(*block, KvDb::kForRead);
    if (!rec || rec->isLayout()) {
      kvutPrintf("\nInvalid block name.\n");
      return false;
    }
  }
  return true;
}

void setInsName(const std::string& name) {
  resbuf rb{};
  rb.restype = RTSTR;
  rb.resval.str = const_cast<char*>(name.c_str());
  kvedSetVar("INSNAME", &rb);
}

int insertCommand(bool grid) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  std::string last = textVar("INSNAME");
  std::string prompt = last.empty() ? "\nEnter block name or [?]: " : "\nEnter block name or [?] <" + last + ">: ";
  std::string spec;
  int st = getString(false, prompt.c_str(), &spec);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  spec = trimmed(spec);
  if (spec.empty()) spec = last;
  if (spec.empty()) return RTNORM;
  if (spec == "?" || spec == "_?") return listBlocks(db);
  // "*name": the block's entities placed as separate entities.
  const bool exploded = !grid && spec.size() > 1 && spec[0] == '*';
  if (exploded) spec = trimmed(spec.substr(1));
  std::string name, path;
  KvDbObjectId block;
  if (!resolveName(db, spec, &name, &path, &block)) return RTERROR;
  // A drawing file is read now (the drawing is not changed before every answer is in): the
  // attributes asked are those of its model space.
  std::unique_ptr<KvDbDatabase> side;
  if (!path.empty()) {
    side = readDrawing(path);
    if (!side) return RTERROR;
    std::set<KvDbObjectId> seen;
    if (showsBlockNamed(blockEntities(side->modelSpaceId()), name, seen)) {
      kvutPrintf("\nBlock %s references itself: it is not defined from %s.\n", name.c_str(), path.c_str());
      return RTERROR;
    }
  }
  if (exploded) {
    Placement p;
    st = askExplodedPlacement(p);
    if (st != RTNORM) return st;
    if (side) {
      std::vector<AttributeValue> none;
      block = blockFromDrawing(db, name, side.get(), none);
      if (block.isNull()) return RTERROR;
    }
    KvDbBlockReference shown(toWorld(p.point), block);
    shown.setNormal(ucsNormal());
    shown.setScaleFactors(KvGeVector3d(p.scale[0], p.scale[1], p.scale[2]));
    shown.setRotation(referenceRotation(ucsNormal(), p.rotation));
    Untransformed refused;
    if (!placeBlockEntities(db, block, shown.blockTransform(), db->currentSpaceId(), refused)) {
      if (refused.empty()) kvutPrintf("\nThe block could not be placed.\n");
      refused.report("the block is not placed");
      return RTERROR;
    }
    setInsName(name);
    return RTNORM;
  }
  // "name=file" with Enter at the point defines the block from the file and places nothing.
  const bool redefinition = !path.empty() && spec.find('=') != std::string::npos;
  Placement p;
  st = askPlacement(p, redefinition && !grid);
  if (st == RTNONE) {
    std::vector<AttributeValue> none;
    if (blockFromDrawing(db, name, side.get(), none).isNull()) return RTERROR;
    setInsName(name);
    return RTNORM;
  }
  if (st != RTNORM) return st;
  Grid cells;
  if (grid) {
    st = getInt("\nEnter number of rows (---) <1>: ", &cells.rows, {2 | 4});
    if (st == RTNONE) cells.rows = 1;
    else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    st = getInt("\nEnter number of columns (|||) <1>: ", &cells.columns, {2 | 4});
    if (st == RTNONE) cells.columns = 1;
    else if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    if (cells.rows > 1) {
      st = getDist(nullptr, "\nEnter distance between rows (---): ", &cells.rowSpacing, {1});
      if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    }
    if (cells.columns > 1) {
      st = getDist(nullptr, "\nSpecify distance between columns (|||): ", &cells.columnSpacing, {1});
      if (st != RTNORM) return st == RTCAN ? RTCAN : RTERROR;
    }
  }
  std::vector<AttributeValue> values;
  st = askAttributes(side ? blockEntities(side->modelSpaceId()) : blockEntities(block), name, values);
  if (st != RTNORM) return st;
  if (side) {
    block = blockFromDrawing(db, name, side.get(), values);
    if (block.isNull()) return RTERROR;
  }
  if (makeReference(db, block, p, values, grid ? &cells : nullptr).isNull()) {
    kvutPrintf("\nThe block reference could not be made.\n");
    return RTERROR;
  }
  setInsName(name);
  return RTNORM;
}

}  // namespace

bool kvedInsertDrawingAsBlock(KvDbDatabase* side, const char* name) {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || !side || !name || !*name) return false;
  std::vector<AttributeValue> none;
  return !blockFromDrawing(db, name, side, none).isNull();
}

int kvedCmdInsert() { return insertCommand(false); }
int kvedCmdMinsert() { return insertCommand(true); }

namespace {

// ---- XREF

// The file the application's mapping callbacks give for a reference's drawing, else the name.
std::string mappedFileName(const std::string& name) { return s_pServices ? s_pServices->mapFileName(name) : name; }

// A drawing attached as an external reference: kept in memory while the session lasts, with
// the file's stamp when it was read (to tell whether the file changed since) and which entity
// of the block each of its model-space entities became.
struct AttachedDrawing {
  std::unique_ptr<KvDbDatabase> db;
  std::string path;  // the file it was read from
  KvedFileStamp stamp;
  std::map<KvDbObjectId, KvDbObjectId> loadedFrom;  // block entity -> drawing entity
};

// By their blocks (reachable to the end, never torn down after the host).
std::map<KvDbObjectId, AttachedDrawing>& attachedDrawings() {
  static auto* kept = new std::map<KvDbObjectId, AttachedDrawing>;
  return *kept;
}

// The block of an external reference takes the model space of its drawing (its entities
// replaced) and its insertion base, and keeps the drawing. False after a message.
bool loadReference(KvDbObjectId block, std::unique_ptr<KvDbDatabase> side, const std::string& name,
                   const std::string& path, const KvedFileStamp& stamp) {
  eraseAll(blockEntities(block));
  std::vector<KvDbObjectId> ids = blockEntities(side->modelSpaceId());
  KvDbObjectIdArray clones(ids.begin(), ids.end());
  KvDbIdMapping map;
  if (!clones.empty() && side->wblockCloneObjects(clones, block, map, KvDb::kDcXrefInsert) != Kv::eOk) {
    kvutPrintf("\nThe drawing of %s could not be loaded.\n", name.c_str());
    return false;
  }
  if (KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForWrite); rec) {
    rec->setOrigin(drawingBase(side.get()));
    rec->setXrefDatabase(side.get());
  }
  AttachedDrawing& kept = attachedDrawings()[block];
  kept.db = std::move(side);
  kept.path = path;
  kept.stamp = stamp;
  kept.loadedFrom.clear();
  for (const KvDbIdPair& p : map.pairs())
    if (p.isCloned()) kept.loadedFrom[p.value()] = p.key();
  return true;
}

// The block's drawing read from its file again; false after a message.
bool reloadReference(KvDbObjectId block, const std::string& path, const std::string& name) {
  const KvedFileStamp stamp = kvedFileStampOf(path);
  std::unique_ptr<KvDbDatabase> side = readDrawing(path);
  return side && loadReference(block, std::move(side), name, path, stamp);
}

// The file of an external reference that a drawing in the folder holds: its saved path (a
// relative one taken from that folder), else the file of its name beside that drawing; "" when
// neither is there.
std::string referenceFile(const std::string& saved, const std::string& folder) {
  const std::string mapped = mappedFileName(saved);
  if (mapped.empty()) return std::string();
  const std::string asSaved = mapped[0] != '/' ? folder + mapped : mapped;
  if (fileExists(asSaved)) return asSaved;
  const std::string beside = folder + mapped.substr(mapped.find_last_of('/') + 1);
  return fileExists(beside) ? beside : std::string();
}

bool refreshReference(KvDbObjectId block, const std::string& folder, std::set<KvDbObjectId>& done);

// Each external reference that the block shows, at any depth, read from its file, found from the
// folder of the drawing that holds it.
void refreshNested(KvDbObjectId block, const std::string& folder, std::set<KvDbObjectId>& done) {
  for (const KvDbObjectId& e : blockEntities(block)) {
    const KvDbObjectId shown = referencedBlock(e);
    if (shown.isNull()) continue;
    bool external = false;
    if (KvDbObjectPointer<KvDbBlockTableRecord> rec(shown, KvDb::kForRead); rec) external = rec->isFromExternalReference();
    if (external) refreshReference(shown, folder, done);
    else if (done.insert(shown).second) refreshNested(shown, folder, done);
  }
}

// An external reference's block read from its file again (found from the folder of the drawing
// that holds it), and what it nests after it. A file that cannot be found leaves the copy
// stored in the drawing, and is named; false then, or after a message.
bool refreshReference(KvDbObjectId block, const std::string& folder, std::set<KvDbObjectId>& done) {
  if (!done.insert(block).second) return true;
  std::string saved, name;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    if (!rec || !rec->isFromExternalReference()) return false;
    saved = rec->pathName();
    name = rec->getName();
  }
  const std::string path = referenceFile(saved, folder);
  if (path.empty()) {
    kvutPrintf("\nThe drawing file of the external reference %s is not found (%s): the copy stored in the drawing "
               "is shown.\n",
               name.c_str(), saved.c_str());
    return false;
  }
  if (!reloadReference(block, path, name)) return false;
  refreshNested(block, folderOf(path), done);
  return true;
}

// The steps of an attach as the editor reactors hear them: xrefSubcommandAttachItem with the
// activity (kAttachStarts when the attach starts, kAttached when the reference is in the
// drawing, kAttachFailed, kAttachCancelled), and beginAttach, which a reactor may refuse.
enum AttachActivity { kAttachStarts = 0, kAttached = 4, kAttachFailed = 5, kAttachCancelled = 6 };

void tellAttach(KvDbDatabase* db, int activity, const std::string& path) {
  kvedEditor()->notify([&](KvEditorReactor* r) { r->xrefSubcommandAttachItem(db, activity, path.c_str()); });
}

// The title of the host's dialog that asks for a drawing to attach.
constexpr const char* kAttachDialogTitle = "Select Reference File";

// The attach of a drawing file found (path) as the block of the name: the notifications, the
// drawing read and kept, and a reference placed (asked on the command line with ask; Enter there
// places none). The new block and reference go to the out arguments when given.
int attachDrawing(KvDbDatabase* db, const std::string& path, const std::string& name, Placement p, bool ask,
                  KvDbObjectId* blockOut, KvDbObjectId* referenceOut) {
  if (!validBlockName(name)) {
    kvutPrintf("\nInvalid block name.\n");
    return RTERROR;
  }
  KvDbObjectId block = findBlock(db, name);
  if (!block.isNull()) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    if (!rec || !(rec->flags() & 4)) {
      kvutPrintf("\nBlock %s already exists and is not an external reference.\n", name.c_str());
      return RTERROR;
    }
  }
  std::unique_ptr<KvDbDatabase> side;
  KvedFileStamp stamp;
  // A failed attach is told aborted; a refused or cancelled one cancelled.
  auto failed = [&]() {
    kvedEditor()->notify([&](KvEditorReactor* r) { r->abortAttach(side.get()); });
    tellAttach(db, kAttachFailed, path);
    return RTERROR;
  };
  auto cancelled = [&](int status) {
    tellAttach(db, kAttachCancelled, path);
    return status;
  };
  auto refused = [&]() {
    kvutPrintf("\nThe attach of %s was refused.\n", name.c_str());
    return cancelled(RTCAN);
  };
  // The start of the attach and beginAttach may be refused.
  if (kvedEditor()->notifyVetoable(
          [&](KvEditorReactor* r) { r->xrefSubcommandAttachItem(db, kAttachStarts, path.c_str()); }))
    return refused();
  if (block.isNull()) {
    stamp = kvedFileStampOf(path);
    side = readDrawing(path);
    if (!side) return failed();
  }
  if (kvedEditor()->notifyVetoable([&](KvEditorReactor* r) { r->beginAttach(db, path.c_str(), side.get()); }))
    return refused();
  // Enter at the insertion point attaches the drawing and places no reference (as INSERT
  // "name=file" defines a block): how a module makes the reference's block ready to insert.
  int st = ask ? askPlacement(p, true) : RTNORM;
  if (st != RTNORM && st != RTNONE) return st == RTCAN ? cancelled(st) : failed();
  if (side) {
    block = defineBlock(db, name, drawingBase(side.get()));
    if (block.isNull()) return failed();
    {
      KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForWrite);
      rec->setFlags(rec->flags() | 4);
      rec->setPathName(path.c_str());
    }
    if (!loadReference(block, std::move(side), name, path, stamp)) return failed();
    // What the drawing nests is read from its files too, not taken as the drawing stored it.
    std::set<KvDbObjectId> done{block};
    refreshNested(block, folderOf(path), done);
  }
  KvDbObjectId reference;
  if (st != RTNONE) {
    reference = makeReference(db, block, p, {}, nullptr);
    if (reference.isNull()) {
      kvutPrintf("\nThe external reference could not be placed.\n");
      return failed();
    }
  }
  kvedEditor()->notify([&](KvEditorReactor* r) { r->endAttach(db); });
  tellAttach(db, kAttached, path);
  if (blockOut) *blockOut = block;
  if (referenceOut) *referenceOut = reference;
  return RTNORM;
}

int xrefAttach(KvDbDatabase* db) {
  std::string file;
  // Chosen in the dialog, the reference is placed at the origin unscaled (the dialog's defaults).
  bool dialog = kvedFileDialogWanted();
  if (dialog) {
    const int st = kvedAskFileDialog(kAttachDialogTitle, "", "dxf;dwg", 0, &file);
    dialog = st != RTNONE;  // nobody can answer the dialog: asked on the command line
    if (dialog && st != RTNORM) return st;
  }
  if (!dialog) {
    int st = getString(true, "\nEnter name of file to attach: ", &file);
    if (st == RTCAN) return RTCAN;
    file = trimmed(file);
    if (st != RTNORM || file.empty()) return RTERROR;
  }
  std::string path = drawingFile(mappedFileName(kvedHostPath(file)));
  if (path.empty()) {
    kvutPrintf("\nCannot find the drawing file \"%s\".\n", file.c_str());
    return RTERROR;
  }
  return attachDrawing(db, path, baseName(path), Placement(), !dialog, nullptr, nullptr);
}

int xrefReload(KvDbDatabase* db) {
  std::string name;
  int st = getString(true, "\nEnter xref name(s) to reload: ", &name);
  if (st == RTCAN) return RTCAN;
  name = trimmed(name);
  KvDbObjectId block = findBlock(db, name);
  bool external = false;
  if (!block.isNull()) {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    external = rec && rec->isFromExternalReference();
  }
  if (!external) {
    kvutPrintf("\nNo external reference \"%s\".\n", name.c_str());
    return RTERROR;
  }
  std::set<KvDbObjectId> done;
  return refreshReference(block, folderOf(openDrawingFile()), done) ? RTNORM : RTERROR;
}

}  // namespace

KvDbDatabase* kvedXrefDrawing(const KvDbObjectId& block, KvedFileStamp* stamp) {
  auto it = attachedDrawings().find(block);
  if (it == attachedDrawings().end()) return nullptr;
  if (stamp) *stamp = it->second.stamp;
  return it->second.db.get();
}

KvDbObjectId kvedXrefDrawingEntity(const KvDbObjectId& block, const KvDbObjectId& entity) {
  auto it = attachedDrawings().find(block);
  if (it == attachedDrawings().end()) return KvDbObjectId();
  auto e = it->second.loadedFrom.find(entity);
  return e == it->second.loadedFrom.end() ? KvDbObjectId() : e->second;
}

void kvedXrefNoteSaved(const KvDbObjectId& block) {
  auto it = attachedDrawings().find(block);
  if (it == attachedDrawings().end()) return;
  it->second.stamp = kvedFileStampOf(it->second.path);
}

bool kvedXrefReload(const KvDbObjectId& block) {
  std::string path, name;
  {
    KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
    if (!rec || !(rec->flags() & 4)) return false;
    path = kvedXrefFile(block);
    name = rec->getName();
  }
  return reloadReference(block, path, name);
}

std::string kvedXrefFile(const KvDbObjectId& block) {
  auto it = attachedDrawings().find(block);
  if (it != attachedDrawings().end()) return it->second.path;
  KvDbObjectPointer<KvDbBlockTableRecord> rec(block, KvDb::kForRead);
  return rec ? rec->pathName() : "";
}

void kvedXrefLoadAll(KvDbDatabase* db, const std::string& drawingPath) {
  std::vector<KvDbObjectId> outer, nested;
  {
    KvDbObjectPointer<KvDbBlockTable> table(db->blockTableId(), KvDb::kForRead);
    if (!table) return;
    for (const KvDbObjectId& id : table->recordIds()) {
      KvDbObjectPointer<KvDbBlockTableRecord> rec(id, KvDb::kForRead);
      if (rec && rec->isFromExternalReference()) (rec->isDependent() ? nested : outer).push_back(id);
    }
  }
  // The drawing's own references first: each finds what it nests beside its own file.
  std::set<KvDbObjectId> done;
  const std::string folder = folderOf(drawingPath);
  for (const KvDbObjectId& id : outer) refreshReference(id, folder, done);
  for (const KvDbObjectId& id : nested) refreshReference(id, folder, done);
}

int kvedXrefAttach(const char* file, const char* blockName, KvDbObjectId* blockId, KvDbObjectId* referenceId,
                   const KvGePoint3d* position, const KvGeVector3d* scale, const double* rotation, int quiet, void*,
                   void*) {
  (void)quiet;  // the attach asks nothing either way
  if (blockId) *blockId = KvDbObjectId();
  if (referenceId) *referenceId = KvDbObjectId();
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db || !file || !*file || !blockId || !referenceId || !position || !scale || !rotation) return 3;
  if (scale->x == 0 || scale->y == 0 || scale->z == 0) return 3;
  try {
    const std::string path = drawingFile(mappedFileName(kvedHostPath(file)));
    if (path.empty()) {
      kvutPrintf("\nCannot find the drawing file \"%s\".\n", file);
      return 1;
    }
    // The file's own name as XREF names the block, unless another is given.
    const std::string name =
        !blockName || !*blockName || std::strcmp(blockName, file) == 0 ? baseName(path) : blockName;
    Placement p;
    position->get(p.point);
    p.scale[0] = scale->x;
    p.scale[1] = scale->y;
    p.scale[2] = scale->z;
    p.rotation = *rotation;
    return attachDrawing(db, path, name, p, false, blockId, referenceId) == RTNORM && !referenceId->isNull() ? 0 : 2;
  } catch (...) {
    return 2;
  }
}

int kvedCmdXattach() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  return db ? xrefAttach(db) : RTERROR;
}

int kvedCmdXref() {
  // A script's call without answers only notes itself in the command log (recall repeats it);
  // typed or piped, the command asks its options.
  KvApDocument* doc = kvDocManagerPtr()->curDocument();
  const bool fromScript = doc && (doc->cmdActive() & KV_CMDACTIVE_LISP);
  if (fromScript && kvedInputPendingCount() == 0 && kvedInputQueuedCount() == 0) return kvedCmdRecording();
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  std::string kw;
  int st = getKword("\nEnter an option [?/Bind/Detach/Path/Unload/Reload/Overlay/Attach] <Attach>: ",
                    "? Bind Detach Path Unload Reload Overlay Attach", &kw);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM && st != RTNONE) return RTERROR;
  if (st == RTNONE || kw == "Attach") return xrefAttach(db);
  if (kw == "Reload") return xrefReload(db);
  kvutPrintf("\nThe option %s is not available.\n", kw.c_str());
  return RTERROR;
}

namespace {

// ---- EXPLODE

// Appends a new entity to the block (a space) that held what was exploded; false when it could
// not be added (the entity is deleted then).
bool appendTo(KvDbObjectId owner, KvDbEntity* e) {
  KvDbObjectPointer<KvDbBlockTableRecord> space(owner, KvDb::kForWrite);
  if (space && space->appendKvDbEntity(e) == Kv::eOk) {
    e->close();
    return true;
  }
  delete e;
  return false;
}

// A text of the same place, look and value as an attribute or an attribute definition (whose
// value is its default), moved by the transform.
KvDbText* textOf(const KvDbText* source, const KvGeMatrix3d& xf) {
  auto* t = new KvDbText;
  t->setPropertiesFrom(source);
  for (int code : {39, 10, 40, 1, 50, 41, 51, 7, 71, 72, 11, 210})
    if (const KvDbField* f = source->field(code)) t->setField(*f);
  if (source->intField(74, 0) != 0) t->setField(KvDbField::ofInt(73, source->intField(74, 0)));
  t->transformBy(xf);
  return t;
}

// A circle or arc under a transform that does not keep circles: the ellipse (or elliptical
// arc) it becomes.
KvDbEllipse* ellipseOf(const KvDbCurve* c, const KvGeMatrix3d& xf) {
  const auto* circle = KvDbCircle::cast(c);
  const auto* arc = KvDbArc::cast(c);
  KvGePoint3d center = circle ? circle->center() : arc->center();
  KvGeVector3d normal = circle ? circle->normal() : arc->normal();
  double r = circle ? circle->radius() : arc->radius();
  KvGeMatrix3d toWorld = KvGeMatrix3d::planeToWorld(normal);
  KvGeVector3d u = xf * (toWorld * KvGeVector3d(r, 0, 0));
  KvGeVector3d v = xf * (toWorld * KvGeVector3d(0, r, 0));
  // P(t) = C + u cos t + v sin t = C + a cos(t - t0) + b sin(t - t0), a and b at a right angle.
  double t0 = 0.5 * std::atan2(2 * u.dotProduct(v), u.dotProduct(u) - v.dotProduct(v));
  KvGeVector3d a = u * std::cos(t0) + v * std::sin(t0);
  KvGeVector3d b = v * std::cos(t0) - u * std::sin(t0);
  if (b.length() > a.length()) {
    KvGeVector3d major = b;
    b = -a;
    a = major;
    t0 += M_PI / 2;
  }
  KvGeVector3d n = a.crossProduct(b);
  if (a.isZeroLength() || n.isZeroLength()) return nullptr;
  auto* e = new KvDbEllipse;
  e->setPropertiesFrom(c);
  double start = arc ? arc->startAngle() - t0 : 0, end = arc ? arc->endAngle() - t0 : 2 * M_PI;
  if (!arc) start = 0;
  e->set(xf * center, n.normal(), a, b.length() / a.length(), start, end);
  return e;
}

// A polyline with arcs under a transform that does not keep circles comes apart: its lines
// moved, its arcs the elliptical arcs they become (its widths go with it). False, with nothing
// made, for any other entity and a polyline of straight segments, which the transform carries.
bool bentPolylinePieces(const KvDbEntity* e, const KvGeMatrix3d& xf, std::vector<std::unique_ptr<KvDbEntity>>& out) {
  KvPolylineModel model;
  if (!kvedReadPolyline(e, model)) return false;
  std::vector<std::unique_ptr<KvDbEntity>> pieces;
  for (KvDbEntity* piece : kvedPolylineSegments(model)) pieces.emplace_back(piece);
  if (std::none_of(pieces.begin(), pieces.end(), [](const auto& p) { return KvDbArc::cast(p.get()) != nullptr; }))
    return false;
  for (std::unique_ptr<KvDbEntity>& piece : pieces) {
    piece->setPropertiesFrom(e);
    if (KvDbArc::cast(piece.get())) {
      if (KvDbEllipse* ellipse = ellipseOf(KvDbCurve::cast(piece.get()), xf)) out.emplace_back(ellipse);
    } else if (piece->transformBy(xf) == Kv::eOk) {
      out.push_back(std::move(piece));
    }
  }
  return true;
}

bool uniformlyScaled(const KvGeMatrix3d& xf) {
  KvGeVector3d x = xf * KvGeVector3d::kXAxis, y = xf * KvGeVector3d::kYAxis, z = xf * KvGeVector3d::kZAxis;
  double s = x.length();
  auto same = [s](double l) { return std::fabs(l - s) <= 1e-9 * std::max(1.0, s); };
  return same(y.length()) && same(z.length()) && std::fabs(x.dotProduct(y)) <= 1e-9 * s * s &&
         std::fabs(y.dotProduct(z)) <= 1e-9 * s * s && std::fabs(x.dotProduct(z)) <= 1e-9 * s * s;
}

// The placement of a block by a transform, also by one of a Z scale of 0 (some programs file
// their library parts so): that shows the block flat, which no entity's own transform takes.
// What lies in a plane of the block's XY (every 2D entity) is put down on it, without
// thickness, and placed by the transform with a Z scale of 1, which is where the flat one puts
// it; the rest (3D lines, faces, ...) takes the flat transform as its kind can.
class BlockPlacement {
 public:
  explicit BlockPlacement(const KvGeMatrix3d& xf) : m_xf(xf), m_place(xf) {
    const KvGeVector3d x = xf * KvGeVector3d::kXAxis, y = xf * KvGeVector3d::kYAxis, z = xf * KvGeVector3d::kZAxis;
    const KvGeVector3d n = x.crossProduct(y);
    m_flat = z.length() == 0 && n.length() > 0;
    // Flat, what lies in the block's XY keeps its shape where X and Y scale alike: the normal
    // takes their length, so that such a placement counts as uniform (bulges stay arcs).
    if (m_flat) m_place.setCoordSystem(xf * KvGePoint3d::kOrigin, x, y, n.normal() * x.length());
    m_uniform = uniformlyScaled(m_place);
  }
  // Whether the placement keeps the circle or arc circular (else it becomes ellipseOf(c, xf)).
  bool keepsCircle(const KvDbCurve* c) const {
    if (!m_uniform) return false;
    if (!m_flat) return true;
    const auto* circle = KvDbCircle::cast(c);
    const KvGeVector3d n = circle ? circle->normal() : KvDbArc::cast(c)->normal();
    return n.isParallelTo(KvGeVector3d::kZAxis);
  }
  // The entity (in the block's coordinates) placed; false, named in refused, when its kind
  // cannot take the transform.
  bool place(KvDbEntity* e, kvdraw::Untransformed& refused) const {
    return refused.transform(e, m_flat && putDown(e) ? m_place : m_xf);
  }
  // Whether lengths keep their ratios, so that bulges stay arcs.
  bool uniform() const { return m_uniform; }

 private:
  // An entity whose extents lie in a plane of the block's XY moved onto it, its thickness gone.
  bool putDown(KvDbEntity* e) const {
    KvDbExtents box;
    if (e->getGeomExtents(box) != Kv::eOk || !box.isValid()) return false;
    const double lo = box.minPoint().z, hi = box.maxPoint().z;
    const double size = std::max({1.0, std::fabs(lo), (box.maxPoint() - box.minPoint()).length()});
    if (hi - lo > 1e-9 * size) return false;
    if (lo != 0 && e->transformBy(KvGeMatrix3d::translation(KvGeVector3d(0, 0, -lo))) != Kv::eOk) return false;
    if (e->field(39)) e->removeField(39);
    return true;
  }
  KvGeMatrix3d m_xf, m_place;
  bool m_flat = false, m_uniform = false;
};

// The entities of a block placed by the transform into the owner: copies through the deep
// clone in the explode context; constant attribute definitions become texts of their value,
// the others are left out.
bool placeBlockEntities(KvDbDatabase* db, KvDbObjectId block, const KvGeMatrix3d& xf, KvDbObjectId owner,
                        kvdraw::Untransformed& refused) {
  KvDbObjectIdArray copies;
  std::vector<KvDbObjectId> constants;
  for (const KvDbObjectId& id : blockEntities(block)) {
    KvDbObjectPointer<KvDbAttributeDefinition> def(id, KvDb::kForRead);
    if (!def) copies.append(id);
    else if (def->isConstant()) constants.push_back(id);
  }
  KvDbIdMapping map;
  if (!copies.empty() && db->deepCloneObjects(copies, owner, map, KvDb::kDcExplode) != Kv::eOk) return false;
  const BlockPlacement placement(xf);
  std::vector<KvDbObjectId> placed;
  // What takes the place of circles, arcs and bent polylines that do not keep their shape.
  std::vector<std::unique_ptr<KvDbEntity>> reshaped;
  bool whole = true;
  for (const KvDbIdPair& pair : map.pairs()) {
    if (!pair.isPrimary() || !pair.isCloned()) continue;
    KvDbEntity* e = nullptr;
    if (kvdbOpenKvDbEntity(e, pair.value(), KvDb::kForWrite) != Kv::eOk || !e) continue;
    placed.push_back(pair.value());
    if ((KvDbCircle::cast(e) || KvDbArc::cast(e)) && !placement.keepsCircle(KvDbCurve::cast(e))) {
      if (KvDbEllipse* ellipse = ellipseOf(KvDbCurve::cast(e), xf)) reshaped.emplace_back(ellipse);
      e->erase();
    } else if (!placement.uniform() && bentPolylinePieces(e, xf, reshaped)) {
      e->erase();
    } else if (!placement.place(e, refused)) {
      whole = false;
    }
    e->close();
  }
  // A block is placed whole or not at all: an entity left at the block's own coordinates
  // would lie where nothing put it.
  if (!whole) {
    for (const KvDbObjectId& id : placed) {
      KvDbObjectPointer<KvDbEntity> copy(id, KvDb::kForWrite);
      if (copy && !copy->isErased()) copy->erase();
    }
    return false;
  }
  for (auto& entity : reshaped) appendTo(owner, entity.release());
  for (const KvDbObjectId& id : constants) {
    KvDbObjectPointer<KvDbAttributeDefinition> def(id, KvDb::kForRead);
    if (!def) continue;
    std::unique_ptr<KvDbText> text(textOf(def.get(), KvGeMatrix3d::kIdentity));
    if (placement.place(text.get(), refused)) appendTo(owner, text.release());
  }
  return true;
}

// One entity exploded; false when it cannot be.
bool explodeOne(KvDbDatabase* db, KvDbObjectId id, Untransformed& refused) {
  KvDbEntity* e = nullptr;
  if (kvdbOpenKvDbEntity(e, id, KvDb::kForRead) != Kv::eOk || !e) return false;
  const KvDbObjectId owner = e->blockId();
  bool done = false;
  if (auto* ref = KvDbBlockReference::cast(e)) {
    // A grid of references (MINSERT) does not come apart.
    KvDbObjectPointer<KvDbBlockTableRecord> shown(ref->blockTableRecord(), KvDb::kForRead);
    if (shown && shown->isFromExternalReference()) {
      // Its entities would come loose from the file they show, naming blocks and layers that
      // belong to the reference.
      kvutPrintf("\n%s is an external reference: it cannot be exploded.\n", shown->getName());
    } else if (ref->columnCount() == 1 && ref->rowCount() == 1) {
      KvDbObjectId block = ref->blockTableRecord();
      KvGeMatrix3d xf = ref->blockTransform();
      std::vector<KvDbText*> texts;
      std::unique_ptr<KvDbObjectIterator> it(ref->attributeIterator());
      for (it->start(); !it->done(); it->step()) {
        KvDbObjectPointer<KvDbAttribute> attr(it->objectId(), KvDb::kForRead);
        if (attr && !attr->isInvisible()) texts.push_back(textOf(attr.get(), KvGeMatrix3d::kIdentity));
      }
      e->close();
      e = nullptr;
      done = placeBlockEntities(db, block, xf, owner, refused);
      for (KvDbText* t : texts) {
        if (done) appendTo(owner, t);
        else delete t;
      }
    }
  } else if (auto* dim = KvDbDimension::cast(e)) {
    KvDbObjectId block = dim->dimBlockId();
    e->close();
    e = nullptr;
    done = !block.isNull() && placeBlockEntities(db, block, KvGeMatrix3d::kIdentity, owner, refused);
  } else {
    KvPolylineModel model;
    if (kvedReadPolyline(e, model)) {
      std::vector<KvDbEntity*> pieces = kvedPolylineSegments(model);
      for (KvDbEntity* piece : pieces) piece->setPropertiesFrom(e);
      e->close();
      e = nullptr;
      for (KvDbEntity* piece : pieces) appendTo(owner, piece);
      done = true;
    }
  }
  if (e) e->close();
  if (done) {
    KvDbObjectPointer<KvDbEntity> gone(id, KvDb::kForWrite);
    if (gone) gone->erase();
  }
  return done;
}

}  // namespace

int kvedCmdExplode() {
  KvDbDatabase* db = kvdbWorkingDatabase();
  if (!db) return RTERROR;
  kds_name ss = {0, 0};
  int st = selection(ss);
  if (st == RTCAN) return RTCAN;
  if (st != RTNORM) return RTNORM;
  std::vector<KvDbObjectId> ids = selectedIds(ss);
  kvedSSFree(ss);
  int refused = 0;
  Untransformed untransformed;
  for (const KvDbObjectId& id : ids)
    if (!explodeOne(db, id, untransformed)) ++refused;
  untransformed.report("the reference is kept whole");
  if (refused == 1) kvutPrintf("\n1 was not able to be exploded.\n");
  else if (refused > 1) kvutPrintf("\n%d were not able to be exploded.\n", refused);
  return RTNORM;
}
