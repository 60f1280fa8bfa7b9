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

// The whole document, byte for byte the same for the same model. The compiler reads no mass
// from the geoms, so a body without inertial stays massless as exported.
std::string write_mjcf(const ResolvedModel& model);
// The same document handed to `write` in pieces as it is made; false as soon as `write` is.
bool write_mjcf_pieces(const ResolvedModel& model, const XmlPieceSink& write);

}  // namespace palvex
