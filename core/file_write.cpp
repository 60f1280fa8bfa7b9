// FileV1::serialize: the document text, record keys in their fixed order.
#include <cmath>

#include "base/text.h"
#include "core/file.h"

namespace palvex {

namespace {

// A JsonWriter that knows which field it is writing, to name a non-finite number or a text
// that has no JSON form.
class DocWriter {
 public:
  // `w` and `non_finite` are held, not copied, so both must outlive this object. A null
  // `non_finite` turns the reporting off, and a string that already has text is left as it is.
  DocWriter(JsonWriter& w, std::string* non_finite) : w_(w), non_finite_(non_finite) {}

  // Once true, this stays true. A refused value writes nothing, but later calls still go through
  // to `w_`, so the output is unusable from then on.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  void key(std::string_view k) {
    w_.key(k);
    // Copied because `k` may view a temporary string, while field() reads the segment after key()
    // has returned.
    seg_ = std::string(k);
  }
  // A key that comes from the document (a material name), checked for UTF-8.
  void text_key(const std::string& k) {
    // Checked before key(), so a refused name reaches neither the JSON nor the field path; the
    // caller must then write no value for it.
    if (!is_valid_utf8(k)) return refuse(field() + " holds a name that contains invalid UTF-8 characters");
    key(k);
  }
  void begin_object() {
    enter();
    w_.begin_object();
  }
  void begin_array() {
    enter();
    w_.begin_array();
    // enter() has pushed -1, the mark of an object; 0 makes the entry an array whose next element
    // is [0].
    arrays_.back() = 0;
  }
  void end() {
    path_.pop_back();
    // Read before the pop, which drops the record of the container's kind. An array without
    // elements still holds 0, so it closes as an array.
    bool array = arrays_.back() >= 0;
    arrays_.pop_back();
    if (array) {
      w_.end_array();
    } else {
      w_.end_object();
    }
  }
  void number(double v) {
    element();
    // A non-finite value is not an error here: its field is noted and the number is still passed
    // to the JsonWriter.
    if (!std::isfinite(v)) note_non_finite();
    w_.number(v);
  }
  // Takes the float unwidened: as a double, 0.1f would be 0.10000000149011612.
  void number_f32(float v) {
    element();
    if (!std::isfinite(v)) note_non_finite();
    w_.number_f32(v);
  }
  // Kept apart from number() because a double cannot hold every integer above 2^53:
  // 9007199254740993 would become 9007199254740992.
  void integer(uint64_t v) {
    element();
    w_.integer(v);
  }
  void null() {
    element();
    w_.null();
  }
  void text(std::string_view s) {
    element();
    if (!is_valid_utf8(s)) return refuse(field() + " contains invalid UTF-8 characters");
    w_.string(s);
  }
  void path_text(const std::filesystem::path& p) {
    element();
    if (!is_valid_utf8(p.native())) return refuse(PATH_NOT_UTF8);
    w_.string(p.native());
  }

 private:
  void element() {
    // In an array the segment is the element's index, and the counter moves on. In an object the
    // segment stays the last key, which already names the value.
    if (!arrays_.empty() && arrays_.back() >= 0) seg_ = "[" + std::to_string(arrays_.back()++) + "]";
  }
  void enter() {
    // Must run before the push: it advances the counter of the surrounding array, and afterwards
    // arrays_.back() belongs to the new container.
    element();
    path_.push_back(seg_);
    arrays_.push_back(-1);
  }
  // Joins the open containers and the current segment, with a dot before keys and none before
  // indexes. The third colour component of a material named steel gives
  // robot.materials.steel.color[2]. The outermost object has an empty segment, which is skipped.
  std::string field() const {
    std::string s;
    auto add = [&](const std::string& p) {
      if (p.empty()) return;
      if (p[0] != '[' && !s.empty()) s += '.';
      s += p;
    };
    for (const std::string& p : path_) add(p);
    add(seg_);
    return s;
  }
  void note_non_finite() {
    if (non_finite_ && non_finite_->empty()) *non_finite_ = field();
  }
  void refuse(std::string message) {
    // The first refusal wins; later ones are dropped.
    if (error_.empty()) error_ = std::move(message);
  }

  JsonWriter& w_;
  std::string* non_finite_;
  std::vector<std::string> path_;  // the segment of each open container
  std::vector<long> arrays_;       // per open container: next element index, or -1 for objects
  std::string seg_;
  std::string error_;
};

template <size_t N>
void numbers(DocWriter& w, const std::array<double, N>& a) {
  w.begin_array();
  for (double v : a) w.number(v);
  w.end();
}

void colour(DocWriter& w, const Rgba& c) {
  w.begin_array();
  for (float v : c) w.number_f32(v);
  w.end();
}

void pose(DocWriter& w, const Pose& p) {
  w.begin_object();
  w.key("t");
  numbers(w, p.t);
  w.key("r");
  numbers(w, p.r);
  w.end();
}

void geom(DocWriter& w, const Geom& g) {
  w.begin_object();
  w.key("id");
  w.text(g.id.to_string());
  w.key("mesh");
  w.text(g.mesh.to_string());
  w.key("pose");
  pose(w, g.pose);
  w.key("color");
  // An absent colour is written as null instead of being left out, so the set of keys does not
  // depend on the data.
  if (g.color) {
    colour(w, *g.color);
  } else {
    w.null();
  }
  w.end();
}

void geoms(DocWriter& w, const std::vector<Geom>& list) {
  w.begin_array();
  for (const Geom& g : list) geom(w, g);
  w.end();
}

// A one-key object {name: body...}; the body is written by `body`.
template <typename F>
void tagged(DocWriter& w, const char* name, F&& body) {
  // `body` must write exactly one value, the one belonging to `name`. It runs before tagged()
  // returns, so the callers' lambdas can capture by reference.
  w.begin_object();
  w.key(name);
  body();
  w.end();
}

void primitive(DocWriter& w, const Primitive& p) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Capsule is the fallback: a new alternative with pose, radius and length would compile
        // and be written as Capsule unless it is named here.
        const char* name = std::is_same_v<T, Primitive::Box>        ? "Box"
                           : std::is_same_v<T, Primitive::Cylinder> ? "Cylinder"
                           : std::is_same_v<T, Primitive::Sphere>   ? "Sphere"
                                                                    : "Capsule";
        tagged(w, name, [&] {
          w.begin_object();
          w.key("pose");
          pose(w, v.pose);
          if constexpr (std::is_same_v<T, Primitive::Box>) {
            w.key("size");
            numbers(w, v.size);
          } else {
            w.key("radius");
            w.number(v.radius);
            if constexpr (!std::is_same_v<T, Primitive::Sphere>) {
              w.key("length");
              w.number(v.length);
            }
          }
          w.end();
        });
      },
      p.v);
}

void collision(DocWriter& w, const CollisionPolicy& c) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        // Alternatives without data become plain strings, the others one-key objects: a list
        // holding one box gives {"Primitives": [{"Box": {...}}]}.
        if constexpr (std::is_same_v<T, CollisionPolicy::None>) {
          w.text("None");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::SameAsVisual>) {
          w.text("SameAsVisual");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::ConvexHull>) {
          w.text("ConvexHull");
        } else if constexpr (std::is_same_v<T, CollisionPolicy::Primitives>) {
          tagged(w, "Primitives", [&] {
            w.begin_array();
            for (const Primitive& p : v.list) primitive(w, p);
            w.end();
          });
        } else if constexpr (std::is_same_v<T, CollisionPolicy::Meshes>) {
          tagged(w, "Meshes", [&] { geoms(w, v.list); });
        } else {
          tagged(w, "ConvexDecomposition", [&] {
            w.begin_object();
            w.key("max_hulls");
            w.integer(v.max_hulls);
            w.end();
          });
        }
      },
      c.v);
}

void inertial(DocWriter& w, const InertialSpec& s) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, InertialSpec::Computed>) {
          tagged(w, "Computed", [&] {
            w.begin_object();
            w.key("density_override");
            if (v.density_override) {
              w.number(*v.density_override);
            } else {
              w.null();
            }
            w.end();
          });
        } else if constexpr (std::is_same_v<T, InertialSpec::Override>) {
          tagged(w, "Override", [&] {
            w.begin_object();
            w.key("mass");
            w.number(v.mass);
            w.key("com");
            numbers(w, v.com);
            w.key("inertia");
            numbers(w, v.inertia);
            w.end();
          });
        } else {
          tagged(w, "Hybrid", [&] {
            w.begin_object();
            w.key("mass");
            w.number(v.mass);
            w.end();
          });
        }
      },
      s.v);
}

const char* kind_name(JointKind k) {
  switch (k) {
    case JointKind::Fixed: return "Fixed";
    case JointKind::Revolute: return "Revolute";
    case JointKind::Continuous: return "Continuous";
    case JointKind::Prismatic: return "Prismatic";
  }
  // Reached only when `k` holds none of the enumerators. Leaving out a default case lets compilers
  // warn about a kind missing from the switch.
  return "Fixed";
}

void link(DocWriter& w, const Link& l) {
  w.begin_object();
  w.key("name");
  w.text(l.name);
  w.key("visuals");
  geoms(w, l.visuals);
  w.key("collision");
  collision(w, l.collision);
  w.key("inertial");
  inertial(w, l.inertial);
  w.key("material");
  if (l.material) {
    w.text(*l.material);
  } else {
    w.null();
  }
  w.end();
}

void joint(DocWriter& w, const Joint& j) {
  w.begin_object();
  w.key("name");
  w.text(j.name);
  w.key("kind");
  w.text(kind_name(j.kind));
  w.key("parent");
  w.text(j.parent.to_string());
  w.key("child");
  w.text(j.child.to_string());
  w.key("origin");
  pose(w, j.origin);
  w.key("axis");
  numbers(w, j.axis);
  w.key("limits");
  if (j.limits) {
    w.begin_object();
    w.key("lower");
    w.number(j.limits->lower);
    w.key("upper");
    w.number(j.limits->upper);
    w.key("effort");
    w.number(j.limits->effort);
    w.key("velocity");
    w.number(j.limits->velocity);
    w.end();
  } else {
    w.null();
  }
  w.key("dynamics");
  w.begin_object();
  w.key("damping");
  w.number(j.dynamics.damping);
  w.key("friction");
  w.number(j.dynamics.friction);
  w.key("armature");
  w.number(j.dynamics.armature);
  w.end();
  w.end();
}

void frame(DocWriter& w, const Frame& f) {
  w.begin_object();
  w.key("name");
  w.text(f.name);
  w.key("parent");
  w.text(f.parent.to_string());
  w.key("pose");
  pose(w, f.pose);
  w.end();
}

void asset(DocWriter& w, const MeshAsset& a) {
  w.begin_object();
  w.key("path");
  w.path_text(a.path);
  w.key("content_hash");
  w.integer(a.content_hash);
  w.key("scale");
  w.number(a.scale);
  w.key("fix_up");
  if (a.fix_up) {
    numbers(w, *a.fix_up);
  } else {
    w.null();
  }
  w.end();
}

// An id-keyed map in ascending id order (the std::map's own order).
template <typename Map, typename F>
void id_map(DocWriter& w, const Map& m, F&& value) {
  w.begin_object();
  for (const auto& [id, v] : m) {
    w.key(id.to_string());
    value(w, v);
  }
  w.end();
}

}  // namespace

Result<Unit, JsonError> FileV1::serialize(JsonWriter& out, std::string* first_non_finite) const {
  DocWriter w(out, first_non_finite);
  w.begin_object();
  w.key("schema_version");
  w.integer(schema_version);
  w.key("robot");
  w.begin_object();
  w.key("name");
  w.text(robot.name);
  w.key("links");
  id_map(w, robot.links, link);
  w.key("joints");
  id_map(w, robot.joints, joint);
  w.key("frames");
  id_map(w, robot.frames, frame);
  w.key("assets");
  id_map(w, robot.assets, asset);
  w.key("root");
  w.text(robot.root.to_string());
  w.key("materials");
  w.begin_object();
  for (const auto& [name, m] : robot.materials) {
    w.text_key(name);
    // Without a key the material's object must not be started. failed() also covers earlier
    // refusals, so after a bad link name the loop stops at the first material. The end() calls
    // below still match the open containers.
    if (w.failed()) break;
    w.begin_object();
    w.key("density");
    w.number(m.density);
    w.key("color");
    colour(w, m.color);
    w.end();
  }
  w.end();
  w.key("next_id");
  w.integer(robot.next_id);
  w.end();
  w.end();
  // Errors are reported only here, after the writing, so on failure `out` already holds part of
  // the document. A non-finite number alone still gives success; only `first_non_finite` tells of
  // it.
  if (w.failed()) return err(JsonError{w.error(), 0, 0});
  return Unit{};
}

}  // namespace palvex
