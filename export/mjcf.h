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

// Products of inertia at most this fraction of a tensor's largest entry count as none: MuJoCo's
// rotations do not start on them, and it takes the diagonal as it is. MuJoCo diagonalises any
// other full tensor itself, with rotations that stop at a tolerance of their own: MuJoCo 3.5.1
// simulates a turned tensor up to 3e-7 off, and both it and 2.2.2 stop at about 1e-12 kg·m², so
// that a part of about a millimetre is simulated by its diagonal, up to a third off.
inline constexpr double MJCF_NEGLIGIBLE_PRODUCTS = 1e-15;

// The whole document, byte for byte the same for the same model. The compiler reads no mass
// from the geoms, so a body without inertial stays massless as exported.
std::string write_mjcf(const ResolvedModel& model);
// The same document handed to `write` in pieces as it is made; false as soon as `write` is.
bool write_mjcf_pieces(const ResolvedModel& model, const XmlPieceSink& write);

}  // namespace palvex
