// Slide files and slide libraries: any bytes must read into draws or be refused, never crash,
// read outside the data or hang. A library's slides are read from each directory offset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "korvm/input/dialogs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static short remap[256] = {};
  korv_slides::SlideView view;
  view.x1 = 79;
  view.y1 = 63;
  view.remap = remap;
  view.colour = korv_slides::SlideView::Colour::remapped;
  std::vector<korv_slides::SlideDraw> draws;
  korv_slides::readSlide(data, size, view, draws);
  std::vector<korv_slides::LibraryEntry> directory;
  if (korv_slides::readLibraryDirectory(data, size, directory)) {
    view.fit = true;
    for (const korv_slides::LibraryEntry& e : directory) {
      if (e.offset >= size) __builtin_trap();
      draws.clear();
      korv_slides::readSlide(data + e.offset, size - e.offset, view, draws);
    }
  }
  return 0;
}
