// OBJ input: our own reader of Wavefront OBJ text and the loader that merges its models into
// one TriMesh. Faces are triangulated as fans (a quad becomes (0,1,2), (0,2,3)); every distinct
// position/texcoord/normal combination of a face corner is one vertex; points and lines ("p",
// "l", and faces of one or two corners), materials, texture coordinates and names are not used,
// and no other file is opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// Why the OBJ reader refused a file; the order is fixed and each kind has one display text.
enum class ObjError {
  OpenFileFailed,           // "open file failed"
  ReadError,                // "read error" (also a line that is not valid UTF-8)
  UnrecognizedCharacter,    // "unrecognized character"
  PositionParseError,       // "position parse error"
  ScalingByZero,            // "scaling (w) by zero"
  ColorParseError,          // "color parse error (too many or too few components)"
  NormalParseError,         // "normal parse error"
  TexcoordParseError,       // "texcoord parse error"
  FaceParseError,           // "face parse error"
  MaterialParseError,       // "material parse error"
  InvalidObjectName,        // "invalid object name"
  InvalidPolygon,           // "invalid polygon"
  FaceVertexOutOfBounds,    // "face vertex index out of bounds"
  FaceTexcoordOutOfBounds,  // "face texcoord index out of bounds"
  FaceNormalOutOfBounds,    // "face normal index out of bounds"
  FaceColorOutOfBounds,     // "face vertex color index out of bounds"
  InvalidLoadOptionConfig,  // "mutually exclusive load options"
  GenericFailure,           // "generic failure"
};

const char* to_string(ObjError e);

// One model of the file (a run of faces up to the next "o" or "g" statement).
struct ObjModel {
  std::vector<P3> positions;      // one per vertex, in order of first use by a face corner
  std::vector<P3> normals;        // as given in the file; fewer than positions when a corner had none
  std::vector<uint32_t> indices;  // three per triangle, into this model's vertices
};

// The models of an OBJ text in file order (the last one possibly without faces), or the first
// error. A position "v x y z w" is divided by w. Indices may be negative (relative to the end).
Result<std::vector<ObjModel>, ObjError> read_obj_models(std::span<const uint8_t> bytes);

// Merges the models into one mesh: file normals (made unit length) when every model has one per
// vertex, else flat shading; then the mesh check. Parse errors carry `name` and the reader's text.
Result<TriMesh, MeshError> parse_obj(std::span<const uint8_t> bytes, const std::string& name);

// Reads the file whole (regular files only) and decodes it as parse_obj does.
Result<TriMesh, MeshError> load_obj_mesh(const std::filesystem::path& path);

}  // namespace palvex
