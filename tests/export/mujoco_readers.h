// What both MuJoCos make of an MJCF file, in one form: MuJoCo 2.2.2 (Debian's libmujoco, linked
// into the tests) and MuJoCo 3 (the WebAssembly build under Node, tests/support/mujoco3.h), so
// that one set of checks holds each of them to palvex's values.
#pragma once

#include <mujoco/mujoco.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <optional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/export_driver.h"
#include "export/fk_samples.h"
#include "export/resolve.h"
#include "tests/support/json_value.h"
#include "tests/support/mujoco3.h"

namespace palvex::testing {

struct SeenModel {
  std::string reader;  // "MuJoCo 2.2.2", "MuJoCo 3.5.1"
  bool loaded = false;
  std::string error;  // the reader's text when it refused the file
  std::map<std::string, Mujoco3Body> bodies;
  std::map<std::string, Mujoco3Joint> joints;
  std::vector<std::map<std::string, Mujoco3Pose>> poses;  // per requested qpos
};

// The FK samples' joint values, as the readers take them.
inline std::vector<JointValues> joint_values(const FkSamples& samples) {
  std::vector<JointValues> out;
  for (const FkSample& s : samples.samples) {
    JointValues& q = out.emplace_back();
    for (size_t j = 0; j < samples.joints.size() && j < s.q.size(); ++j) q.emplace_back(samples.joints[j], s.q[j]);
  }
  return out;
}

// The sample file's text, read back into its records.
inline FkSamples read_fk_sample_file(const std::string& text) {
  const std::optional<Json> doc = parse_json_text(text, "FK sample file");
  if (!doc) return {};
  FkSamples out;
  for (const Json& name : doc->at("joints").items()) out.joints.push_back(name.text());
  for (const Json& sample : doc->at("samples").items()) {
    FkSample& fs = out.samples.emplace_back();
    for (const Json& q : sample.at("q").items()) fs.q.push_back(q.number());
    for (const auto& [name, pose] : sample.at("links").members()) {
      FkLinkPose& p = fs.links[name];
      for (int k = 0; k < 3; ++k) p.pos[k] = pose.at("pos").items().at(k).number();
      for (int k = 0; k < 4; ++k) p.quat[k] = pose.at("quat").items().at(k).number();
    }
  }
  return out;
}

// MuJoCo 2.2.2's text for the file: empty when it loads.
inline std::string mujoco2_error(const std::filesystem::path& file) {
  char error[1000] = "";
  mjModel* m = mj_loadXML(file.c_str(), nullptr, error, sizeof error);
  if (m == nullptr) return error[0] ? error : "refused";
  mj_deleteModel(m);
  return {};
}

inline std::string mujoco2_name(const mjModel* m, int type, int id) {
  const char* name = mj_id2name(m, type, id);
  return name ? name : "";
}

inline SeenModel seen_by_mujoco2(const std::filesystem::path& file, const std::vector<JointValues>& qpos = {}) {
  SeenModel seen;
  seen.reader = std::string("MuJoCo ") + mj_versionString();
  char error[1000] = "";
  std::unique_ptr<mjModel, void (*)(mjModel*)> m(mj_loadXML(file.c_str(), nullptr, error, sizeof error), mj_deleteModel);
  if (!m) {
    seen.error = error[0] ? error : "refused";
    return seen;
  }
  seen.loaded = true;
  for (int b = 0; b < m->nbody; ++b) {
    Mujoco3Body& body = seen.bodies[mujoco2_name(m.get(), mjOBJ_BODY, b)];
    body.mass = m->body_mass[b];
    for (int k = 0; k < 3; ++k) body.ipos[k] = m->body_ipos[3 * b + k];
    for (int k = 0; k < 3; ++k) body.inertia[k] = m->body_inertia[3 * b + k];
    for (int k = 0; k < 4; ++k) body.iquat[k] = m->body_iquat[4 * b + k];
  }
  for (int j = 0; j < m->njnt; ++j) {
    Mujoco3Joint& joint = seen.joints[mujoco2_name(m.get(), mjOBJ_JOINT, j)];
    joint.limited = m->jnt_limited[j] != 0;
    joint.range = {m->jnt_range[2 * j], m->jnt_range[2 * j + 1]};
  }
  std::unique_ptr<mjData, void (*)(mjData*)> d(mj_makeData(m.get()), mj_deleteData);
  for (const JointValues& q : qpos) {
    mj_resetData(m.get(), d.get());
    for (const auto& [name, value] : q) {
      const int j = mj_name2id(m.get(), mjOBJ_JOINT, name.c_str());
      if (j < 0) {
        ADD_FAILURE() << "no joint " << name << " in " << file;
        continue;
      }
      d->qpos[m->jnt_qposadr[j]] = value;
    }
    mj_kinematics(m.get(), d.get());
    auto& poses = seen.poses.emplace_back();
    for (int b = 0; b < m->nbody; ++b) {
      Mujoco3Pose& p = poses[mujoco2_name(m.get(), mjOBJ_BODY, b)];
      for (int k = 0; k < 3; ++k) p.pos[k] = d->xpos[3 * b + k];
      for (int k = 0; k < 4; ++k) p.quat[k] = d->xquat[4 * b + k];
    }
  }
  return seen;
}

inline SeenModel seen_by_mujoco3(const Mujoco3Model& model) {
  SeenModel seen;
  seen.reader = "MuJoCo " + model.version;
  seen.loaded = model.loaded;
  seen.error = model.error;
  for (const Mujoco3Body& b : model.bodies) seen.bodies[b.name] = b;
  for (const Mujoco3Joint& j : model.joints) seen.joints[j.name] = j;
  for (const auto& sample : model.poses) {
    auto& poses = seen.poses.emplace_back();
    for (const Mujoco3Pose& p : sample) poses[p.name] = p;
  }
  return seen;
}

// Every body of every FK sample where the reader placed it, to 1e-9.
inline void expect_sampled_poses(const SeenModel& seen, const FkSamples& samples) {
  SCOPED_TRACE(seen.reader);
  ASSERT_TRUE(seen.loaded) << seen.error;
  ASSERT_EQ(seen.poses.size(), samples.samples.size());
  for (size_t s = 0; s < samples.samples.size(); ++s) {
    const auto& poses = seen.poses[s];
    for (const auto& [name, pose] : samples.samples[s].links) {
      ASSERT_TRUE(poses.contains(name)) << name;
      const Mujoco3Pose& p = poses.at(name);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(p.pos[k], pose.pos[k], 1e-9) << name << " sample " << s;
      // q and −q are the same rotation.
      double same = 0, flipped = 0;
      for (int k = 0; k < 4; ++k) {
        same = std::max(same, std::abs(p.quat[k] - pose.quat[k]));
        flipped = std::max(flipped, std::abs(p.quat[k] + pose.quat[k]));
      }
      EXPECT_LE(std::min(same, flipped), 1e-9) << name << " sample " << s;
    }
  }
}

// The rotation matrix of a unit quaternion w x y z, row-major.
inline std::array<double, 9> rotation(const std::array<double, 4>& q) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// The tensor each body with an inertial simulates with is palvex's, to 1e-9 of its largest
// moment, and so is its centre of mass.
inline void expect_full_tensors(const SeenModel& seen, const ResolvedModel& model) {
  SCOPED_TRACE(seen.reader);
  ASSERT_TRUE(seen.loaded) << seen.error;
  for (const ResolvedBody& body : model.bodies) {
    SCOPED_TRACE(body.name);
    if (!body.inertial) continue;  // exported massless
    ASSERT_TRUE(seen.bodies.contains(body.name));
    const Mujoco3Body& b = seen.bodies.at(body.name);
    // MuJoCo keeps the principal moments and the rotation of the principal axes in the body
    // frame: R · diag(moments) · Rᵀ is the tensor it simulates with.
    const std::array<double, 9> r = rotation(b.iquat);
    const double largest = std::max({b.inertia[0], b.inertia[1], b.inertia[2]});
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        double entry = 0;
        for (int k = 0; k < 3; ++k) entry += r[3 * row + k] * b.inertia[k] * r[3 * col + k];
        EXPECT_NEAR(entry, body.inertial->inertia[3 * row + col], 1e-9 * largest) << row << " " << col;
      }
    }
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.ipos[k], body.inertial->com[k], 1e-12);
  }
}

// The MJCF file that palvex writes for a model, or, where the MJCF checks refuse the model (or
// `checked` is false), the file it would write without them (resolved for URDF, so that nothing
// stands in the way and no mesh is marked as a shell): what MuJoCo would have been handed. Empty,
// and a test failure, when the model cannot be written at all.
inline std::filesystem::path mjcf_file(const Robot& robot, const BakedMeshes& meshes,
                                       const std::filesystem::path& out, bool checked = true) {
  ExportOptions mjcf;
  mjcf.format = ExportFormat::Mjcf;
  auto resolved = resolve_model(robot, mjcf, lookup_in(meshes));
  if (!checked || !resolved.ok()) {
    ExportOptions urdf;
    urdf.format = ExportFormat::Urdf;
    resolved = resolve_model(robot, urdf, lookup_in(meshes));
  }
  if (!resolved.ok()) {
    ADD_FAILURE() << "not resolved: " << resolved.error()[0].to_string();
    return {};
  }
  auto written = write_export(resolved.value(), mjcf, out);
  if (!written.ok()) {
    ADD_FAILURE() << "not written: " << written.error().to_string();
    return {};
  }
  return written.value().at(0);
}

}  // namespace palvex::testing
