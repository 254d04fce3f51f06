// Part descriptions whose cost is in the solid kernel, through the bridge module's solids export
// (rscGenerateSolids), one body each:
//   - a long loop, extruded: a regular polygon of n sides, a chain of n half circles closed by
//     three segments, and a side of n collinear pieces whose ends overlap by 0.5e-6 (within the
//     format's tolerance of 1e-6) closed by three segments; at n = 3,000 and 30,000 (--pieces N
//     for the smaller; the larger is ten times it);
//   - 20 one-groove threads at one place on a shaft (and 9, the most the bound lets through);
//   - 300 cylinders joined to one body (and 128, the most).
// Beside each loop, its reference: the kernel's prism of the same loop made directly (edges that
// share their vertices put into one wire, its plane face swept), without the checks and merges
// of a description.
// Printed: processor time of a request, ours and the reference's run in turn (ours, reference,
// ours, ...) until the two have taken --at-least seconds together (1 by default), at least once:
// a request of the larger loops takes seconds, and ours of overlapping pieces (merged before the
// kernel sees them) a fortieth of the reference's. The other requests are repeated alone until
// they have taken --at-least seconds, at least once.
// Aims, each printed with "met" or "not met", then the verdict of all:
//   - a loop of 3,000 pieces within a second;
//   - each loop within 2 times the reference (the description's checks and merges are small
//     beside the kernel's work);
//   - ten times the pieces within 2 times the reference's growth in time (linear: the larger
//     shapes outgrow the caches, the reference's alike; a search that walked the loop again for
//     each piece grew ten times more);
//   - the threads and the features within 2 s, built or refused, and so the most the bounds let
//     through (what the bounds are for).
// With --instructions, beside each loop the instructions of one request, counted by callgrind in
// a run of this program that makes that request once (--only CASE N), and the aim: ten times the
// pieces within 12 times the instructions. Callgrind runs the larger loops for minutes, so only
// when asked.
//
//   part_solids_bench [--pieces N] [--at-least S] [--instructions] [--only CASE N]
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepGProp.hxx>
#include <LocOpe_Prism.hxx>
#include <TopoDS_Builder.hxx>
#include <GC_MakeArcOfCircle.hxx>
#include <GProp_GProps.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>
#include <TopoDS_Wire.hxx>
#include <gp_Pnt.hxx>
#include <gp_Vec.hxx>

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_process.h"
#include "bench_timing.h"
#include "korvane/db/kvdb.h"
#include "korvm/mv/mv_korv/mv_korv_services.h"
#include "mavren/mv_standard_mgr.h"
#include "mavren/mv_system.h"
#include "win/kvwin_system.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A loop's pieces: a segment from a to b, or a half circle from a to b (centre between them,
// bulging to +y).
struct Piece {
  gp_Pnt a, b;
  bool arc = false;
};

enum Shape { kPolygon, kArcs, kOverlaps };
const char* const kShapeNames[] = {"polygon", "arcs", "overlaps"};

std::vector<Piece> pieces(Shape shape, int n) {
  std::vector<Piece> out;
  if (shape == kPolygon) {
    const auto at = [n](int i) { return gp_Pnt(100 * std::cos(2 * kPi * i / n), 100 * std::sin(2 * kPi * i / n), 0); };
    for (int i = 0; i < n; ++i) out.push_back({at(i), at((i + 1) % n)});
    return out;
  }
  for (int i = 0; i < n; ++i) {
    if (shape == kArcs) out.push_back({gp_Pnt(2 * i, 0, 0), gp_Pnt(2 * i + 2, 0, 0), true});
    else out.push_back({gp_Pnt(i, 0, 0), gp_Pnt(i + 1 + (i + 1 < n ? 5e-7 : 0), 0, 0)});
  }
  const double x = shape == kArcs ? 2.0 * n : n;
  out.push_back({gp_Pnt(x, 0, 0), gp_Pnt(x, -3, 0)});
  out.push_back({gp_Pnt(x, -3, 0), gp_Pnt(0, -3, 0)});
  out.push_back({gp_Pnt(0, -3, 0), gp_Pnt(0, 0, 0)});
  return out;
}

std::string number(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
std::string point(const gp_Pnt& p) { return "<Point x=\"" + number(p.X()) + "\" y=\"" + number(p.Y()) + "\"/>"; }

// The description of a body whose loop is the pieces, extruded 5 along z.
std::string loopDescription(const std::vector<Piece>& loop) {
  std::string doc = "<Part3d><Body id=\"b\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point "
                    "x=\"0\" y=\"0\" z=\"0\"/><Vector x=\"0\" y=\"0\" z=\"1\"/></Plane><Loop>";
  for (const Piece& p : loop) {
    if (!p.arc) {
      doc += "<Segment>" + point(p.a) + point(p.b) + "</Segment>";
      continue;
    }
    const gp_Pnt c((p.a.X() + p.b.X()) / 2, (p.a.Y() + p.b.Y()) / 2, 0);
    doc += "<Arc r=\"" + number(p.a.Distance(p.b) / 2) + "\" a0=\"0\" a1=\"" + number(kPi) + "\">" + point(c) + "</Arc>";
  }
  return doc + "</Loop></Region><Height><Length l=\"5\"/></Height></Extrude></Body></Part3d>";
}

// The reference: the kernel's prism of the loop made directly; its volume.
double referencePrism(const std::vector<Piece>& loop) {
  TopoDS_Builder b;
  TopoDS_Wire wire;
  b.MakeWire(wire);
  const TopoDS_Vertex first = BRepBuilderAPI_MakeVertex(loop.front().a);
  TopoDS_Vertex from = first;
  for (size_t i = 0; i < loop.size(); ++i) {
    const Piece& p = loop[i];
    const TopoDS_Vertex to = i + 1 == loop.size() ? first : TopoDS_Vertex(BRepBuilderAPI_MakeVertex(p.b));
    if (p.arc) {
      const gp_Pnt c((p.a.X() + p.b.X()) / 2, p.a.Distance(p.b) / 2, 0);
      b.Add(wire, BRepBuilderAPI_MakeEdge(GC_MakeArcOfCircle(p.a, c, p.b).Value(), from, to).Edge());
    } else {
      b.Add(wire, BRepBuilderAPI_MakeEdge(from, to).Edge());
    }
    from = to;
  }
  wire.Closed(Standard_True);
  const TopoDS_Face face = BRepBuilderAPI_MakeFace(wire, Standard_True).Face();
  GProp_GProps props;
  LocOpe_Prism prism(face, gp_Vec(0, 0, 5));
  BRepGProp::VolumeProperties(prism.Shape(), props);
  return std::fabs(props.Mass());
}

// A shaft with count one-groove threads at its start.
std::string threads(int count) {
  std::string doc = "<Part3d><Body id=\"shaft\" assembleOp=\"join\"><Extrude booleanOp=\"join\"><Region><Plane><Point "
                    "x=\"-1\" y=\"0\" z=\"0\"/><Vector x=\"1\" y=\"0\" z=\"0\"/></Plane><Loop><Circle r=\"5\"><Point "
                    "x=\"-1\" y=\"0\" z=\"0\"/></Circle></Loop></Region><Height><Length l=\"20\"/></Height></Extrude>";
  for (int i = 0; i < count; ++i)
    doc += "<Thread type=\"angular\" isOuter=\"1\" pitch=\"1\"><Length l=\"1\"/><Angle a=\"0.5235987755982988\"/>"
           "<Radius r=\"5\"/><OriginPoint><Point x=\"0\" y=\"0\" z=\"0\"/></OriginPoint><Normal><Vector x=\"1\" "
           "y=\"0\" z=\"0\"/></Normal></Thread>";
  return doc + "</Body></Part3d>";
}

// A body of count cylinders of radius 1 and height 3 along x, each starting 2 after the one before.
std::string cylinders(int count) {
  std::string doc = "<Part3d><Body id=\"b\" assembleOp=\"join\">";
  for (int i = 0; i < count; ++i)
    doc += "<Extrude booleanOp=\"join\"><Region><Plane><Point x=\"" + std::to_string(2 * i) +
           "\" y=\"0\" z=\"0\"/><Vector x=\"1\" y=\"0\" z=\"0\"/></Plane><Loop><Circle r=\"1\"><Point x=\"" +
           std::to_string(2 * i) + "\" y=\"0\" z=\"0\"/></Circle></Loop></Region><Height><Length l=\"3\"/></Height>"
           "</Extrude>";
  return doc + "</Body></Part3d>";
}

// The request's answer (0 or 1), the first solid's volume to *volume (0 for none) and the
// message shown to *said; the solids made are deleted. A refusal's message box is answered
// quietly. Kept apart (not inlined) so that callgrind can collect it alone.
__attribute__((noinline)) int generate(const XmlNodePtr& doc, double* volume = nullptr, std::string* said = nullptr) {
  KvArray<RscPart> parts;
  kvwinQueueMessageBoxAnswer(IDOK);
  const int rc = rscGenerateSolids(doc, parts);
  if (volume) {
    *volume = 0;
    if (!parts.isEmpty() && parts[0].solids.length() > 0) parts[0].solids[0]->getVolume(*volume);
  }
  if (said && !kvwinMessageBoxes().empty()) *said = kvwinMessageBoxes().front();
  for (RscPart& p : parts)
    for (KvDb3dSolid* s : p.solids) delete s;
  kvwinResetDialogs();
  return rc;
}

// The one request of a case, made once (for callgrind).
std::string caseText(const std::string& name, int n) {
  for (int s = kPolygon; s <= kOverlaps; ++s)
    if (name == kShapeNames[s]) return loopDescription(pieces(static_cast<Shape>(s), n));
  if (name == "threads") return threads(n);
  if (name == "features") return cylinders(n);
  std::fprintf(stderr, "part_solids_bench: no case '%s'\n", name.c_str());
  std::exit(2);
}

double instructions(const std::string& name, int n) {
  return callgrindInstructions({self(), "--only", name, std::to_string(n)}, {"--toggle-collect=*generate*"});
}

// ", instructions N M" when they were counted, else nothing.
std::string millions(double v) {
  if (std::isnan(v)) return "";
  char b[48];
  std::snprintf(b, sizeof b, ", instructions %.0f M", v / 1e6);
  return b;
}

struct Options {
  int pieces = 3000;
  double atLeast = 1;
  bool callgrind = false;
};

// Processor time per run of ours and of the reference, run in turn until the two together have
// taken `atLeast` seconds, at least once; `first` is the processor time of a pair already run.
template <class Ours, class Ref>
CpuPair pairedUntil(CpuPair first, Ours ours, Ref ref, double atLeast) {
  double a = first.ours, b = first.ref;
  int runs = 1;
  while (a + b < atLeast) {
    runPairOnce(ours, ref, a, b);
    ++runs;
  }
  return {a / runs, b / runs, runs};
}

// Processor time per run of run(), repeated until it has taken `atLeast` seconds, at least once;
// `first` is the processor time of a run already made.
template <class Run>
double aloneUntil(double first, Run run, double atLeast) {
  double spent = first;
  int runs = 1;
  while (spent < atLeast) {
    const double t0 = processSeconds();
    run();
    spent += processSeconds() - t0;
    ++runs;
  }
  return spent / runs;
}

// One loop shape at n and 10n pieces; whether its aims are met.
bool loopCase(Shape shape, const Options& o) {
  std::printf("%s:\n", kShapeNames[shape]);
  CpuPair at[2];
  double counted[2] = {NAN, NAN};
  bool met = true;
  for (int k = 0; k < 2; ++k) {
    const int n = k ? 10 * o.pieces : o.pieces;
    const std::vector<Piece> loop = pieces(shape, n);
    const XmlNodePtr doc = XmlNode::loadString(loopDescription(loop));
    double volume = 0, reference = 0;
    std::string said;
    // The checked pair is the first timed one.
    CpuPair first;
    double t0 = processSeconds();
    const int rc = generate(doc, &volume, &said);
    first.ours = processSeconds() - t0;
    t0 = processSeconds();
    reference = referencePrism(loop);
    first.ref = processSeconds() - t0;
    if (rc != 0 || std::fabs(volume - reference) > 1e-6 * reference) {
      std::printf("  %6d pieces: answered %d, volume %.6f beside the reference's %.6f%s%s: not met\n", n, rc, volume,
                  reference, said.empty() ? "" : ", said: ", said.c_str());
      return false;
    }
    at[k] = pairedUntil(first, [&] { generate(doc); }, [&] { referencePrism(loop); }, o.atLeast);
    const bool within = at[k].ratio() <= 2;
    met &= within;
    if (o.callgrind) counted[k] = instructions(kShapeNames[shape], n);
    std::printf("  %6d pieces: %8.3f s%s; reference %8.3f s; ratio %.2f (aim 2: %s); "
                "runs in turn: %d each\n",
                n, at[k].ours, millions(counted[k]).c_str(), at[k].ref, at[k].ratio(), verdict(within), at[k].runs);
  }
  const bool fast = at[0].ours <= 1;
  const double growth = at[1].ours / at[0].ours, referenceGrowth = at[1].ref / at[0].ref;
  const bool linear = growth <= 2 * referenceGrowth;
  std::printf("  %d pieces within 1 s: %s; 10 times the pieces: %.1f times the time, the reference's %.1f times "
              "(aim: within 2 times the reference's growth: %s)\n",
              o.pieces, verdict(fast), growth, referenceGrowth, verdict(linear));
  met &= fast && linear;
  if (o.callgrind) {
    const bool counts = counted[1] / counted[0] <= 12;
    std::printf("  10 times the pieces: %.1f times the instructions (aim: within 12 times: %s)\n",
                counted[1] / counted[0], verdict(counts));
    met &= counts;
  }
  return met;
}

// A request that must answer within 2 s, built or refused; whether it did, and whether the
// largest request of its kind that the bounds let through (most) did too.
bool boundedCase(const char* what, const std::string& name, int n, int most, const Options& o) {
  const auto timedOnce = [](const XmlNodePtr& doc, int* rc, std::string* said) {
    const double t0 = processSeconds();
    *rc = generate(doc, nullptr, said);
    return processSeconds() - t0;
  };
  const XmlNodePtr doc = XmlNode::loadString(caseText(name, n));
  std::string said;
  int rc = 0;
  const double first = timedOnce(doc, &rc, &said);
  const double t = aloneUntil(first, [&] { generate(doc); }, o.atLeast);
  const bool met = t <= 2;
  std::printf("%s: %s in %.3f s%s (aim: within 2 s, built or refused: %s)\n", what,
              rc == 0 ? "built" : "refused", t, millions(o.callgrind ? instructions(name, n) : NAN).c_str(),
              verdict(met));
  if (rc != 0) std::printf("  said: %s\n", said.c_str());
  const XmlNodePtr largest = XmlNode::loadString(caseText(name, most));
  int built = 0;
  const double firstMost = timedOnce(largest, &built, nullptr);
  const double tMost = aloneUntil(firstMost, [&] { generate(largest); }, o.atLeast);
  const bool mostMet = tMost <= 2;
  std::printf("  %d, the most a body may have: %s in %.3f s (aim: within 2 s: %s)\n", most,
              built == 0 ? "built" : "refused", tMost, verdict(mostMet));
  return met && mostMet;
}

}  // namespace

int main(int argc, char** argv) {
  // Freed memory stays with the process for the next run.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  Options o;
  std::string only;
  int onlyN = 0;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--pieces") && i + 1 < argc) o.pieces = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--at-least") && i + 1 < argc) o.atLeast = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--instructions")) o.callgrind = true;
    else if (!std::strcmp(argv[i], "--only") && i + 2 < argc) only = argv[++i], onlyN = std::atoi(argv[++i]);
    else o.pieces = 0;
  }
  if (o.pieces < 1) {
    std::fprintf(stderr, "usage: part_solids_bench [--pieces N] [--at-least S] [--instructions] [--only CASE N]\n");
    return 2;
  }
  KvDbDatabase db;
  kvdbSetWorkingDatabase(&db);
  MvStandardMgr& mgr = MvSystem::standardMgr();
  mgr.setThreadType(1, mgr.currentSetting(), MvStandardMgr::kThreadDetailed);
  if (!only.empty()) {
    generate(XmlNode::loadString(caseText(only, onlyN)));
    kvdbSetWorkingDatabase(nullptr);
    return 0;
  }
  std::printf("part_solids: descriptions whose cost is in the solid kernel, processor time of one request\n");
  bool met = true;
  for (int s = kPolygon; s <= kOverlaps; ++s) met &= loopCase(static_cast<Shape>(s), o);
  // A shaft and nine threads at one place: the bound's ten solids there.
  met &= boundedCase("20 one-groove threads at one place", "threads", 20, 9, o);
  met &= boundedCase("300 cylinders joined to one body", "features", 300, 128, o);
  std::printf("part_solids: %s\n", verdict(met));
  kvdbSetWorkingDatabase(nullptr);
  return 0;
}
