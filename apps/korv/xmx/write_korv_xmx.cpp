// Writes the host's compiled message file "korv.xmx" with the messages the modules read of it:
// the title of the save dialog (module 673, message 62) and of the reference file dialog
// (module 721, message 1). Run at build time: write_korv_xmx OUTPUT.
#include <cstdio>
#include <fstream>

#include "apps/korv/xmx/xmf_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_korv_xmx OUTPUT\n");
    return 2;
  }
  xmfwrite::Layout layout;
  layout.title = "korv messages";
  layout.modules.resize(722);
  layout.modules[673].resize(62);
  layout.modules[673][61] = {7, "Save Drawing As", {}};
  layout.modules[721] = {{7, "Select Reference File", {}}};
  const xmfwrite::Written written = xmfwrite::write(layout);
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(written.bytes.data()), static_cast<std::streamsize>(written.bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_korv_xmx: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
