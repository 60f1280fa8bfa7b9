#include "mesh/obj.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "mesh/file_io.h"
#include "mesh/float_parse.h"
#include "mesh/text_scan.h"

namespace palvex {

namespace {

constexpr uint64_t kAbsent = std::numeric_limits<uint64_t>::max();
// Any index at or past every count: a relative index before the first element, or one too
// large for 64 bits.
constexpr uint64_t kOutOfRange = kAbsent - 1;

struct Corner {
  uint64_t v, vt, vn;  // 0-based; kAbsent when the corner gives none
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

// An OBJ index: 1-based from the start, or negative counting back from the current end.
bool parse_index(std::string_view word, uint64_t count, uint64_t* out) {
  if (word.empty()) return false;
  bool negative = false;
  size_t i = 0;
  if (word[0] == '+' || word[0] == '-') {
    negative = word[0] == '-';
    i = 1;
  }
  if (i == word.size()) return false;
  uint64_t value = 0;
  bool huge = false;
  for (; i < word.size(); ++i) {
    const char c = word[i];
    if (c < '0' || c > '9') return false;
    if (value > (kOutOfRange - 9) / 10) {
      huge = true;
    } else {
      value = value * 10 + static_cast<uint64_t>(c - '0');
    }
  }
  if (!huge && value == 0) return false;
  if (huge) {
    *out = kOutOfRange;
  } else if (negative) {
    *out = value > count ? kOutOfRange : count - value;
  } else {
    *out = value - 1;
  }
  return true;
}

class Reader {
 public:
  Result<std::vector<ObjModel>, ObjError> read(std::span<const uint8_t> bytes) {
    LineCursor lines(bytes);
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
      double t;
      if (args < 1 || args > 3) return ObjError::TexcoordParseError;
      for (size_t i = 1; i <= args; ++i) {
        if (!parse_number(words_[i], &t)) return ObjError::TexcoordParseError;
      }
      ++texcoords_;
      return std::nullopt;
    }
    if (key == "f") return face(args);
    if (key == "o" || key == "g") return finish_model_with_faces();
    if (key == "mtllib" || key == "usemtl") {
      // Materials are not used: a library is answered with no materials and never opened.
      if (args == 0) return ObjError::MaterialParseError;
      return std::nullopt;
    }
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
    } else if (args != 3) {
      return ObjError::ColorParseError;
    }
    positions_.push_back(p);
    return std::nullopt;
  }

  std::optional<ObjError> face(size_t args) {
    if (args < 3) return ObjError::InvalidPolygon;
    for (size_t i = 1; i <= args; ++i) {
      const std::string_view word = words_[i];
      Corner c{kAbsent, kAbsent, kAbsent};
      const size_t s1 = word.find('/');
      if (!parse_index(word.substr(0, s1), positions_.size(), &c.v)) return ObjError::FaceParseError;
      if (s1 != std::string_view::npos) {
        const std::string_view rest = word.substr(s1 + 1);
        const size_t s2 = rest.find('/');
        const std::string_view vt = rest.substr(0, s2);
        if (!vt.empty() && !parse_index(vt, texcoords_, &c.vt)) return ObjError::FaceParseError;
        if (s2 != std::string_view::npos) {
          const std::string_view vn = rest.substr(s2 + 1);
          if (vn.find('/') != std::string_view::npos) return ObjError::FaceParseError;
          if (!vn.empty() && !parse_index(vn, normals_.size(), &c.vn)) return ObjError::FaceParseError;
        }
      }
      corners_.push_back(c);
    }
    face_sizes_.push_back(static_cast<uint32_t>(args));
    return std::nullopt;
  }

  std::optional<ObjError> finish_model_with_faces() {
    if (face_sizes_.empty()) return std::nullopt;
    return finish_model();
  }

  // Turns the faces read since the last model into one model: single-index vertices in order
  // of first use, each face a fan of triangles.
  std::optional<ObjError> finish_model() {
    for (const Corner& c : corners_) {
      if (c.v >= positions_.size()) return ObjError::FaceVertexOutOfBounds;
      if (c.vt != kAbsent && c.vt >= texcoords_) return ObjError::FaceTexcoordOutOfBounds;
      if (c.vn != kAbsent && c.vn >= normals_.size()) return ObjError::FaceNormalOutOfBounds;
    }
    ObjModel model;
    // Most files use one combination per position: the first vertex made for each position is
    // found by array lookup, and only other combinations go through the hash map.
    constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> first_vertex(positions_.size(), kNone);
    std::vector<Corner> combination;  // of each vertex made
    std::unordered_map<Corner, uint32_t, CornerHash> other_vertex;
    std::vector<uint32_t> corner_vertex(corners_.size());
    for (size_t i = 0; i < corners_.size(); ++i) {
      const Corner& c = corners_[i];
      uint32_t& first = first_vertex[c.v];
      uint32_t vertex;
      if (first != kNone && combination[first] == c) {
        vertex = first;
      } else {
        const auto found = first == kNone ? other_vertex.end() : other_vertex.find(c);
        if (found != other_vertex.end()) {
          vertex = found->second;
        } else {
          if (model.positions.size() == kNone) return ObjError::GenericFailure;
          vertex = static_cast<uint32_t>(model.positions.size());
          model.positions.push_back(positions_[c.v]);
          if (c.vn != kAbsent) model.normals.push_back(normals_[c.vn]);
          combination.push_back(c);
          if (first == kNone) {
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
