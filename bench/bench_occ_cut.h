// The region benchmarks' reference: OpenCASCADE cutting a face by all its islands at once.
#pragma once

#include <BRepAlgoAPI_Cut.hxx>
#include <BRepGProp.hxx>
#include <GProp_GProps.hxx>
#include <TopTools_ListOfShape.hxx>
#include <TopoDS_Shape.hxx>

#include <cmath>
#include <cstdlib>

// The area of the outer face cut once by every tool face; a kernel failure ends the program, so
// that a failed reference is never quoted.
inline double cutArea(const TopoDS_Shape& outer, const TopTools_ListOfShape& tools) {
  TopTools_ListOfShape arguments;
  arguments.Append(outer);
  BRepAlgoAPI_Cut cut;
  cut.SetArguments(arguments);
  cut.SetTools(tools);
  cut.Build();
  if (cut.HasErrors()) std::abort();
  GProp_GProps props;
  BRepGProp::SurfaceProperties(cut.Shape(), props);
  return std::fabs(props.Mass());
}
