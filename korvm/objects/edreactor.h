// The object model's editor reactor (one instance, made on first use): it prepares drawings for
// saving and writing out, and keeps its state in a flag word. Its notifications come with the
// object system's start and stop; here it is the singleton and its flags.
#pragma once

#include <cstdint>

class MvlObjEdReactor {
 public:
  // State flags.
  enum : int32_t {
    kCacheSwitched = 0x1,  // the object cache was switched for a save
    kSaveAs = 0x2,         // a save-as of the product is running
    kWblock = 0x4,         // a write-out is running
    kSavePrepared = 0x8,   // the save preparation has run
  };
  // The instance; with create, made when there is none (null only when memory runs out).
  static MvlObjEdReactor* instance(bool create = true);
  // Drops the instance (the object system's stop).
  static void destroy();

  int32_t flags() const { return m_flags; }
  void setFlags(int32_t flags) { m_flags |= flags; }
  void clearFlags(int32_t flags) { m_flags &= ~flags; }

 private:
  MvlObjEdReactor() = default;
  int32_t m_reserved = 0;
  int32_t m_flags = 0;
};

extern "C" {
// Makes sure the object model's editor reactor exists and marks it for a save-as of the
// product (flag 0x2); nothing happens when it cannot be had.
void mvl_obj_edreactor_mark_saveas(void);
}
