// The URDF writer: a ResolvedModel as one URDF document, all links first, then all joints, in
// body order. Poses are xyz plus roll-pitch-yaw; a capsule is written as a cylinder and a
// joint's armature only mentioned, each with a comment. The mesh path mode of the options
// decides how mesh files are named.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "export/model.h"
#include "export/xml_writer.h"

namespace palvex {

// The whole document; out_dir (the export's output directory) is read only for absolute mesh
// paths, which also consult the working directory when out_dir is relative.
std::string write_urdf(const ResolvedModel& model, const ExportOptions& options,
                       const std::filesystem::path& out_dir);
// The same document handed to `write` in pieces as it is made; false as soon as `write` is.
bool write_urdf_pieces(const ResolvedModel& model, const ExportOptions& options,
                       const std::filesystem::path& out_dir, const XmlPieceSink& write);

// xyz and rpy of a pose, always both; rpy are the ZYX angles (rotation = Rz·Ry·Rx), radians,
// roll 0 at pitch ±90°.
XmlAttrs urdf_origin_attrs(const Pose& pose);

// The mesh file name: "meshes/{}.stl", "package://{}/meshes/{}.stl", or the absolute,
// lexically normalised out_dir/meshes/{}.stl.
std::string urdf_mesh_filename(std::string_view name, const MeshPathMode& mode,
                               const std::filesystem::path& out_dir);

}  // namespace palvex
