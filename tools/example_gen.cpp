// Generates the built-in example's files as C++ constant data: the four binary STL meshes of
// the sample arm and its document. Run by the build: `palvex_example_gen OUT.cpp DIR`; the
// five files are also written into DIR as they are unpacked, for `make run` to export.
//
// Every mesh is a chamfered-box prism (an octagon extruded along one axis, its sides cut into
// bands), closed and wound outward. All corner coordinates are whole millimetres or exact
// band fractions, so the bytes are the same on every IEEE platform and the document's content
// hashes never drift.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/example_arm.h"

namespace {

using V3 = std::array<double, 3>;

struct Prism {
  const char* file;
  int axis;        // extrusion axis: 0 = x, 2 = z
  double u0, u1;   // profile extent along the first profile axis (y for axis x, x for axis z)
  double v0, v1;   // profile extent along the second profile axis (z for axis x, y for axis z)
  double chamfer;  // cut at each profile corner, along both profile axes
  double w0, w1;   // extent along the extrusion axis
  int bands;       // side bands along the extrusion axis
};

// Triangles of one mesh, three corners each, outward (counter-clockwise seen from outside).
using Triangles = std::vector<std::array<V3, 3>>;

// (u, v, w) profile and extrusion coordinates to (x, y, z); both mappings keep handedness.
V3 place(int axis, double u, double v, double w) {
  if (axis == 0) return {w, u, v};
  return {u, v, w};
}

Triangles build_prism(const Prism& p) {
  const double c = p.chamfer;
  // The octagon, counter-clockwise seen from +w.
  const std::array<std::array<double, 2>, 8> ring{{{p.u0 + c, p.v0},
                                                   {p.u1 - c, p.v0},
                                                   {p.u1, p.v0 + c},
                                                   {p.u1, p.v1 - c},
                                                   {p.u1 - c, p.v1},
                                                   {p.u0 + c, p.v1},
                                                   {p.u0, p.v1 - c},
                                                   {p.u0, p.v0 + c}}};
  const auto level = [&](int j) { return (p.w0 * (p.bands - j) + p.w1 * j) / p.bands; };
  const auto at = [&](size_t i, int j) {
    return place(p.axis, ring[i % 8][0], ring[i % 8][1], level(j));
  };
  Triangles t;
  for (size_t i = 1; i + 1 < 8; ++i) {
    t.push_back({at(0, p.bands), at(i, p.bands), at(i + 1, p.bands)});  // far cap faces +w
    t.push_back({at(0, 0), at(i + 1, 0), at(i, 0)});                    // near cap faces -w
  }
  for (size_t i = 0; i < 8; ++i) {
    for (int j = 0; j < p.bands; ++j) {
      t.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
      t.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  }
  return t;
}

void put_f32(std::string& out, double v) {
  const float f = static_cast<float>(v);
  uint32_t bits = 0;
  std::memcpy(&bits, &f, 4);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((bits >> (8 * k)) & 0xff));
}

// Binary STL: 80 zero bytes of header, the triangle count, then per triangle the unit face
// normal, the three corners and a zero attribute word, all little-endian.
std::string stl_bytes(const Triangles& tris) {
  std::string out(80, '\0');
  const auto n = static_cast<uint32_t>(tris.size());
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((n >> (8 * k)) & 0xff));
  for (const auto& tri : tris) {
    const V3 e1{tri[1][0] - tri[0][0], tri[1][1] - tri[0][1], tri[1][2] - tri[0][2]};
    const V3 e2{tri[2][0] - tri[0][0], tri[2][1] - tri[0][1], tri[2][2] - tri[0][2]};
    const V3 cr{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                e1[0] * e2[1] - e1[1] * e2[0]};
    const double len = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
    for (double x : cr) put_f32(out, x / len);
    for (const V3& corner : tri)
      for (double x : corner) put_f32(out, x);
    out.append(2, '\0');
  }
  return out;
}

// The four meshes, in millimetres, in the order the document lists them.
const std::array<Prism, 4> PRISMS{{
    {"base.stl", 2, -30, 30, -30, 30, 12, 0, 60, 6},
    {"shoulder.stl", 0, -35, 35, 60, 103, 15, -10, 10, 6},
    {"upper.stl", 2, -10, 10, -35, 35, 6, 95, 203, 6},
    {"fore.stl", 2, 76, 104, 58, 82, 6, 121, 215, 12},
}};

std::string array_text(const std::string& id, const std::string& bytes) {
  std::string out = "const unsigned char " + id + "[" + std::to_string(bytes.size()) + "] = {";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 20 == 0) out += "\n ";
    out += " " + std::to_string(static_cast<unsigned char>(bytes[i])) + ",";
  }
  return out + "\n};\n\n";
}

// Writes the file through a temporary name, so an interrupted build leaves no torn output.
bool write_whole(const std::string& path, const std::string& bytes) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    std::perror(tmp.c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() &&
                  std::fflush(f) == 0;
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: palvex_example_gen OUT.cpp DIR\n", stderr);
    return 2;
  }
  std::vector<std::pair<std::string, std::string>> files;
  std::array<std::string, 4> meshes;
  for (size_t i = 0; i < PRISMS.size(); ++i) meshes[i] = stl_bytes(build_prism(PRISMS[i]));
  auto document = palvex::example_arm_document(meshes);
  if (!document.ok()) {
    std::fprintf(stderr, "palvex_example_gen: the document cannot be written: %s\n",
                 document.error().c_str());
    return 1;
  }
  files.emplace_back("arm.palvex", document.value());
  for (size_t i = 0; i < PRISMS.size(); ++i) files.emplace_back(PRISMS[i].file, meshes[i]);

  for (const auto& [name, bytes] : files) {
    if (!write_whole(std::string(argv[2]) + "/" + name, bytes)) return 1;
  }
  std::string source = "// Generated by tools/example_gen.cpp at build time; do not edit.\n";
  source += "#include \"app/program/example_data.h\"\n\nnamespace palvex {\nnamespace {\n\n";
  for (size_t i = 0; i < files.size(); ++i) {
    source += array_text("k" + std::to_string(i), files[i].second);
  }
  source += "}  // namespace\n\nstd::span<const ExampleFile> example_files() {\n";
  source += "  static const ExampleFile FILES[] = {\n";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string k = "k" + std::to_string(i);
    source += "      {\"" + files[i].first + "\", {reinterpret_cast<const char*>(" + k +
              "), sizeof " + k + "}},\n";
  }
  source += "  };\n  return FILES;\n}\n\n}  // namespace palvex\n";
  return write_whole(argv[1], source) ? 0 : 1;
}
