/*
 * Gives the tests a second opinion on hulls and volumes. qhull_hull flattens the points for qhull,
 * maps the vertices it reports back to the caller's points and passes them through
 * sorted_positions, so that two hulls compare as plain vectors; enclosed_volume works on a mesh
 * without qhull.
 */
#include "tests/mesh/qhull_oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace palvex::test {

std::vector<P3> sorted_positions(const std::vector<P3>& positions) {
  std::vector<P3> out;
  out.reserve(positions.size());
  for (P3 p : positions) {
    // The two zeros compare equal, so otherwise input order could decide which sign survives.
    for (double& x : p) x = x == 0.0 ? 0.0 : x;
    out.push_back(p);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<QhullResult> qhull_hull(const std::vector<P3>& points) {
  // qhull points into this array, so it must outlive qh_freeqhull.
  std::vector<coordT> coords;
  coords.reserve(3 * points.size());
  for (const P3& p : points) {
    for (double x : p) {
      if (!std::isfinite(x)) return std::nullopt;
      coords.push_back(x);
    }
  }
  if (points.size() < 4) return std::nullopt;
  FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet == nullptr) return std::nullopt;
  qhT state;
  qhT* qh = &state;
  qh_zero(qh, quiet);
  char options[] = "qhull";
  const int code = qh_new_qhull(qh, 3, static_cast<int>(points.size()), coords.data(), False, options, nullptr, quiet);
  std::optional<QhullResult> out;
  if (code == 0) {
    out.emplace();
    std::vector<P3> vertices;
    // FORALLvertices expands to code that uses the names vertex and qh.
    vertexT* vertex;
    FORALLvertices { vertices.push_back(points[static_cast<size_t>(qh_pointid(qh, vertex->point))]); }
    out->vertices = sorted_positions(vertices);
    // Fills totvol, so it must come before the read.
    qh_getarea(qh, qh->facet_list);
    out->volume = qh->totvol;
  }
  // Runs after a failed hull too; long blocks go first, then the short-memory pools.
  qh_freeqhull(qh, !qh_ALL);
  int curlong = 0, totlong = 0;
  qh_memfreeshort(qh, &curlong, &totlong);
  std::fclose(quiet);
  return out;
}

double enclosed_volume(const TriMesh& mesh) {
  if (mesh.positions.empty()) return 0.0;
  // Faces touching r add nothing; inward winding makes the sum negative.
  const P3 r = mesh.positions[0];
  double six = 0.0;
  for (size_t t = 0; t < mesh.triangle_count(); ++t) {
    const auto [a, b, c] = mesh.triangle(t);
    const double ax = a[0] - r[0], ay = a[1] - r[1], az = a[2] - r[2];
    const double bx = b[0] - r[0], by = b[1] - r[1], bz = b[2] - r[2];
    const double cx = c[0] - r[0], cy = c[1] - r[1], cz = c[2] - r[2];
    six += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return six / 6.0;
}

}  // namespace palvex::test
