#include "mesh/obj.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/text.h"
#include "mesh/file_io.h"
#include "mesh/float_parse.h"
#include "mesh/text_scan.h"

namespace palvex {

namespace {

// An index slot the corner leaves out. Indices are stored as 64-bit two's complement values, so
// 0 (one before the first element) and -(count + 1) also land here and count as left out.
constexpr uint64_t ABSENT = std::numeric_limits<uint64_t>::max();

struct Corner {
  uint64_t v, vt, vn;  // 0-based; ABSENT when the corner gives none
  bool operator==(const Corner&) const = default;
};

struct CornerHash {
  size_t operator()(const Corner& c) const {
    uint64_t h = c.v * 0x9E3779B97F4A7C15ull;
    h ^= (c.vt + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    h ^= (c.vn + 0x165667B19E3779F9ull) * 0x94D049BB133111EBull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
};

bool parse_number(std::string_view word, double* out) {
  auto r = parse_f64(word);
  if (!r.ok()) return false;
  *out = r.value();
  return true;
}

// An OBJ index word: a 64-bit signed decimal, 1-based from the start or, when negative, counted
// back from `count`, the number of elements read so far. The 0-based result wraps like the
// two's complement arithmetic it is (0 gives ABSENT, one too far back a huge value that every
// bounds check refuses). False when the word is not a 64-bit signed number.
bool parse_index(std::string_view word, uint64_t count, uint64_t* out) {
  bool negative = false;
  size_t i = 0;
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
    negative = word[0] == '-';
    i = 1;
  }
  if (i == word.size()) return false;
  // Magnitudes up to 2^63 (the most negative value) are accumulated without overflow.
  constexpr uint64_t LIMIT = uint64_t{1} << 63;
  uint64_t value = 0;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (LIMIT - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (!negative && value == LIMIT) return false;
  *out = negative ? count - value : value - 1;
  return true;
}

class Reader {
 public:
  Result<std::vector<ObjModel>, ObjError> read(std::span<const uint8_t> bytes) {
    LineCursor lines(bytes, LoneCr::EndsLine);
    std::string_view line;
    while (lines.next(&line)) {
      if (!is_valid_utf8(line)) return err(ObjError::ReadError);
      if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
      split_words(line, &words_);
      if (words_.empty()) continue;
      if (auto e = statement()) return err(*e);
    }
    if (auto e = finish_model()) return err(*e);
    return std::move(models_);
  }

 private:
  std::optional<ObjError> statement() {
    const std::string_view key = words_[0];
    const size_t args = words_.size() - 1;
    if (key == "v") return vertex(args);
    if (key == "vn") {
      P3 n;
      if (args < 3 || !parse_number(words_[1], &n[0]) || !parse_number(words_[2], &n[1]) ||
          !parse_number(words_[3], &n[2])) {
        return ObjError::NormalParseError;
      }
      normals_.push_back(n);
      return std::nullopt;
    }
    if (key == "vt") {
      // u and v; a third coordinate or anything after is not read.
      double t;
      if (args < 2 || !parse_number(words_[1], &t) || !parse_number(words_[2], &t)) {
        return ObjError::TexcoordParseError;
      }
      ++texcoords_;
      return std::nullopt;
    }
    if (key == "f") return face(args);
    if (key == "o" || key == "g") return finish_model_with_faces();
    // Materials are not used: a library (even an unnamed one) is answered with no materials and
    // never opened, so no material name is ever found.
    if (key == "mtllib") return std::nullopt;
    if (key == "usemtl") return args == 0 ? std::optional(ObjError::MaterialParseError) : std::nullopt;
    // Points ("p"), lines ("l") and every other statement are skipped.
    return std::nullopt;
  }

  std::optional<ObjError> vertex(size_t args) {
    P3 p;
    if (args < 3 || !parse_number(words_[1], &p[0]) || !parse_number(words_[2], &p[1]) ||
        !parse_number(words_[3], &p[2])) {
      return ObjError::PositionParseError;
    }
    if (args == 4) {
      double w;
      if (!parse_number(words_[4], &w)) return ObjError::PositionParseError;
      if (w == 0.0) return ObjError::ScalingByZero;
      p = {p[0] / w, p[1] / w, p[2] / w};
    } else if (args == 6) {
      double c;
      for (size_t i = 4; i <= 6; ++i) {
        if (!parse_number(words_[i], &c)) return ObjError::ColorParseError;
      }
      ++colours_;
    } else if (args != 3) {
      return ObjError::ColorParseError;
    }
    positions_.push_back(p);
    return std::nullopt;
  }

  std::optional<ObjError> face(size_t args) {
    size_t first = corners_.size();
    for (size_t i = 1; i <= args; ++i) {
      Corner c{ABSENT, ABSENT, ABSENT};
      // Slots split at '/': position, texcoord, normal; an empty slot gives none.
      std::string_view rest = words_[i];
      uint64_t* slots[3] = {&c.v, &c.vt, &c.vn};
      const uint64_t counts[3] = {positions_.size(), texcoords_, normals_.size()};
      for (size_t slot = 0;; ++slot) {
        const size_t slash = rest.find('/');
        const std::string_view text = rest.substr(0, slash);
        if (!text.empty() && (slot >= 3 || !parse_index(text, counts[slot], slots[slot]))) {
          corners_.resize(first);
          return ObjError::FaceParseError;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
      }
      corners_.push_back(c);
    }
    // One corner is a point element and two a line element: both are skipped. A face without
    // corners is kept, to be refused in its turn when the model is put together.
    if (args == 1 || args == 2) {
      corners_.resize(first);
    } else {
      face_sizes_.push_back(static_cast<uint32_t>(args));
    }
    return std::nullopt;
  }

  std::optional<ObjError> finish_model_with_faces() {
    if (face_sizes_.empty()) return std::nullopt;
    return finish_model();
  }

  // Turns the faces read since the last model into one model: single-index vertices in order
  // of first use, each face a fan of triangles.
  std::optional<ObjError> finish_model() {
    // The faces are checked in order, each corner's position, texcoord, normal and colour in
    // turn. Texcoord and normal indices are checked only when the file has such elements, and
    // then a corner without them simply has none; once any vertex has a colour, every vertex a
    // face uses must have one.
    size_t corner = 0;
    for (const uint32_t size : face_sizes_) {
      if (size == 0) return ObjError::InvalidPolygon;
      for (const size_t end = corner + size; corner < end; ++corner) {
        const Corner& c = corners_[corner];
        if (c.v >= positions_.size()) return ObjError::FaceVertexOutOfBounds;
        if (texcoords_ > 0 && c.vt != ABSENT && c.vt >= texcoords_) return ObjError::FaceTexcoordOutOfBounds;
        if (!normals_.empty() && c.vn != ABSENT && c.vn >= normals_.size()) {
          return ObjError::FaceNormalOutOfBounds;
        }
        if (colours_ > 0 && c.v >= colours_) return ObjError::FaceColorOutOfBounds;
      }
    }
    ObjModel model;
    // Most files use one combination per position: the first vertex made for each position is
    // found by array lookup, and only other combinations go through the hash map.
    constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> first_vertex(positions_.size(), NONE);
    std::vector<Corner> combination;  // of each vertex made
    std::unordered_map<Corner, uint32_t, CornerHash> other_vertex;
    std::vector<uint32_t> corner_vertex(corners_.size());
    for (size_t i = 0; i < corners_.size(); ++i) {
      const Corner& c = corners_[i];
      uint32_t& first = first_vertex[c.v];
      uint32_t vertex;
      if (first != NONE && combination[first] == c) {
        vertex = first;
      } else {
        const auto found = first == NONE ? other_vertex.end() : other_vertex.find(c);
        if (found != other_vertex.end()) {
          vertex = found->second;
        } else {
          if (model.positions.size() == NONE) return ObjError::GenericFailure;
          vertex = static_cast<uint32_t>(model.positions.size());
          model.positions.push_back(positions_[c.v]);
          if (c.vn != ABSENT && !normals_.empty()) model.normals.push_back(normals_[c.vn]);
          combination.push_back(c);
          if (first == NONE) {
            first = vertex;
          } else {
            other_vertex.emplace(c, vertex);
          }
        }
      }
      corner_vertex[i] = vertex;
    }
    size_t first = 0;
    for (const uint32_t size : face_sizes_) {
      for (uint32_t k = 1; k + 1 < size; ++k) {
        model.indices.push_back(corner_vertex[first]);
        model.indices.push_back(corner_vertex[first + k]);
        model.indices.push_back(corner_vertex[first + k + 1]);
      }
      first += size;
    }
    models_.push_back(std::move(model));
    corners_.clear();
    face_sizes_.clear();
    return std::nullopt;
  }

  std::vector<std::string_view> words_;
  std::vector<P3> positions_;
  std::vector<P3> normals_;
  uint64_t texcoords_ = 0;
  uint64_t colours_ = 0;  // vertices that gave a colour (counted, not kept)
  std::vector<Corner> corners_;        // of the current model's faces, in order
  std::vector<uint32_t> face_sizes_;   // corner count of each face of the current model
  std::vector<ObjModel> models_;
};

}  // namespace

const char* to_string(ObjError e) {
  switch (e) {
    case ObjError::OpenFileFailed: return "open file failed";
    case ObjError::ReadError: return "read error";
    case ObjError::UnrecognizedCharacter: return "unrecognized character";
    case ObjError::PositionParseError: return "position parse error";
    case ObjError::ScalingByZero: return "scaling (w) by zero";
    case ObjError::ColorParseError: return "color parse error (too many or too few components)";
    case ObjError::NormalParseError: return "normal parse error";
    case ObjError::TexcoordParseError: return "texcoord parse error";
    case ObjError::FaceParseError: return "face parse error";
    case ObjError::MaterialParseError: return "material parse error";
    case ObjError::InvalidObjectName: return "invalid object name";
    case ObjError::InvalidPolygon: return "invalid polygon";
    case ObjError::FaceVertexOutOfBounds: return "face vertex index out of bounds";
    case ObjError::FaceTexcoordOutOfBounds: return "face texcoord index out of bounds";
    case ObjError::FaceNormalOutOfBounds: return "face normal index out of bounds";
    case ObjError::FaceColorOutOfBounds: return "face vertex color index out of bounds";
    case ObjError::InvalidLoadOptionConfig: return "mutually exclusive load options";
    case ObjError::GenericFailure: return "generic failure";
  }
  return "generic failure";
}

Result<std::vector<ObjModel>, ObjError> read_obj_models(std::span<const uint8_t> bytes) {
  return Reader().read(bytes);
}

Result<TriMesh, MeshError> parse_obj(std::span<const uint8_t> bytes, const std::string& name) {
  auto models = read_obj_models(bytes);
  if (!models.ok()) return err(MeshError{MeshError::Parse{name, to_string(models.error())}});

  TriMesh mesh;
  bool all_normals = true;
  for (const ObjModel& model : models.value()) {
    const uint64_t base = mesh.positions.size();
    mesh.positions.insert(mesh.positions.end(), model.positions.begin(), model.positions.end());
    if (model.normals.size() == model.positions.size()) {
      for (const P3& n : model.normals) mesh.normals.push_back(normalize_or_zero(n));
    } else {
      all_normals = false;
    }
    for (const uint32_t i : model.indices) mesh.indices.push_back(static_cast<uint32_t>(i + base));
  }
  if (mesh.indices.empty()) return err(MeshError{MeshError::Parse{name, "no faces"}});
  if (all_normals) return TriMesh::validate(std::move(mesh), name);

  mesh.normals.clear();
  if (mesh.indices.size() % 3 != 0) {
    return err(MeshError{MeshError::IndexCountNotMultipleOfThree{mesh.indices.size()}});
  }
  for (const uint32_t i : mesh.indices) {
    if (i >= mesh.positions.size()) return err(MeshError{MeshError::IndexOutOfRange{i, mesh.positions.size()}});
  }
  mesh.flat_shade();
  return TriMesh::validate(std::move(mesh), name);
}

Result<TriMesh, MeshError> load_obj_mesh(const std::filesystem::path& path) {
  auto bytes = read_mesh_bytes(path);
  if (!bytes.ok()) return err(MeshError{MeshError::Io{path_display(path), std::move(bytes.error())}});
  return parse_obj(bytes.value(), path_display(path));
}

}  // namespace palvex
