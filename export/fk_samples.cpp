#include "export/fk_samples.h"

#include <cmath>

#include "core/fk.h"
#include "core/json.h"

namespace palvex {

FkSamples compute_fk_samples(const Robot& robot) {
  FkSamples out;
  std::vector<std::pair<JointId, const Joint*>> movable;
  for (const auto& [id, joint] : robot.joints) {
    if (joint.kind == JointKind::Fixed) continue;
    movable.emplace_back(id, &joint);
    out.joints.push_back(joint.name);
  }
  constexpr double kPi = 3.141592653589793;
  for (const std::vector<double>& pattern : FK_SAMPLE_PATTERNS) {
    FkSample sample;
    JointValues values;
    for (size_t i = 0; i < movable.size(); ++i) {
      const Joint& joint = *movable[i].second;
      const double v = pattern[i % pattern.size()];
      double q = v * kPi;
      if (joint.kind != JointKind::Continuous && joint.limits) {
        const double lo = joint.limits->lower, hi = joint.limits->upper;
        q = (hi - lo) * (v * 0.5) + (hi + lo) * 0.5;
      }
      values[movable[i].first] = q;
      sample.q.push_back(q);
    }
    const LinkPoses poses = forward_kinematics(robot, values);
    // Ascending link id, so that of two links with one name the larger id is kept.
    for (const auto& [id, link] : robot.links) {
      const auto it = poses.find(id);
      if (it == poses.end()) continue;
      const Quat& r = it->second.r;
      const double s = 1.0 / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
      sample.links[link.name] = FkLinkPose{it->second.t, {r[3] * s, r[0] * s, r[1] * s, r[2] * s}};
    }
    out.samples.push_back(std::move(sample));
  }
  return out;
}

std::string fk_samples_json(const Robot& robot) {
  const FkSamples samples = compute_fk_samples(robot);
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

ExportFile fk_sample_file(const Robot& robot) {
  return ExportFile{export_file_stem(robot.name) + ".fk.json", fk_samples_json(robot)};
}

Result<std::filesystem::path, ExportError> write_fk_sample_file(
    const Robot& robot, const std::filesystem::path& out_dir) {
  const ExportFile file = fk_sample_file(robot);
  const std::filesystem::path path = out_dir / file.name;
  Result<Unit, OsError> r = write_atomically(path, file.bytes);
  if (!r.ok()) return err(ExportError{path, r.error()});
  return path;
}

}  // namespace palvex
