// What both MuJoCos make of an MJCF file, in one form: MuJoCo 2.2.2 (Debian's libmujoco, linked
// into the tests) and MuJoCo 3 (the WebAssembly build under Node, tests/support/mujoco3.h), so
// that one set of checks holds each of them to palvex's values.
#pragma once

#include <mujoco/mujoco.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/fk_samples.h"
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

}  // namespace palvex::testing
