// Revision lists in the drawing: the walk over a list's rows (KvNvRevListIteratorImp) and over
// the places of the current space that hold a list (KvNvRevSpaceIteratorImp), and the frame
// lookups the lists share. The list's own operations are members of KvNvRevListImp
// (revision_model.h), defined in revision_lists.cpp.
//
// A list belongs to a title block when both corners of its row references' extents (in the
// user system) lie in the title's drawing frame; the rows of no frame, or straddling two, form
// the list outside the frames. The title-block module answers the frame at a point
// (knvutil_pmscgetex, type "TIT") and the frame of a title (its title data's "HRA" handle); the
// space iterator walks the titles through the module's title service.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korvane/db/resbuf.h"
#include "korvm/texts/revision_model.h"

class KvNvTitleIterator;

// The frame at a point (user system) into frame, a null name when there is none.
void kvnv_rev_frame_at(const double point[3], kds_name frame);
// The drawing frame of a title block (the object of owner "MVL" type "TIT"). False when the
// title data names none that exists.
bool kvnv_rev_title_frame(KvDbObjectId title, kds_name frame);
// The referenced drawings whose references in the space are placed in the frame (user system; a
// null frame: outside every frame), with their files' dates (calendar dates), in the block
// table's order; those whose file cannot be read are left out.
KvNvRevGroups kvnv_rev_reference_dates(KvDbObjectId spaceId, const kds_name frame);
// The space a list lies in: model space, or paper space when TILEMODE is 0 and CVPORT 1.
KvDbObjectId kvnv_rev_current_space();

// The row objects of a list, one at a time, in handle order; or its rows held in memory.
class KvNvRevListIteratorImp {
 public:
  // Mode 0: the drawing when the list has an object, else memory; 1 the drawing; 2 memory. A
  // drawing iterator loads at once.
  KvNvRevListIteratorImp(const KvNvRevListImp& list, int mode);

  // The pair after the current one; on the last the current stays and the answer is true.
  bool next();
  bool first();
  // The current row read from the drawing (or copied from memory). 1, 0.
  int getItem(KvNvRevItemImp& row);
  // Sets the loaded flag; the previous one.
  bool setLoaded(bool loaded);
  // Collects the row objects anew. 1, 0 when collecting fails.
  int reload();

  bool drawing() const { return m_drawing; }
  const std::vector<KvNvHandleObjectId>& pairs() const { return m_pairs; }
  const std::vector<KvDbObjectId>& headers() const { return m_headers; }

 private:
  bool load() { return m_loaded || reload() == 1; }

  const KvNvRevListImp& m_list;
  bool m_drawing;
  bool m_loaded = false;
  std::vector<KvNvHandleObjectId> m_pairs;
  std::vector<KvDbObjectId> m_headers;
  uint64_t m_current = 0;  // handle of the current pair (drawing)
  size_t m_memory = 0;     // index of the current row (memory)
};

// The places of the current space that hold a list: the place outside every frame first, then
// each title block in the title service's order.
class KvNvRevSpaceIteratorImp {
 public:
  KvNvRevSpaceIteratorImp();
  ~KvNvRevSpaceIteratorImp();
  KvNvRevSpaceIteratorImp(const KvNvRevSpaceIteratorImp&) = delete;
  KvNvRevSpaceIteratorImp& operator=(const KvNvRevSpaceIteratorImp&) = delete;

  bool next();
  bool start();
  // The list of the current place, loaded; 0 (out null) when it has no object.
  int getList(std::unique_ptr<KvNvRevListImp>& out);
  // 0 when done; a null id outside the frames, else the title; 1.
  int getTitleId(KvDbObjectId& id) const;
  long count() const;
  int setMode(int mode);
  bool done() const { return m_done; }
  // start, then n times next. 0 when done on the way, 1 otherwise.
  int skip(int n);

 private:
  struct Box {
    double min[3], max[3];
  };
  void collectExtents();
  bool framelessHasList() const;
  bool titleHasList(KvDbObjectId title) const;
  // From the title iterator's current title on, the first with a list; done when none.
  void stopOnTitle();

  KvNvTitleIterator* m_titles = nullptr;
  std::vector<Box> m_extents;
  int m_mode = 0;
  bool m_done = false;
  bool m_frameless = true;
};
