"""Where a reference shows its block, for the checks that read drawings with ezdxf: ezdxf's own
matrix of a reference refuses a Z scale of 0 (some programs' library parts have one).
"""
import math

from ezdxf.math import OCS, Matrix44, Vec3


def reference_matrix(doc, r):
    """Block coordinates to the world as the reference's groups say, a Z scale of 0 as it stands."""
    ocs = OCS(r.dxf.extrusion)
    base = Vec3(doc.blocks.get(r.dxf.name).block.dxf.base_point)
    return Matrix44.chain(Matrix44.translate(*-base), Matrix44.scale(r.dxf.xscale, r.dxf.yscale, r.dxf.zscale),
                          Matrix44.z_rotate(math.radians(r.dxf.rotation)), Matrix44.translate(*r.dxf.insert),
                          Matrix44.ucs(ocs.ux, ocs.uy, ocs.uz))
