// The FK sample file "{}.fk.json": for five fixed joint configurations, the value of every
// movable joint and the world pose of every link reached from the root, as forward kinematics
// computes them. Consumers compare their own kinematics against it.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "core/robot.h"
#include "export/export_driver.h"

namespace palvex {

// Positions in each joint's range (−1 lower, 1 upper; multiples of π without a range), cycled
// over the movable joints.
inline const std::array<std::vector<double>, 5> FK_SAMPLE_PATTERNS = {{
    {0.0},
    {0.5},
    {-0.5},
    {0.9, -0.3, 0.6},
    {-0.7, 0.8, -0.2},
}};

struct FkLinkPose {
  Vec3 pos{0.0, 0.0, 0.0};            // link origin in the world
  std::array<double, 4> quat{1.0, 0.0, 0.0, 0.0};  // w, x, y, z, divided by its length
  bool operator==(const FkLinkPose&) const = default;
};

struct FkSample {
  std::vector<double> q;  // per movable joint, in FkSamples::joints order (rad or m)
  std::map<std::string, FkLinkPose> links;  // by link name, byte order
  bool operator==(const FkSample&) const = default;
};

struct FkSamples {
  std::vector<std::string> joints;  // movable joints (not Fixed), ascending JointId
  std::vector<FkSample> samples;    // one per pattern, in pattern order
  bool operator==(const FkSamples&) const = default;
};

// Why the samples cannot be given: a sample puts a link at a pose that is not finite (huge
// limits or offsets past the range of f64), which the file could only write as null. Names the
// movable joint whose value or motion first makes a pose non-finite going down from the root.
struct FkSampleError {
  size_t sample = 0;  // 1 to 5, in pattern order
  std::string joint;
  std::string link;  // the first link, going down from the root, whose pose is not finite
  bool operator==(const FkSampleError&) const = default;
  // "joint \"slide\": FK sample 4 puts link \"arm\" at a pose that is not a finite number"
  std::string to_string() const;
};

// The five samples of the robot; reads it only. Every value is finite, or the first sample
// (in pattern order) that is not is the error.
Result<FkSamples, FkSampleError> compute_fk_samples(const Robot& robot);

// The samples as pretty JSON ("joints", then "samples" with "q" and "links"), one newline at
// the end; compute_fk_samples' error when they cannot be given.
Result<std::string, FkSampleError> fk_samples_json(const Robot& robot);

// The sample file as an export's extra file: "{}.fk.json" (the export stem of the robot's
// name) and its text, for write_export to write after the meshes; compute_fk_samples' error
// when the samples cannot be given.
Result<ExportFile, FkSampleError> fk_sample_file(const Robot& robot);

}  // namespace palvex
