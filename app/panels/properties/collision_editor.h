// The Collision section's logic: the policy combo's entries and what choosing one gives, the
// points of the link's cached meshes and the primitive fits to them, and the edits of one
// primitive's dimensions that are accepted.
#pragma once

#include "app/editor/app.h"
#include "core/command.h"
#include "mesh/tri_mesh.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace palvex {

// In Primitive variant order.
enum class PrimitiveKind { Box = 0, Cylinder = 1, Sphere = 2, Capsule = 3 };

// "Box", "Cylinder", "Sphere", "Capsule".
const std::array<const char*, 4>& primitive_kind_names();
PrimitiveKind primitive_kind(const Primitive& primitive);

// The six policy names in CollisionPolicy order.
const std::array<const char*, 6>& collision_policy_names();
// "None", "Same as visual", "Convex hull", "Primitives", and the current policy's name as a fifth
// entry when it is one of the two that only a loaded file gives.
std::vector<const char*> collision_policy_combo_items(const CollisionPolicy& current);
// The policy that choosing the combo entry `entry` (of collision_policy_combo_items) gives: the
// first three as they are, Primitives with one Box fitted to the points, the imported ones
// unchanged. `points` is asked only for Primitives.
CollisionPolicy chosen_collision_policy(size_t entry, const CollisionPolicy& current,
                                        const std::function<std::vector<P3>()>& points);

// Every vertex of the transformed mesh of each visual geom whose mesh is in the cache, placed
// by the geom's pose in the link frame, geoms in list order.
std::vector<P3> link_mesh_points(const MeshCache& cache, const Link& link);
// The shortest rotation taking +z onto `axis` (a unit vector).
Quat z_onto_axis_rotation(const P3& axis);
// A primitive of that kind enclosing the points; a fixed default without points.
Primitive fit_primitive(PrimitiveKind kind, std::span<const P3> points);

// The primitive with one committed edit of its dimensions, when the edit is acceptable:
// box sizes all greater than 0, radii greater than 0, lengths 0 or greater.
std::optional<Primitive> with_box_size(const Primitive& primitive, const Vec3& size);
std::optional<Primitive> with_radius(const Primitive& primitive, double radius);
std::optional<Primitive> with_length(const Primitive& primitive, double length);

// The label of one imported collision geom: its mesh file's name, or "m" and the mesh id.
std::string collision_mesh_label(const Geom& geom, const Robot& robot);

}  // namespace palvex
