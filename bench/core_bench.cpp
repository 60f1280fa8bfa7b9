// Costs of the document operations every edit pays: forward kinematics, validation, and
// one History::apply (a deep copy, the command, validation and a whole-document compare);
// and the tree queries of a large robot: built once, then asked per link as the tree panel asks
// for each row.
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
BENCHMARK(BM_ForwardKinematics)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of n links: the deepest tree, the one that a recursive walk could not survive.
Robot chain_robot(int n) {
  Robot r = default_robot();
  r.next_id = 1;
  LinkId parent = r.root;
  for (int i = 0; i < n; ++i) {
    const LinkId link(r.next_id++);
    Link l;
    l.name = "link" + std::to_string(i);
    r.links[link] = l;
    Joint j;
    j.name = "joint" + std::to_string(i);
    j.kind = JointKind::Revolute;
    j.parent = parent;
    j.child = link;
    j.origin.t = {0.1, 0.0, 0.0};
    j.limits = Limits{-1.0, 1.0, 1.0, 1.0};
    r.joints[JointId(r.next_id++)] = j;
    parent = link;
  }
  return r;
}

void BM_ForwardKinematicsChain(benchmark::State& state) {
  const Robot r = chain_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(forward_kinematics(r, {}));
}
BENCHMARK(BM_ForwardKinematicsChain)->Arg(100000)->Unit(benchmark::kMillisecond);

// One LinkTree, then every link's parent joint and children, as the tree panel's rows ask.
void BM_LinkTreeRows(benchmark::State& state) {
  const Robot r = wide_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const LinkTree tree(r);
    size_t n = 0;
    for (const auto& [id, link] : r.links) {
      n += tree.parent_joint(id).has_value();
      n += tree.children(id).size();
    }
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_LinkTreeRows)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SubtreeOfRootChain(benchmark::State& state) {
  const Robot r = chain_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(r.subtree_links(r.root));
}
BENCHMARK(BM_SubtreeOfRootChain)->Arg(8000)->Arg(32000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ValidateRobot(benchmark::State& state) {
  const Robot r = wide_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(validate_robot(r));
}
BENCHMARK(BM_ValidateRobot)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ValidateChain(benchmark::State& state) {
  const Robot r = chain_robot(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(validate_robot(r));
}
BENCHMARK(BM_ValidateChain)->Arg(100000)->Unit(benchmark::kMillisecond);

// A chain of n links whose top hangs from the bottom: one loop as long as the document, which
// validation walks in one path.
void BM_ValidateDetachedLoop(benchmark::State& state) {
  Robot r = chain_robot(static_cast<int>(state.range(0)));
  r.joints.begin()->second.parent = r.joints.rbegin()->second.child;
  for (auto _ : state) benchmark::DoNotOptimize(validate_robot(r));
}
BENCHMARK(BM_ValidateDetachedLoop)->Arg(100000)->Unit(benchmark::kMillisecond);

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
