// MuJoCo 3 for the tests: MJCF files loaded by the official WebAssembly build of MuJoCo from the
// npm registry (the package `mujoco`, pinned in tests/support/mujoco3/package-lock.json and
// installed by scripts/install-deps.sh), under Node, by the checker load_mjcf.mjs beside the lock.
// One Node process answers a whole list of files. Where Node or the package is missing, a test
// skips; where the environment variable CI is set it fails instead, as for the fetched test data.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/json_value.h"
#include "tests/support/real_data.h"
#include "tests/support/run_process.h"
#include "tests/support/temp_dir.h"

namespace palvex::testing {

struct Mujoco3Body {
  std::string name;
  double mass = 0.0;
  std::array<double, 3> ipos{};     // centre of mass in the body frame
  std::array<double, 3> inertia{};  // principal moments
  std::array<double, 4> iquat{};    // principal axes in the body frame, w x y z
};

struct Mujoco3Pose {
  std::string name;
  std::array<double, 3> pos{};
  std::array<double, 4> quat{};  // w x y z
};

struct Mujoco3Joint {
  std::string name;
  bool limited = false;
  std::array<double, 2> range{};
};

// What MuJoCo 3 made of one file.
struct Mujoco3Model {
  bool loaded = false;
  std::string version;
  std::string error;                // MuJoCo's text when it refused the file
  std::vector<Mujoco3Body> bodies;  // the world body first
  std::vector<Mujoco3Joint> joints;
  int meshes = 0;                   // mesh assets
  std::vector<std::vector<Mujoco3Pose>> poses;  // every body's world pose, per requested qpos
  double warnings = 0;              // MuJoCo's warnings after the requested steps
  bool finite = true;               // qpos stayed finite over the steps

  const Mujoco3Body* body(std::string_view name) const {
    for (const Mujoco3Body& b : bodies) {
      if (b.name == name) return &b;
    }
    return nullptr;
  }
  const Mujoco3Joint* joint(std::string_view name) const {
    for (const Mujoco3Joint& j : joints) {
      if (j.name == name) return &j;
    }
    return nullptr;
  }
};

// Joint values by joint name, set in qpos before the body poses are computed.
using JointValues = std::vector<std::pair<std::string, double>>;

struct Mujoco3Request {
  std::filesystem::path model;
  std::vector<JointValues> qpos;
  int steps = 0;  // mj_step calls after the poses, counting warnings
};

// The checker; PALVEX_MUJOCO3_CHECKER names another one (the same script beside another build of
// MuJoCo 3, to try the exports in an older release).
inline std::filesystem::path mujoco3_checker() {
  if (const char* other = std::getenv("PALVEX_MUJOCO3_CHECKER")) return other;
  return std::filesystem::path(PALVEX_SOURCE_DIR) / "tests/support/mujoco3/load_mjcf.mjs";
}

// Why MuJoCo 3 cannot be run here, or empty when it can.
inline std::string mujoco3_unavailable() {
  const std::string node = PALVEX_NODE;
  if (node.empty() || !std::filesystem::exists(node)) return "Node.js is not installed";
  if (std::getenv("PALVEX_MUJOCO3_CHECKER")) {
    return std::filesystem::exists(mujoco3_checker()) ? "" : mujoco3_checker().string() + " is absent";
  }
  const std::filesystem::path package = mujoco3_checker().parent_path() / "node_modules/mujoco/package.json";
  if (!std::filesystem::exists(package)) return package.string() + " is absent (run scripts/install-deps.sh)";
  return {};
}

// Whether MuJoCo 3 can be run here; where it cannot, a test failure under CI. For a test that
// goes on with its other checks rather than skipping.
inline bool mujoco3_runs_here() {
  const std::string missing = mujoco3_unavailable();
  if (!missing.empty() && std::getenv("CI") != nullptr) ADD_FAILURE() << "MuJoCo 3: " << missing << " in CI";
  return missing.empty();
}

namespace mujoco3_detail {

inline void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      static const char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
}

inline void append_json_number(std::string& out, double x) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

inline double number_or_nan(const Json& j) {
  return std::holds_alternative<double>(j.v) ? j.number() : std::nan("");
}

template <size_t N>
std::array<double, N> numbers(const Json& j) {
  std::array<double, N> out{};
  for (size_t k = 0; k < N && k < j.items().size(); ++k) out[k] = number_or_nan(j.items()[k]);
  return out;
}

inline Mujoco3Model read_answer(const Json& a) {
  Mujoco3Model m;
  m.version = a.at("version").text();
  m.loaded = a.at("loaded").boolean();
  if (const Json* fault = a.find("fault")) {
    ADD_FAILURE() << "MuJoCo 3 checker: " << fault->text();
    return m;
  }
  if (!m.loaded) {
    m.error = a.at("error").text();
    return m;
  }
  for (const Json& b : a.at("bodies").items()) {
    m.bodies.push_back({b.at("name").text(), number_or_nan(b.at("mass")), numbers<3>(b.at("ipos")),
                        numbers<3>(b.at("inertia")), numbers<4>(b.at("iquat"))});
  }
  for (const Json& j : a.at("joints").items()) {
    m.joints.push_back({j.at("name").text(), j.at("limited").boolean(), numbers<2>(j.at("range"))});
  }
  m.meshes = static_cast<int>(a.at("meshes").number());
  for (const Json& sample : a.at("poses").items()) {
    auto& poses = m.poses.emplace_back();
    for (const Json& p : sample.items()) {
      poses.push_back({p.at("name").text(), numbers<3>(p.at("pos")), numbers<4>(p.at("quat"))});
    }
  }
  m.warnings = number_or_nan(a.at("warnings"));
  m.finite = a.at("finite").boolean();
  return m;
}

}  // namespace mujoco3_detail

// One answer per request, in order; an empty list, and a test failure, when the checker itself
// fails. Call only where mujoco3_unavailable() is empty.
inline std::vector<Mujoco3Model> mujoco3_load(const std::vector<Mujoco3Request>& requests) {
  using namespace mujoco3_detail;
  std::string text = "[";
  for (const Mujoco3Request& r : requests) {
    if (text.size() > 1) text += ",\n";
    text += "{\"model\":";
    append_json_string(text, std::filesystem::absolute(r.model).string());
    text += ",\"steps\":" + std::to_string(r.steps) + ",\"qpos\":[";
    for (size_t s = 0; s < r.qpos.size(); ++s) {
      text += s ? ",{" : "{";
      for (size_t j = 0; j < r.qpos[s].size(); ++j) {
        if (j) text += ',';
        append_json_string(text, r.qpos[s][j].first);
        text += ':';
        append_json_number(text, r.qpos[s][j].second);
      }
      text += '}';
    }
    text += "]}";
  }
  text += "]";
  TempDir scratch;
  const std::filesystem::path request_file = scratch.write("requests.json", text);
  const ProcessResult run = run_program(PALVEX_NODE, {mujoco3_checker().string(), request_file.string()});
  if (run.status != 0) {
    ADD_FAILURE() << "MuJoCo 3 checker exited with " << run.status << ": " << run.err;
    return {};
  }
  std::vector<Mujoco3Model> out;
  size_t at = 0;
  while (at < run.out.size()) {
    size_t end = run.out.find('\n', at);
    if (end == std::string::npos) end = run.out.size();
    const std::optional<Json> answer = parse_json_text(run.out.substr(at, end - at), "MuJoCo 3 checker");
    if (!answer) return {};
    out.push_back(read_answer(*answer));
    at = end + 1;
  }
  if (out.size() != requests.size()) {
    ADD_FAILURE() << "MuJoCo 3 checker answered " << out.size() << " of " << requests.size() << " files: " << run.err;
    return {};
  }
  return out;
}

inline Mujoco3Model mujoco3_load(const std::filesystem::path& model, std::vector<JointValues> qpos = {}) {
  std::vector<Mujoco3Model> answers = mujoco3_load({{model, std::move(qpos), 0}});
  return answers.empty() ? Mujoco3Model{} : std::move(answers[0]);
}

}  // namespace palvex::testing

// Skips the test, or fails it under CI, when MuJoCo 3 cannot be run. Use in a test body.
#define PALVEX_REQUIRE_MUJOCO3()                                                     \
  do {                                                                               \
    const std::string palvex_mujoco3_missing_ = ::palvex::testing::mujoco3_unavailable(); \
    if (!palvex_mujoco3_missing_.empty()) {                                          \
      if (::palvex::test::in_ci()) FAIL() << "MuJoCo 3: " << palvex_mujoco3_missing_ << " in CI"; \
      GTEST_SKIP() << "MuJoCo 3: " << palvex_mujoco3_missing_;                        \
    }                                                                                \
  } while (0)
