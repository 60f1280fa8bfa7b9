// STL input (ASCII and binary) and binary STL output.
// A file that begins with "solid" is first read as text; when that yields no facet or stops at
// an error it is read as binary STL of exactly the right length, and when both fail one Parse
// error tells why each attempt failed. A text file may hold several solids, read in file order.
// Keywords are read in any case, so a file beginning "SOLID" whose next line is a facet or the
// end of the solid is text too; a solid's name need not be text, and a facet's normal need not
// be finite (it is not used).
// Loaded meshes are flat-shaded: three vertices of their
// own per facet, normals from the corner order (the file's normals are ignored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "mesh/topology.h"
#include "mesh/tri_mesh.h"

namespace palvex {

// Size of the binary STL header: 80 free bytes and the u32 triangle count.
inline constexpr size_t STL_HEADER_SIZE = 84;
// Size of one binary STL triangle record: normal, three corners, attribute word.
inline constexpr size_t STL_RECORD_SIZE = 50;

// Reads the file whole and decodes it; Io when it cannot be read (or is not a regular file),
// Parse when it is neither ASCII nor binary STL, or the error of the mesh check.
Result<TriMesh, MeshError> load_stl_mesh(const std::filesystem::path& path);

// The same decoding for bytes already in memory; `name` stands for the path in errors.
Result<TriMesh, MeshError> parse_stl(std::span<const uint8_t> bytes, const std::string& name);

// For a file that parse_stl reads as binary STL alone (at least 84 bytes, not beginning with
// "solid" nor read as text, its length matching its count): parse_stl's result, with the FNV-1a 64 hash of all
// the bytes computed in the same pass into *fnv1a64. Nothing, and no hash, for any other file.
std::optional<Result<TriMesh, MeshError>> parse_plain_binary_stl_hashing(std::span<const uint8_t> bytes,
                                                                        const std::string& name,
                                                                        uint64_t* fnv1a64);

// A plain binary STL file, as parse_plain_binary_stl_hashing takes it, decoded and hashed from
// pieces of its bytes as they are read, so that the file is never held whole.
class PlainBinaryStlReader {
 public:
  // A reader for a file of `size` bytes that begins with `head` (at least its first
  // STL_HEADER_SIZE bytes), when its count matches its size and it does not begin with "solid"
  // in any case; nothing otherwise. Room for the whole mesh is taken here.
  static std::optional<PlainBinaryStlReader> begin(std::span<const uint8_t> head, uint64_t size);

  // The next bytes of the file, in order, in pieces of any size (the first piece starts at the
  // file's first byte).
  void feed(std::span<const uint8_t> piece);
  // FNV-1a 64 of every byte fed so far.
  uint64_t hash() const;
  // Instead of feeding, for a fresh reader: decodes the whole file, reading it through `read`
  // (which fills a span with the file's bytes from an offset, false when it cannot), and checks
  // it against the FNV-1a 64 `expected` without hashing it. The hash of the first half of the
  // file runs forward from its start while that of the second half runs back from `expected`
  // at its end, the two chains of multiplications side by side, and they meet in the middle
  // exactly when the file has that hash. Whether it does, or nothing when a read failed; finish
  // then gives the mesh as after feeding every byte (hash does not give the file's hash).
  std::optional<bool> check(uint64_t expected, const std::function<bool(uint64_t offset, std::span<uint8_t> into)>& read);
  // parse_plain_binary_stl_hashing's mesh or error when exactly `size` bytes were fed; nothing
  // otherwise (the file changed while it was read).
  std::optional<Result<TriMesh, MeshError>> finish(const std::string& name) &&;

  PlainBinaryStlReader(PlainBinaryStlReader&&) noexcept;
  PlainBinaryStlReader& operator=(PlainBinaryStlReader&&) noexcept;
  ~PlainBinaryStlReader();

 private:
  struct State;
  explicit PlainBinaryStlReader(std::unique_ptr<State> state);
  // begin without the look at the first word, for bytes whose text reading was ruled out.
  static std::optional<PlainBinaryStlReader> counted(std::span<const uint8_t> head, uint64_t size);
  friend std::optional<Result<TriMesh, MeshError>> parse_plain_binary_stl_hashing(std::span<const uint8_t>,
                                                                                 const std::string&, uint64_t*);
  std::unique_ptr<State> state_;
};

// A coordinate as a binary STL file holds it: the nearest 32-bit float, ties to even; beyond the
// range of a float it is an infinity.
inline float stl_float(double c) { return static_cast<float>(c); }
// A coordinate as a reader of the file gets it back: stl_float's float, as a double.
double stl_read_back(double c);

// The points that a binary STL file of a mesh with these positions holds, read back as doubles:
// one per distinct position (`welded` is weld_positions(positions)), in order of first
// occurrence, each coordinate rounded as stl_float rounds it. Positions that round to the same
// floats stay separate entries; a weld of the result merges them, keeping the first. A convex
// hull of these points has corners that are bit for bit corners of the written mesh, and is
// convex on the very numbers a reader of the file gets.
std::vector<P3> stl_points(const std::vector<P3>& positions, const WeldedPositions& welded);

// The number of distinct corners of the mesh's triangles as its binary STL file holds them
// (equal floats count once, −0 as +0), counted no further than `enough`: a pass that stops at
// the `enough`th distinct corner, so a mesh with many is answered at once.
size_t stl_distinct_corners(const TriMesh& mesh, size_t enough);

// A mesh's surface as a reader of its binary STL file measures it, each triangle on its 32-bit
// corners (a measure, not a decision: rounding may differ from a reader's in the last digits). A
// triangle whose edges' cross product is shorter than `least_doubled_area` has no area. volume
// sums the absolute volumes of the tetrahedra that each triangle with area makes with the
// area-weighted centre of those triangles: the enclosed volume of a closed convex mesh, near zero
// for a flat or thin one, whichever way its triangles turn (MuJoCo's default measure). The sum
// stops once it reaches `enough_volume`, for a caller that asks only whether the volume is below
// it: a solid is then answered within its first triangles.
struct StlSurface {
  double area = 0.0;
  double volume = 0.0;
};
StlSurface stl_surface(const TriMesh& mesh, double least_doubled_area,
                       double enough_volume = std::numeric_limits<double>::infinity());

// The bytes of a binary STL file of the mesh: 80 zero bytes, the triangle count, then per
// triangle the unit face normal computed from the positions and the three corners, all rounded
// to f32 little-endian, and a zero attribute word. Length 84 + 50 × triangle count. The mesh
// must be valid (every index in range).
std::vector<uint8_t> write_binary_stl(const TriMesh& mesh);
// The same bytes handed to `put` in order, in pieces of a few hundred kilobytes, so that a large
// mesh is written without its file held whole. Stops at the first piece `put` refuses: false
// then, true when every piece was taken.
bool write_binary_stl_pieces(const TriMesh& mesh, const std::function<bool(std::span<const uint8_t>)>& put);

}  // namespace palvex
