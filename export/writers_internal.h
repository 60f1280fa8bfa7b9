// The geom elements of the MJCF and URDF writers, offered to their tests.
#pragma once

#include <filesystem>
#include <string_view>

#include "export/model.h"
#include "export/xml_writer.h"

namespace palvex {

// One MJCF geom element of class "visual" or "collision".
void write_mjcf_geom(XmlWriter& w, std::string_view cls, const ResolvedGeom& geom);

// One URDF "visual" or "collision" element with its origin and geometry.
void write_urdf_geom(XmlWriter& w, std::string_view element, const ResolvedGeom& geom,
                     const MeshPathMode& mode, const std::filesystem::path& out_dir);

}  // namespace palvex
