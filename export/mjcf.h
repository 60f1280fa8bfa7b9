// The MJCF writer: a ResolvedModel as one MuJoCo model document. Bodies nest as the kinematic
// tree, each placed by its parent joint's origin; movable joints become hinge or slide joints;
// visual geometry never collides, collision geometry has its own group and colour. Meshes are
// referred to as "{}.stl" under the "meshes" directory the export driver fills.
#pragma once

#include <string>
#include <string_view>

#include "export/model.h"
#include "export/xml_writer.h"

namespace palvex {

// How close to the triangle inequality's boundary an inertial's principal moments may come
// (I1 + I2 − I3 below this fraction of I3, the largest) before the writer gives them in their
// principal frame. MuJoCo diagonalises a full tensor with its own rotations and refuses moments
// that then break the inequality by any amount. What it takes for moments are the diagonal of
// the tensor turned into its frame, and a tensor with this margin keeps the inequality in every
// frame, far above the few rounding steps of the largest entry that the turning costs; a
// slender rod of 0.1 × 0.1 × 1000 mm has a margin of 2e-8, a plate none.
inline constexpr double MJCF_PRINCIPAL_FORM_MARGIN = 1e-9;

// The whole document, byte for byte the same for the same model. The compiler reads no mass
// from the geoms, so a body without inertial stays massless as exported.
std::string write_mjcf(const ResolvedModel& model);
// The same document handed to `write` in pieces as it is made; false as soon as `write` is.
bool write_mjcf_pieces(const ResolvedModel& model, const XmlPieceSink& write);

}  // namespace palvex
