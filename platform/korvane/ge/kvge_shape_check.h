// A walk over the kernel's binary shape data (OpenCASCADE's BinTools format, versions 1-4) before
// the kernel reads it. The kernel's reader trusts its input: a count sizes an array before a byte
// of the array is read (a few bytes can ask for gigabytes), its indexes into the tables of
// locations, curves, surfaces, polygons, triangulations and shapes go unchecked, and nested
// curves, surfaces and locations recurse as deep as the data says. The walk follows the reader
// section by section and refuses data in which a count asks for more bytes than follow it, an
// index names an entry not read before it, a kind is unknown or nesting goes deeper than any
// shape needs. What passes still goes to the kernel, which checks the values themselves.
//
// Shared by the sources of this floor that read the kernel's shapes from outside input; no
// OpenCASCADE type appears here.
#pragma once

#include <cstddef>
#include <string>

namespace kvgeocc {

// True when the kernel may read the data; else false, with why saying what failed (when given).
bool shapeDataSound(const unsigned char* data, size_t size, std::string* why = nullptr);

}  // namespace kvgeocc
