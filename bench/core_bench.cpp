// Costs of the document operations every edit pays: forward kinematics, validation, and
// one History::apply (a deep copy, the command, validation and a whole-document compare).
#include <benchmark/benchmark.h>

#include "core/fk.h"
#include "core/history.h"
#include "core/validate.h"

namespace palvex {
namespace {

// A binary tree of n links under the root, revolute joints, one visual geom per link.
Robot wide_robot(int n) {
  Robot r = default_robot();
  r.assets[MeshId(1)] = MeshAsset{"/m/part.stl", 0, 1.0, std::nullopt};
  r.next_id = 2;
  for (int i = 0; i < n; ++i) {
    const uint32_t parent = i == 0 ? 0 : 2 + 3 * ((i - 1) / 2);
    const uint32_t link = r.next_id, joint = link + 1, geom = link + 2;
    r.next_id += 3;
    Link l;
    l.name = "link" + std::to_string(i);
    l.visuals.push_back(Geom{GeomId(geom), MeshId(1), {}, std::nullopt});
    r.links[LinkId(link)] = l;
    Joint j;
    j.name = "joint" + std::to_string(i);
    j.kind = JointKind::Revolute;
    j.parent = LinkId(parent);
    j.child = LinkId(link);
    j.origin.t = {0.1, 0.0, 0.0};
    j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    r.joints[JointId(joint)] = j;
  }
  return r;
}

void BM_ForwardKinematics(benchmark::State& state) {
  const Robot r = wide_robot(static_cast<int>(state.range(0)));
  JointValues values;
  for (const auto& [id, j] : r.joints) values[id] = 0.3;
  for (auto _ : state) benchmark::DoNotOptimize(forward_kinematics(r, values));
}
BENCHMARK(BM_ForwardKinematics)->Arg(100)->Arg(1000);

void BM_ValidateRobot(benchmark::State& state) {
  const Robot r = wide_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(validate_robot(r));
}
BENCHMARK(BM_ValidateRobot)->Arg(100)->Arg(1000);

void BM_HistoryApplyRename(benchmark::State& state) {
  Robot doc = wide_robot(static_cast<int>(state.range(0)));
  History h;
  int n = 0;
  for (auto _ : state) {
    CommandResult res =
        h.apply(doc, Command{Command::RenameLink{"renamed" + std::to_string(n++), LinkId(2)}});
    benchmark::DoNotOptimize(res.ok());
    if (h.undo_stack.size() > 64) h.reset();
  }
}
BENCHMARK(BM_HistoryApplyRename)->Arg(100)->Arg(1000);

}  // namespace
}  // namespace palvex
