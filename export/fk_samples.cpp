#include "export/fk_samples.h"

#include <cmath>

#include "base/check.h"
#include "base/text.h"
#include "core/fk.h"
#include "core/json.h"

namespace palvex {

namespace {

bool all_finite(const FkLinkPose& p) {
  for (double x : p.pos) {
    if (!std::isfinite(x)) return false;
  }
  for (double x : p.quat) {
    if (!std::isfinite(x)) return false;
  }
  return true;
}

// The value at position v of [lo, hi] (−1 lower, 1 upper). The ends are halved before they
// are subtracted or added, so limits near ±1.8e308 give their finite midpoint rather than
// inf − inf; for every other range the result is the same number as (hi − lo)·v/2 + (hi + lo)/2.
double in_range(double lo, double hi, double v) {
  const double half_lo = lo * 0.5, half_hi = hi * 0.5;
  return (half_hi - half_lo) * v + (half_hi + half_lo);
}

}  // namespace

std::string FkSampleError::to_string() const {
  return "joint " + quoted_text(joint) + ": FK sample " + std::to_string(sample) + " puts link " +
         quoted_text(link) + " at a pose that is not a finite number";
}

Result<FkSamples, FkSampleError> compute_fk_samples(const Robot& robot) {
  FkSamples out;
  std::vector<std::pair<JointId, const Joint*>> movable;
  for (const auto& [id, joint] : robot.joints) {
    if (joint.kind == JointKind::Fixed) continue;
    movable.emplace_back(id, &joint);
    out.joints.push_back(joint.name);
  }
  constexpr double PI = 3.141592653589793;
  const std::vector<LinkId> tree = robot.subtree_links(robot.root);
  for (const std::vector<double>& pattern : FK_SAMPLE_PATTERNS) {
    FkSample sample;
    JointValues values;
    for (size_t i = 0; i < movable.size(); ++i) {
      const Joint& joint = *movable[i].second;
      const double v = pattern[i % pattern.size()];
      double q = v * PI;
      if (joint.kind != JointKind::Continuous && joint.limits) {
        const double lo = joint.limits->lower, hi = joint.limits->upper;
        q = in_range(lo, hi, v);
      }
      values[movable[i].first] = q;
      sample.q.push_back(q);
    }
    const LinkPoses poses = forward_kinematics(robot, values);
    // Ascending link id, so that of two links with one name the larger id is kept.
    for (const auto& [id, link] : robot.links) {
      const auto it = poses.find(id);
      if (it == poses.end()) continue;
      const Quat r = quat_normalized(it->second.r);
      sample.links[link.name] = FkLinkPose{it->second.t, {r[3], r[0], r[1], r[2]}};
    }
    // Down from the root, the first link whose pose is not finite: its parent joint's value
    // or motion is the first step past the range of f64.
    for (LinkId id : tree) {
      const auto link = robot.links.find(id);
      const auto pose = sample.links.find(link->second.name);
      if (pose == sample.links.end() || all_finite(pose->second)) continue;
      const std::optional<JointId> j = robot.parent_joint(id);
      PALVEX_CHECK(j.has_value(), "fk samples: the root's pose is the identity");
      return err(FkSampleError{out.samples.size() + 1, robot.joints.at(*j).name, link->second.name});
    }
    out.samples.push_back(std::move(sample));
  }
  return out;
}

Result<std::string, FkSampleError> fk_samples_json(const Robot& robot) {
  Result<FkSamples, FkSampleError> computed = compute_fk_samples(robot);
  if (!computed.ok()) return err(std::move(computed).error());
  const FkSamples& samples = computed.value();
  std::string out;
  JsonWriter w(out);
  auto numbers = [&w](const auto& list) {
    w.begin_array();
    for (double v : list) w.number(v);
    w.end_array();
  };
  w.begin_object();
  w.key("joints");
  w.begin_array();
  for (const std::string& name : samples.joints) w.string(name);
  w.end_array();
  w.key("samples");
  w.begin_array();
  for (const FkSample& sample : samples.samples) {
    w.begin_object();
    w.key("q");
    numbers(sample.q);
    w.key("links");
    w.begin_object();
    for (const auto& [name, pose] : sample.links) {
      w.key(name);
      w.begin_object();
      w.key("pos");
      numbers(pose.pos);
      w.key("quat");
      numbers(pose.quat);
      w.end_object();
    }
    w.end_object();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  out += '\n';
  return out;
}

Result<ExportFile, FkSampleError> fk_sample_file(const Robot& robot) {
  Result<std::string, FkSampleError> text = fk_samples_json(robot);
  if (!text.ok()) return err(std::move(text).error());
  return ExportFile{export_file_stem(robot.name) + ".fk.json", std::move(text).value()};
}

}  // namespace palvex
