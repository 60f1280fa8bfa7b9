// The export resolve step: a valid Robot becomes the export-ready ResolvedModel (body
// order, export mesh names, baked and shared meshes, convex hulls, mass properties), or
// the complete list of ResolveError problems that block the export.
// Also the naming of export meshes, the baking of an asset's scale and fix-up, and the
// loading of every used mesh file for the headless export.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/inertial.h"
#include "core/robot.h"
#include "core/validate.h"
#include "export/model.h"
#include "base/result.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// The longest file name (one path component) the file systems an export goes to accept, in bytes.
inline constexpr size_t MAX_FILE_NAME_BYTES = 255;

// MuJoCo's STL reader takes files of 1 to this many triangles.
inline constexpr uint64_t MJCF_MAX_STL_TRIANGLES = 200000;

// The largest coordinate magnitude MuJoCo's STL reader takes: it refuses a file with a vertex
// coordinate beyond it ("vertex coordinates in STL file … exceed maximum bounds").
inline constexpr double MJCF_MAX_STL_COORDINATE = 0x1p30;

// The least mass MuJoCo takes for a body that moves (its mjMINVAL).
inline constexpr double MJCF_MIN_MOVING_MASS = 1e-15;
// The least principal moment MuJoCo takes from an inertial's fullinertia, moving or not: it
// refuses a tensor whose smallest eigenvalue is below its mjEPS.
inline constexpr double MJCF_MIN_PRINCIPAL_MOMENT = 1e-14;
// MuJoCo's mjMINVAL. MuJoCo 3 refuses a mesh asset whose surface area is below it (a triangle
// whose edges' cross product is shorter than it counting no area), and one whose volume is below
// it unless the mesh is marked as a shell.
inline constexpr double MJCF_MIN_MESH_AREA = 1e-15;
// A mesh asset whose volume, as MuJoCo 3 measures it by default, is below this is marked as a
// shell: 1,000 times MuJoCo's least, a margin for the rounding in which its sums and ours differ.
inline constexpr double MJCF_SHELL_VOLUME = 1000 * MJCF_MIN_MESH_AREA;
// MuJoCo 3 loads no mesh asset with fewer distinct vertices than this.
inline constexpr size_t MJCF_MIN_MESH_POINTS = 4;
// The deepest chain of bodies an MJCF file can nest. MuJoCo reads MJCF with TinyXML2, which
// refuses a file once it parses the content of an element 100 levels deep (the document node
// counting as the first): under <mujoco> and <worldbody>, a chain of 97 bodies reaches that.
inline constexpr size_t MJCF_MAX_BODY_DEPTH = 96;

// One problem that blocks an export. The first six variants are the document's own
// problems; the others refuse values that the export files could not carry faithfully
// and settings that MuJoCo would refuse.
struct ResolveError {
  // The robot fails validation; the issue's own text.
  struct Invalid {
    ValidationIssue issue;
    bool operator==(const Invalid&) const = default;
  };
  // "link \"{}\": {}" with the mass-property error's text.
  struct Inertial {
    std::string link;
    InertialError error;
    LinkId id;
    bool operator==(const Inertial&) const = default;
  };
  // A link whose Computed or Hybrid mass properties come from a closed mesh whose triangles
  // do not all face the same way (InertialError::MixedWinding), named by its file.
  struct MeshWinding {
    std::string link;
    std::filesystem::path path;
    uint64_t edges = 0;  // welded edges used twice in one direction
    MeshId mesh;
    LinkId id;
    bool operator==(const MeshWinding& o) const;
  };
  // A moving link without mass.
  struct Massless {
    std::string link;
    LinkId id;
    bool operator==(const Massless&) const = default;
  };
  // "mesh {}: {}": "not loaded", or the loader's error text.
  struct MeshLoad {
    std::filesystem::path path;
    std::string message;
    MeshId id;
    bool operator==(const MeshLoad& o) const;
  };
  // "mesh {}: {}" with the convex hull's error text.
  struct Hull {
    std::filesystem::path path;
    std::string message;
    MeshId id;
    bool operator==(const Hull& o) const;
  };
  // "link \"{}\": {} is not supported yet"; the only what is "convex decomposition".
  struct Unsupported {
    std::string link;
    std::string what;
    LinkId id;
    bool operator==(const Unsupported&) const = default;
  };
  // "{} is not a finite number": a joint, geom or primitive value the files would print.
  struct NotFinite {
    std::string place;
    bool operator==(const NotFinite&) const = default;
  };
  // "{} has a rotation of no usable length (zero, or too small or large to normalise)".
  struct UnusableRotation {
    std::string place;
    bool operator==(const UnusableRotation&) const = default;
  };
  // A baked mesh (scale and fix-up applied) with a coordinate that is not finite.
  struct MeshNotFinite {
    std::filesystem::path path;
    MeshId id;
    bool operator==(const MeshNotFinite& o) const;
  };
  // A name the export files carry (the robot's, a link's, a joint's, the URDF package's)
  // holds what XML 1.0 cannot: a character outside its character set (NUL, which no file
  // name can hold either, among them), or bytes that are not UTF-8 (no code point).
  struct NotXmlText {
    std::string place;  // "the robot name", "the name of link l3", …
    std::optional<char32_t> code_point;
    bool operator==(const NotXmlText&) const = default;
  };
  // URDF package mesh paths only: a package name no package:// resolver reads: empty, "." or
  // "..", or holding white space or one of / \ : ? # %; character is the first of those found.
  struct PackageName {
    std::string name;
    std::optional<char32_t> character;  // none for "", "." and ".."
    bool operator==(const PackageName&) const = default;
  };
  // A file of the export whose temporary name ("arm.xml.tmp", "meshes/base.stl.tmp") would be
  // longer than MAX_FILE_NAME_BYTES; a mesh's when mesh is set, else the robot name's.
  struct FileNameTooLong {
    std::string temporary;  // the temporary file's name
    std::optional<MeshId> mesh;
    std::filesystem::path path;  // the mesh asset's path
    bool operator==(const FileNameTooLong& o) const;
  };
  // MJCF only: a link named "world", the name of MuJoCo's world body.
  struct WorldLinkName {
    LinkId id;
    bool operator==(const WorldLinkName&) const = default;
  };
  // MJCF with a floating base only: a joint named "root", the free joint's name.
  struct RootJointName {
    JointId id;
    bool operator==(const RootJointName&) const = default;
  };
  // MJCF only: a movable joint whose limits are equal; MuJoCo needs lower below upper.
  struct MjcfEqualLimits {
    std::string joint;
    double value = 0.0;
    JointId id;
    bool operator==(const MjcfEqualLimits&) const = default;
  };
  // MJCF only: a mesh file MuJoCo's STL reader refuses (no triangles, or too many);
  // hull tells whether it is the convex hull of the asset's mesh.
  struct MjcfMeshSize {
    std::filesystem::path path;
    uint64_t triangles = 0;
    bool hull = false;
    MeshId id;
    bool operator==(const MjcfMeshSize& o) const;
  };
  // A mesh asset's scale that the exported STL file cannot carry: zero; so large that a baked
  // coordinate lies beyond the 32-bit floats of STL; or so small that the baked mesh collapses
  // (no triangle keeps three distinct corners in 32-bit floats).
  struct MeshScale {
    enum class Fault { Zero, Overflow, Collapse };
    std::filesystem::path path;
    double scale = 1.0;
    Fault fault = Fault::Zero;
    MeshId id;
    bool operator==(const MeshScale& o) const;
  };
  // A collision primitive with a dimension that is not positive (zero, negative or NaN).
  struct PrimitiveSize {
    std::string place;      // "collision primitive 1 of link \"arm\""
    std::string dimension;  // "box size", "sphere radius", "cylinder length", …
    std::vector<double> values;  // the box's three edges, else the one value
    bool operator==(const PrimitiveSize&) const = default;
  };
  // MJCF only: a mass below MJCF_MIN_MOVING_MASS on a moving body, or (moment) a smallest
  // principal moment below MJCF_MIN_PRINCIPAL_MOMENT on any body.
  struct MjcfTinyInertial {
    std::string link;
    bool moment = false;
    double value = 0.0;
    LinkId id;
    bool operator==(const MjcfTinyInertial&) const = default;
  };
  // MJCF only: a mesh used as a collision mesh of its own (SameAsVisual, or a collision mesh
  // list) whose distinct points lie on one line or in one plane: MuJoCo builds a convex hull of
  // every collision mesh and refuses the file; message is the hull check's text.
  struct MjcfFlatCollision {
    std::filesystem::path path;
    std::string message;
    MeshId id;
    bool operator==(const MjcfFlatCollision& o) const;
  };
  // MJCF only: a baked mesh (visual, collision or hull) with a coordinate, as its STL file
  // holds it, beyond MJCF_MAX_STL_COORDINATE; link is the first link that uses it.
  struct MjcfMeshBounds {
    std::string link;
    std::filesystem::path path;
    double coordinate = 0.0;  // the largest magnitude
    MeshId id;
    bool operator==(const MjcfMeshBounds& o) const;
  };
  // MJCF only: the first link of the body order that lies deeper than MJCF_MAX_BODY_DEPTH.
  struct MjcfTooDeep {
    std::string link;
    size_t depth = 0;  // bodies from the root to it, both counted
    LinkId id;
    bool operator==(const MjcfTooDeep&) const = default;
  };

  // MJCF only: a mesh (visual or collision) whose triangles' corners, as its STL file holds
  // them, are fewer than MJCF_MIN_MESH_POINTS distinct points.
  struct MjcfFewPoints {
    std::filesystem::path path;
    size_t points = 0;
    MeshId id;
    bool operator==(const MjcfFewPoints& o) const;
  };
  // MJCF only: a mesh whose surface area, as MuJoCo measures it on the floats of its STL file,
  // is below MJCF_MIN_MESH_AREA; hull tells whether it is the convex hull of the asset's mesh.
  struct MjcfTinyArea {
    std::filesystem::path path;
    double area = 0.0;
    bool hull = false;
    MeshId id;
    bool operator==(const MjcfTinyArea& o) const;
  };

  std::variant<Invalid, Inertial, Massless, MeshLoad, Hull, Unsupported, NotFinite,
               UnusableRotation, MeshNotFinite, NotXmlText, FileNameTooLong, WorldLinkName,
               RootJointName, MjcfEqualLimits, MjcfMeshSize, MeshScale, PrimitiveSize,
               MjcfTinyInertial, MjcfFlatCollision, MjcfTooDeep, MjcfMeshBounds, PackageName, MeshWinding,
               MjcfFewPoints, MjcfTinyArea>
      v;

  bool operator==(const ResolveError&) const = default;
  // The display text, shown unchanged by the export dialog and as "cannot export: {}".
  std::string to_string() const;
};

// The baked mesh of a mesh id (scale and fix-up applied), or nullptr when not loaded.
using BakedMeshLookup = std::function<SharedMesh(MeshId)>;
// Baked meshes by id, as load_export_meshes returns them.
using BakedMeshes = std::map<MeshId, SharedMesh>;

// A lookup answering from the map; the map must outlive the lookup.
BakedMeshLookup lookup_in(const BakedMeshes& meshes);

// The export-ready model, or every problem in the order found: validation issues alone
// when there are any; else the robot name's and the package name's problems and a model file
// name too long, then body by body (bodies in the model's order) the link's and its parent
// joint's problems (then, for MJCF, the first body nested too deep), its visual geoms' (a mesh
// file name too long and a scale the STL file cannot carry among them; MJCF: a coordinate
// MuJoCo's STL reader refuses, too few distinct points or too little area, once per mesh), its
// collision geoms'
// (MJCF: a flat collision mesh once per mesh), "convex decomposition", then its mass
// properties' (MJCF: a mass or moment below MuJoCo's least after the plausibility findings). Of the options the floating
// base, the format (MJCF limits, which files), the package name of the mesh paths and
// whether the FK sample file is written are read. Meshes are shared, not copied.
Result<ResolvedModel, std::vector<ResolveError>> resolve_model(const Robot& robot,
                                                               const ExportOptions& options,
                                                               const BakedMeshLookup& baked);

// The package name's problems, as resolve_model finds them: none unless the options name
// URDF mesh paths by package and the format writes a URDF file. Cheap, for a caller that
// checks the name as it is typed.
void check_package_name(const ExportOptions& options, std::vector<ResolveError>& problems);

// The export name of every used mesh id that has an asset, in ascending id order: the
// asset file's stem made of A–Z a–z 0–9 _ . - (others become "_"), never starting with a
// digit, "." or "-", "mesh" when empty, made unique with "_2", "_3", … .
std::map<MeshId, std::string> mesh_export_names(const Robot& robot);

// The mesh with the asset's scale and then its fix-up rotation applied (the quaternion as
// stored, not normalised); returned untouched for scale exactly 1 without fix-up. Where the
// transform mirrors (its determinant is negative), every triangle's corner order is reversed,
// so that the baked mesh faces outward as the file did.
TriMesh bake_asset_transform(TriMesh mesh, const MeshAsset& asset);

// The baked meshes of the headless export: every used mesh with an asset, read from its
// file (regular files only) and baked; each file that cannot be read is one MeshLoad
// problem with the loader's text, and the other meshes still load.
struct LoadedMeshes {
  BakedMeshes meshes;
  std::vector<ResolveError> problems;
};
LoadedMeshes load_export_meshes(const Robot& robot);

// Whether the resolve step validates the robot, or takes one that validate_robot has just
// found valid and that has not changed since (a URDF import or a loaded document refuses any
// other), so that a large robot is not validated twice.
enum class Validation { Check, AlreadyValid };

// The headless export: load_export_meshes, then resolve_model over them. Its problems are
// the resolve step's followed by the load problems; when the resolve step succeeds but
// a file failed to load, the load problems alone.
Result<ResolvedModel, std::vector<ResolveError>> resolve_from_files(
    const Robot& robot, const ExportOptions& options, Validation validation = Validation::Check);

// Each issue wrapped as ResolveError::Invalid, order kept.
std::vector<ResolveError> issues_into_resolve_errors(const std::vector<ValidationIssue>& issues);

}  // namespace palvex
