// A walk over the kernel's binary shape data (OpenCASCADE's BinTools format, versions 1-4) before
// the kernel reads it. The kernel's reader trusts its input: a count sizes an array before a byte
// of the array is read (a few bytes can ask for gigabytes), its indexes into the tables of
// locations, curves, surfaces, polygons, triangulations and shapes go unchecked, and nested
// curves, surfaces and locations recurse as deep as the data says. The walk follows the reader
// section by section and refuses data in which a count asks for more bytes than follow it, an
// index names an entry not read before it, a kind is unknown, nesting goes deeper than any
// shape needs, a value, or a location as the reader makes it of its values, is not finite, or a
// location scales or mirrors (the kernel places shapes by motions only). What passes still goes
// to the kernel, which checks the values themselves.
//
// Once read, the shape's geometry is checked before the kernel's own checks run: those build
// trimmed curves from each edge's parameter range and, when the range does not lie on the curve,
// fail half-way through and leave memory behind; and they pass curves and surfaces whose axes the
// reader made of degenerate values, which the kernel then writes as data it cannot read back.
//
// Shared by the sources of this floor that read the kernel's shapes from outside input;
// OpenCASCADE's types are only declared here.
#pragma once

#include <cstddef>
#include <string>

class TopoDS_Shape;

namespace kvgeocc {

// True when the kernel may read the data; else false, with why saying what failed (when given).
bool shapeDataSound(const unsigned char* data, size_t size, std::string* why = nullptr);

// True when every edge's parameter range, on its curve in space and on each of its curves on
// surfaces, is finite, not empty and within each curve of the chain it is trimmed or offset from
// (on one that repeats, no longer than its period), when the kernel can lay every edge on each of
// its faces, and when those curves, the edges so laid and the faces' surfaces give finite points
// and derivatives (a line's of length one).
bool geometrySound(const TopoDS_Shape& shape, std::string* why = nullptr);

}  // namespace kvgeocc
