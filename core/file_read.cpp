// The two reading passes of a document file. Each record is read from its object form
// (keys in any order, optional keys may be left out) or its array form (values in
// declaration order). Refusals carry the reader's position at the moment they are made; a
// refusal that has no position of its own (a missing key, a bad id, a wrong length) gets
// the position where the enclosing value ends, after its closing bracket has been read.
#include <cfloat>
#include <cmath>
#include <span>

#include "core/file.h"

namespace palvex {

namespace {

using Next = JsonReader::Next;
using Names = std::span<const char* const>;

// Takes the int that the reader's peek gives, so the negative value that stands for the end of the
// input is simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(Names names) {
  auto q = [](const char* n) { return std::string("`") + n + "`"; };
  if (names.size() == 1) return q(names[0]);
  if (names.size() == 2) return q(names[0]) + " or " + q(names[1]);
  std::string s = "one of ";
  for (size_t i = 0; i < names.size(); ++i) s += (i ? ", " : "") + q(names[i]);
  return s;
}

// The index found is the one number that ties a record together: callers use it as the argument of
// `field(i)`, as the bit in `seen` and `optional`, and as the variant number. The whole text is
// compared, case included; -1 means no match.
int find(Names names, std::string_view key) {
  for (size_t i = 0; i < names.size(); ++i)
    if (key == names[i]) return static_cast<int>(i);
  return -1;
}

// What `record` needs to know about one record type. The order of `keys` fixes the array form, the
// index given to `field` and the bits of `optional`, so moving a key means changing all of these
// together. The bit masks have 32 bits, which limits a record to 32 keys.
struct RecordDesc {
  const char* object_text;  // after "expected" for a value of the wrong kind
  const char* array_text;   // after "expected" for a short array form
  Names keys;
  // Matters for the object form only. The array form needs a value in every position, so a field
  // without a value is written there as null.
  uint32_t optional = 0;    // bit i: key i may be left out
  // When set, an unknown key has its value read past and dropped; when not set, the key is refused
  // with the list of known keys. Keys skipped this way are not checked for duplicates.
  bool skip_unknown = false;
};

// The content a variant name calls for: null or nothing for Unit, an array for List, a record for
// Body. List and Body are read the same way and differ only in the refusal given to a bare name.
enum class VariantKind { Unit, List, Body };

// Reads typed values from one text, front to back. Each reading method returns false once
// something was refused; the reason is then kept in `r`, and the caller has to pass the false
// upwards without reading on, apart from the closing bracket of a value already begun.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : r(bytes) {}
  JsonReader r;

  bool eof_value() { return r.fail(r.error_peek(JSON_EOF_VALUE)); }

  // Finishes a value: a refusal without position takes the current one.
  bool done(bool ok) {
    if (!ok) r.fix_position();
    return ok;
  }

  // `visit` gets the parsed number and may refuse it without a position; `done` then places the
  // refusal just after the number. A failure of `parse_number` itself returns directly.
  template <typename Visit>
  bool number(const char* expected, Visit&& visit) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    bool ok;
    if (c == '-' || is_digit(c)) {
      bool positive = c != '-';
      // The minus sign is consumed here and handed on as a flag, so `parse_number` starts after
      // it.
      if (!positive) r.eat();
      JsonNumber n;
      if (!r.parse_number(positive, n)) return false;
      ok = visit(n);
    } else {
      ok = r.invalid_type(expected);
    }
    return done(ok);
  }

  // Integers are accepted for a float. Above 2^53 they round to the nearest double:
  // 9007199254740993 becomes 9007199254740992.
  bool f64(double& out) {
    return number("f64", [&](const JsonNumber& n) {
      out = n.kind == JsonNumber::Kind::U64   ? static_cast<double>(n.u)
            : n.kind == JsonNumber::Kind::I64 ? static_cast<double>(n.i)
                                              : n.f;
      return true;
    });
  }

  // Narrowed to the nearest f32; beyond its range an infinity of the value's sign.
  static float narrow(double d) {
    // The range is handled by hand because converting a double beyond the float range is undefined
    // behaviour in C++. FLT_MAX is 2^128 - 2^104, so `overflow` is 2^128 - 2^103, which a double
    // holds exactly. 3.4028235e38 lies between the two and gives FLT_MAX; 3.5e38 gives infinity.
    const double max = FLT_MAX;
    const double overflow = max + std::ldexp(1.0, 103);  // half an ulp above: rounds to infinity
    // The comparison includes equality because a value exactly halfway rounds to the even
    // neighbour, which here is infinity.
    if (std::fabs(d) >= overflow) return std::signbit(d) ? -INFINITY : INFINITY;
    if (std::fabs(d) > max) return std::signbit(d) ? -FLT_MAX : FLT_MAX;
    return static_cast<float>(d);
  }

  bool f32(float& out) {
    return number("f32", [&](const JsonNumber& n) {
      // Integers need no range check, as the largest 64-bit value, about 1.8e19, is far inside the
      // float range. Converting them directly also rounds once, where a detour through double
      // could round twice.
      out = n.kind == JsonNumber::Kind::U64   ? static_cast<float>(n.u)
            : n.kind == JsonNumber::Kind::I64 ? static_cast<float>(n.i)
                                              : narrow(n.f);
      return true;
    });
  }

  bool unsigned_int(uint64_t max, const char* expected, uint64_t& out) {
    return number(expected, [&](const JsonNumber& n) {
      // A number of kind F64 is refused by its type whatever its value; an integer outside the
      // range is refused by its value, such as 4294967296 where `max` is UINT32_MAX.
      if (n.kind == JsonNumber::Kind::F64) {
        return r.fail("invalid type: " + n.describe() + ", expected " + expected);
      }
      bool in_range = n.kind == JsonNumber::Kind::U64 ? n.u <= max : n.i >= 0;
      if (!in_range) return r.fail("invalid value: " + n.describe() + ", expected " + expected);
      out = n.kind == JsonNumber::Kind::U64 ? n.u : static_cast<uint64_t>(n.i);
      return true;
    });
  }

  // Reads into a wider variable first, so `out` keeps its old value when the number is refused.
  bool u32(uint32_t& out) {
    uint64_t v = 0;
    if (!unsigned_int(UINT32_MAX, "u32", v)) return false;
    out = static_cast<uint32_t>(v);
    return true;
  }

  bool u64(uint64_t& out) { return unsigned_int(UINT64_MAX, "u64", out); }

  // A JSON string; `visit` may refuse the decoded text (without position).
  template <typename Visit>
  bool string(const char* expected, Visit&& visit) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    bool ok;
    if (c == '"') {
      r.eat();
      // The text is decoded into the shared `scratch_`, so `visit` has to copy what it wants to
      // keep: the next string overwrites it.
      if (!r.parse_string(scratch_)) return false;
      ok = visit(scratch_);
    } else {
      ok = r.invalid_type(expected);
    }
    return done(ok);
  }

  bool text(std::string& out) {
    return string("a string", [&](std::string& s) {
      out = s;
      return true;
    });
  }

  template <typename Id>
  bool id(Id& out) {
    // Built once for each id type, from that type's prefix: the prefix m gives `an id string like
    // "m3"`.
    static const std::string expected = std::string("an id string like \"") + Id::prefix + "3\"";
    return string(expected.c_str(), [&](const std::string& s) { return id_text(s, out); });
  }

  // Shared by id values and id map keys. Its refusal has no position: for a value it becomes the
  // end of the string, for a key the end of the whole map.
  template <typename Id>
  bool id_text(const std::string& s, Id& out) {
    auto parsed = Id::from_str(s);
    if (!parsed.ok()) return r.fail(parsed.error().to_string());
    out = parsed.value();
    return true;
  }

  // null, or the value read by `some`.
  template <typename T, typename Some>
  bool optional(std::optional<T>& out, Some&& some) {
    // One character decides, since no other JSON value starts with n. The end of the input falls
    // through to `some`, which reports it.
    if (r.peek_nonblank() == 'n') {
      r.eat();
      out.reset();
      return r.parse_ident("ull");
    }
    // The value is built aside, so a refused one leaves `out` as it was.
    T v{};
    if (!some(v)) return false;
    out = std::move(v);
    return true;
  }

  // An array: `element(i)` for each element; at most `max` of them (more are left to the
  // closing bracket, which refuses them), at least `min` ("invalid length {n}, expected ...").
  template <typename Element>
  bool array(const char* expected, size_t min, size_t max, const char* short_text, Element&& element) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    if (c != '[') return done(r.invalid_type(expected));
    if (!r.enter()) return false;
    r.eat();
    bool ok = true;
    bool first = true;
    // With a fixed length the loop stops after `max` elements without looking for the bracket. For
    // a vector of 3, [1,2] meets End at i = 2 and is refused with "invalid length 2", while
    // [1,2,3,4] leaves ", 4" for `end_array` to refuse.
    for (size_t i = 0; i < max; ++i) {
      Next next = r.next_element(first);
      if (next == Next::Fail) {
        ok = false;
        break;
      }
      if (next == Next::End) {
        if (i < min) ok = r.fail("invalid length " + std::to_string(i) + ", expected " + short_text);
        break;
      }
      if (!element(i)) {
        ok = false;
        break;
      }
    }
    // Reached after a refusal as well: the closing bracket is still tried, so that `done` can
    // place a refusal without position behind it.
    r.leave();
    bool closed = r.end_array();
    return done(closed && ok);
  }

  template <size_t N>
  bool f64s(std::array<double, N>& out, const char* expected) {
    return array(expected, N, N, expected, [&](size_t i) { return f64(out[i]); });
  }
  bool vec3(Vec3& v) { return f64s(v, "a sequence of 3 f64 values"); }
  bool quat(Quat& q) { return f64s(q, "a sequence of 4 f64 values"); }
  // Components are read as f32, unlike the f64 of vectors and quaternions.
  bool colour(Rgba& c) {
    return array("an array of length 4", 4, 4, "an array of length 4", [&](size_t i) { return f32(c[i]); });
  }
  template <typename Element>
  bool list(Element&& element) {
    return array("a sequence", 0, SIZE_MAX, "a sequence", element);
  }

  // A JSON object of entries: `key(text)` takes the key (and may refuse it without
  // position), then `value()` reads the value.
  template <typename Key, typename Value>
  bool map(Key&& key, Value&& value) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    if (c != '{') return done(r.invalid_type("a map"));
    if (!r.enter()) return false;
    r.eat();
    bool ok = true;
    bool first = true;
    std::string k;
    for (;;) {
      Next next = r.next_key(first);
      if (next == Next::End) break;
      if (next == Next::Fail) {
        ok = false;
        break;
      }
      // `next_key` stops in front of the key's opening quote, which is consumed here.
      r.eat();
      // The order counts: the key is judged before its colon and value are read, so a bad key is
      // reported ahead of anything wrong in its value.
      if (!r.parse_string(k) || !key(k) || !r.parse_colon() || !value()) {
        ok = false;
        break;
      }
    }
    r.leave();
    bool closed = r.end_object();
    return done(closed && ok);
  }

  template <typename Id, typename T, typename Value>
  bool id_map(std::map<Id, T>& out, Value&& value) {
    // Carries the id from the key callback to the value callback, which `map` calls in turn for
    // each entry.
    Id id;
    return map([&](const std::string& k) { return id_text(k, id); },
               [&] {
                 T v{};
                 if (!value(v)) return false;
                 // A repeated id is not refused: the later entry replaces the earlier one whole,
                 // since `v` starts fresh each time. Keys of a record, in contrast, may not
                 // repeat.
                 out[id] = std::move(v);
                 return true;
               });
  }

  // A record in object or array form; `field(i)` reads the value of key i.
  template <typename Field>
  bool record(const RecordDesc& d, Field&& field) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    if (c != '[' && c != '{') return done(r.invalid_type(d.object_text));
    if (!r.enter()) return false;
    r.eat();
    bool ok = true;
    bool first = true;
    // The array form takes the values in key order, optional ones included. Four values for a Link
    // give "invalid length 4, expected struct Link with 5 elements"; surplus values are left to
    // `end_array`.
    if (c == '[') {
      for (size_t i = 0; i < d.keys.size() && ok; ++i) {
        Next next = r.next_element(first);
        if (next == Next::Fail) {
          ok = false;
        } else if (next == Next::End) {
          ok = r.fail("invalid length " + std::to_string(i) + ", expected " + d.array_text);
        } else {
          ok = field(i);
        }
      }
      r.leave();
      bool closed = r.end_array();
      return done(closed && ok);
    }
    // Bit i is set once key i has been met. It finds duplicates during the loop and missing keys
    // after it.
    uint32_t seen = 0;
    std::string k;
    for (;;) {
      Next next = r.next_key(first);
      if (next == Next::End) break;
      if (next == Next::Fail) {
        ok = false;
        break;
      }
      r.eat();
      if (!r.parse_string(k)) {
        ok = false;
        break;
      }
      int i = find(d.keys, k);
      if (i < 0) {
        if (!d.skip_unknown) {
          ok = r.fail("unknown field `" + k + "`, expected " + one_of(d.keys));
          break;
        }
        if (!r.parse_colon() || !r.ignore_value()) {
          ok = false;
          break;
        }
        continue;
      }
      // Tested before the value is read, so a second value never overwrites the first.
      if (seen & (1u << i)) {
        ok = r.fail("duplicate field `" + k + "`");
        break;
      }
      seen |= 1u << i;
      if (!r.parse_colon() || !field(static_cast<size_t>(i))) {
        ok = false;
        break;
      }
    }
    // Skipped after an earlier refusal. Keys are tried in declaration order and the first one
    // missing is named: `{}` for a Pose reports `t`, not `r`.
    for (size_t i = 0; ok && i < d.keys.size(); ++i) {
      if (!(seen & (1u << i)) && !(d.optional & (1u << i)))
        ok = r.fail(std::string("missing field `") + d.keys[i] + "`");
    }
    r.leave();
    bool closed = r.end_object();
    return done(closed && ok);
  }

  // A tagged variant: a bare name, or a one-key object {name: content}. `content(i)` reads
  // the content of a variant with data (a list or a body record).
  template <typename Content>
  bool variant(Names names, const VariantKind* kinds, size_t& which, Content&& content) {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    // The bare form suits only variants without data: "None" is complete by itself, while
    // "Primitives" and "ConvexDecomposition" are refused for want of their content.
    if (c == '"') {
      r.eat();
      if (!variant_name(names, which)) return false;
      if (kinds[which] == VariantKind::List)
        return r.fail("invalid type: unit variant, expected newtype variant");
      if (kinds[which] == VariantKind::Body)
        return r.fail("invalid type: unit variant, expected struct variant");
      return true;
    }
    if (c != '{') return r.fail(r.error_peek("expected value"));
    if (!r.enter()) return false;
    r.eat();
    int k = r.peek_nonblank();
    if (k < 0) return eof_value();
    if (k == '}') return r.fail(r.error_peek("expected value"));
    if (k != '"') return r.fail(r.error_peek("key must be a string"));
    r.eat();
    if (!variant_name(names, which) || !r.parse_colon()) return false;
    // A variant without data may also be written as an object, {"None": null}; `content` is not
    // called for it, so the caller has to act on `which` afterwards.
    if (kinds[which] == VariantKind::Unit) {
      if (!unit()) return false;
    } else if (!content(which)) {
      return false;
    }
    r.leave();
    // Exactly one key is allowed, so anything other than the closing brace, a comma with a second
    // key included, is refused here.
    int end = r.peek_nonblank();
    if (end == '}') {
      r.eat();
      return true;
    }
    return r.fail(r.error_here(end < 0 ? "EOF while parsing an object" : "expected value"));
  }

 private:
  // After the opening quote of a variant name.
  bool variant_name(Names names, size_t& which) {
    if (!r.parse_string(scratch_)) return false;
    int i = find(names, scratch_);
    if (i < 0) {
      r.fail("unknown variant `" + scratch_ + "`, expected " + one_of(names));
      // The position is fixed at once, right behind the name; otherwise an enclosing value would
      // place the refusal at its own end.
      r.fix_position();
      return false;
    }
    which = static_cast<size_t>(i);
    return true;
  }

  // The null under the name of a variant without data.
  bool unit() {
    int c = r.peek_nonblank();
    if (c < 0) return eof_value();
    if (c == 'n') {
      r.eat();
      return r.parse_ident("ull");
    }
    return done(r.invalid_type("unit"));
  }

  // The last string or variant name decoded. `map` and `record` keep their keys in a local string
  // instead, because reading the value under a key may overwrite this one.
  std::string scratch_;
};

// ---- the records ----------------------------------------------------------------------

constexpr const char* POSE_KEYS[] = {"t", "r"};
// In each key table the position is the field number used by the matching read function, and the
// order is the one the array form is read in. Adding or moving a key also affects the `optional`
// bits and the element count in the record's text.
constexpr const char* GEOM_KEYS[] = {"id", "mesh", "pose", "color"};
constexpr const char* LINK_KEYS[] = {"name", "visuals", "collision", "inertial", "material"};
constexpr const char* JOINT_KEYS[] = {"name", "kind", "parent", "child", "origin", "axis", "limits", "dynamics"};
constexpr const char* LIMITS_KEYS[] = {"lower", "upper", "effort", "velocity"};
constexpr const char* DYNAMICS_KEYS[] = {"damping", "friction", "armature"};
constexpr const char* FRAME_KEYS[] = {"name", "parent", "pose"};
constexpr const char* ASSET_KEYS[] = {"path", "content_hash", "scale", "fix_up"};
constexpr const char* MATERIAL_KEYS[] = {"density", "color"};
constexpr const char* ROBOT_KEYS[] = {"name", "links", "joints", "frames", "assets", "root", "materials", "next_id"};
constexpr const char* FILE_KEYS[] = {"schema_version", "robot"};
constexpr const char* COMPUTED_KEYS[] = {"density_override"};
constexpr const char* OVERRIDE_KEYS[] = {"mass", "com", "inertia"};
constexpr const char* HYBRID_KEYS[] = {"mass"};
constexpr const char* DECOMPOSITION_KEYS[] = {"max_hulls"};
constexpr const char* BOX_KEYS[] = {"pose", "size"};
constexpr const char* CYLINDER_KEYS[] = {"pose", "radius", "length"};
constexpr const char* SPHERE_KEYS[] = {"pose", "radius"};

// The header declares only the first key of the file record.
const RecordDesc HEADER_ONLY{"struct Header", "struct Header with 1 element", Names(FILE_KEYS, 1), 0, true};
// Stricter than the header record: an unknown key at the top passes `read_header` but is refused
// by `read_document`.
const RecordDesc FILE_TEXT{"struct FileV1", "struct FileV1 with 2 elements", FILE_KEYS};
const RecordDesc ROBOT{"struct Robot", "struct Robot with 8 elements", ROBOT_KEYS};
// Bit 4 is `material`, the only key of a link that may be left out.
const RecordDesc LINK{"struct Link", "struct Link with 5 elements", LINK_KEYS, 1u << 4};
const RecordDesc GEOM{"struct Geom", "struct Geom with 4 elements", GEOM_KEYS, 1u << 3};
const RecordDesc POSE{"struct Pose", "struct Pose with 2 elements", POSE_KEYS};
// Bit 6 is `limits`; `dynamics` after it is required.
const RecordDesc JOINT{"struct Joint", "struct Joint with 8 elements", JOINT_KEYS, 1u << 6};
const RecordDesc LIMITS{"struct Limits", "struct Limits with 4 elements", LIMITS_KEYS};
const RecordDesc DYNAMICS{"struct Dynamics", "struct Dynamics with 3 elements", DYNAMICS_KEYS};
const RecordDesc FRAME{"struct Frame", "struct Frame with 3 elements", FRAME_KEYS};
const RecordDesc ASSET{"struct MeshAsset", "struct MeshAsset with 4 elements", ASSET_KEYS, 1u << 3};
const RecordDesc MATERIAL{"struct Material", "struct Material with 2 elements", MATERIAL_KEYS};
// The records inside variants, from here to CAPSULE, skip unknown keys, whereas the plain records
// above refuse them. With its single key optional, {"Computed": {}} is a complete value.
const RecordDesc COMPUTED{"struct variant InertialSpec::Computed",
                           "struct variant InertialSpec::Computed with 1 element", COMPUTED_KEYS, 1u, true};
const RecordDesc OVERRIDE{"struct variant InertialSpec::Override",
                           "struct variant InertialSpec::Override with 3 elements", OVERRIDE_KEYS, 0, true};
const RecordDesc HYBRID{"struct variant InertialSpec::Hybrid",
                         "struct variant InertialSpec::Hybrid with 1 element", HYBRID_KEYS, 0, true};
const RecordDesc DECOMPOSITION{"struct variant CollisionPolicy::ConvexDecomposition",
                                "struct variant CollisionPolicy::ConvexDecomposition with 1 element",
                                DECOMPOSITION_KEYS, 0, true};
const RecordDesc BOX{"struct variant Primitive::Box", "struct variant Primitive::Box with 2 elements",
                      BOX_KEYS, 0, true};
const RecordDesc CYLINDER{"struct variant Primitive::Cylinder",
                           "struct variant Primitive::Cylinder with 3 elements", CYLINDER_KEYS, 0, true};
const RecordDesc SPHERE{"struct variant Primitive::Sphere", "struct variant Primitive::Sphere with 2 elements",
                         SPHERE_KEYS, 0, true};
const RecordDesc CAPSULE{"struct variant Primitive::Capsule",
                          "struct variant Primitive::Capsule with 3 elements", CYLINDER_KEYS, 0, true};

// The index of a name is cast straight to JointKind in `read_joint`, so this order has to match
// the enum's.
constexpr const char* KIND_NAMES[] = {"Fixed", "Revolute", "Continuous", "Prismatic"};
constexpr VariantKind KIND_KINDS[] = {VariantKind::Unit, VariantKind::Unit, VariantKind::Unit, VariantKind::Unit};
// `read_collision` tests these positions as numbers, and COLLISION_KINDS runs parallel, so the two
// tables and that function change together.
constexpr const char* COLLISION_NAMES[] = {"None", "SameAsVisual", "ConvexHull", "Primitives", "Meshes",
                                           "ConvexDecomposition"};
constexpr VariantKind COLLISION_KINDS[] = {VariantKind::Unit, VariantKind::Unit, VariantKind::Unit,
                                           VariantKind::List, VariantKind::List, VariantKind::Body};
constexpr const char* INERTIAL_NAMES[] = {"Computed", "Override", "Hybrid"};
constexpr const char* PRIMITIVE_NAMES[] = {"Box", "Cylinder", "Sphere", "Capsule"};
// Serves both the four primitives and the three inertial variants, which use the first three
// entries.
constexpr VariantKind BODIES[] = {VariantKind::Body, VariantKind::Body, VariantKind::Body, VariantKind::Body};

bool read_pose(Reader& in, Pose& p) {
  return in.record(POSE, [&](size_t i) { return i == 0 ? in.vec3(p.t) : in.quat(p.r); });
}

bool read_geom(Reader& in, Geom& g) {
  return in.record(GEOM, [&](size_t i) {
    switch (i) {
      case 0: return in.id(g.id);
      case 1: return in.id(g.mesh);
      case 2: return read_pose(in, g.pose);
      default: return in.optional(g.color, [&](Rgba& c) { return in.colour(c); });
    }
  });
}

bool read_geoms(Reader& in, std::vector<Geom>& out) {
  // The array replaces whatever the vector held before.
  out.clear();
  return in.list([&](size_t) {
    Geom g;
    if (!read_geom(in, g)) return false;
    out.push_back(std::move(g));
    return true;
  });
}

bool read_primitive(Reader& in, Primitive& p) {
  size_t which = 0;
  return in.variant(PRIMITIVE_NAMES, BODIES, which, [&](size_t v) {
    switch (v) {
      case 0: {
        Primitive::Box b;
        p.v = b;
        // `x` refers into `p.v`, so the variant has to be set to its type first and not reassigned
        // while the fields are read. A refusal leaves it partly filled, and the false result tells
        // the caller to drop it.
        auto& x = std::get<Primitive::Box>(p.v);
        return in.record(BOX, [&](size_t i) { return i == 0 ? read_pose(in, x.pose) : in.vec3(x.size); });
      }
      case 1: {
        p.v = Primitive::Cylinder{};
        auto& x = std::get<Primitive::Cylinder>(p.v);
        return in.record(CYLINDER, [&](size_t i) {
          // Field 0 is the pose, 1 the radius and 2 the length.
          return i == 0 ? read_pose(in, x.pose) : in.f64(i == 1 ? x.radius : x.length);
        });
      }
      case 2: {
        p.v = Primitive::Sphere{};
        auto& x = std::get<Primitive::Sphere>(p.v);
        return in.record(SPHERE, [&](size_t i) { return i == 0 ? read_pose(in, x.pose) : in.f64(x.radius); });
      }
      default: {
        p.v = Primitive::Capsule{};
        auto& x = std::get<Primitive::Capsule>(p.v);
        return in.record(CAPSULE, [&](size_t i) {
          return i == 0 ? read_pose(in, x.pose) : in.f64(i == 1 ? x.radius : x.length);
        });
      }
    }
  });
}

bool read_collision(Reader& in, CollisionPolicy& c) {
  size_t which = 0;
  bool ok = in.variant(COLLISION_NAMES, COLLISION_KINDS, which, [&](size_t v) {
    if (v == 3) {
      CollisionPolicy::Primitives prims;
      bool read = in.list([&](size_t) {
        Primitive p;
        if (!read_primitive(in, p)) return false;
        prims.list.push_back(std::move(p));
        return true;
      });
      // Assigned even after a refusal; only the returned `read` tells whether the list is
      // complete.
      c.v = std::move(prims);
      return read;
    }
    if (v == 4) {
      CollisionPolicy::Meshes meshes;
      bool read = read_geoms(in, meshes.list);
      c.v = std::move(meshes);
      return read;
    }
    // Only variant 5 gets here, since `variant` does not call this for the first three, which have
    // no data.
    CollisionPolicy::ConvexDecomposition d;
    bool read = in.record(DECOMPOSITION, [&](size_t) { return in.u32(d.max_hulls); });
    c.v = d;
    return read;
  });
  // The variants without data are set after the call, and only on success, because no content
  // callback ran for them.
  if (ok && which == 0) c.v = CollisionPolicy::None{};
  if (ok && which == 1) c.v = CollisionPolicy::SameAsVisual{};
  if (ok && which == 2) c.v = CollisionPolicy::ConvexHull{};
  return ok;
}

bool read_inertial(Reader& in, InertialSpec& s) {
  size_t which = 0;
  return in.variant(INERTIAL_NAMES, BODIES, which, [&](size_t v) {
    if (v == 0) {
      InertialSpec::Computed x;
      bool read = in.record(COMPUTED, [&](size_t) {
        // A null empties the override; a key left out keeps the default of `x`.
        return in.optional(x.density_override, [&](double& d) { return in.f64(d); });
      });
      s.v = x;
      return read;
    }
    if (v == 1) {
      InertialSpec::Override x;
      bool read = in.record(OVERRIDE, [&](size_t i) {
        if (i == 0) return in.f64(x.mass);
        if (i == 1) return in.vec3(x.com);
        return in.f64s(x.inertia, "a sequence of 9 f64values");
      });
      s.v = x;
      return read;
    }
    InertialSpec::Hybrid x;
    bool read = in.record(HYBRID, [&](size_t) { return in.f64(x.mass); });
    s.v = x;
    return read;
  });
}

bool read_link(Reader& in, Link& l) {
  return in.record(LINK, [&](size_t i) {
    switch (i) {
      case 0: return in.text(l.name);
      case 1: return read_geoms(in, l.visuals);
      case 2: return read_collision(in, l.collision);
      case 3: return read_inertial(in, l.inertial);
      default: return in.optional(l.material, [&](std::string& s) { return in.text(s); });
    }
  });
}

bool read_joint(Reader& in, Joint& j) {
  return in.record(JOINT, [&](size_t i) {
    switch (i) {
      case 0: return in.text(j.name);
      case 1: {
        size_t which = 0;
        // The callback is required by `variant` but never runs, as all four kinds are without
        // data.
        bool ok = in.variant(KIND_NAMES, KIND_KINDS, which, [](size_t) { return true; });
        // `which` starts at 0, so the cast has a defined index even when the name was refused.
        j.kind = static_cast<JointKind>(which);
        return ok;
      }
      case 2: return in.id(j.parent);
      case 3: return in.id(j.child);
      case 4: return read_pose(in, j.origin);
      case 5: return in.vec3(j.axis);
      case 6:
        return in.optional(j.limits, [&](Limits& l) {
          return in.record(LIMITS, [&](size_t k) {
            // Pointers in the order of LIMITS_KEYS, so that key k selects its member: k = 2 writes
            // `effort`.
            double* f[] = {&l.lower, &l.upper, &l.effort, &l.velocity};
            return in.f64(*f[k]);
          });
        });
      default:
        return in.record(DYNAMICS, [&](size_t k) {
          double* f[] = {&j.dynamics.damping, &j.dynamics.friction, &j.dynamics.armature};
          return in.f64(*f[k]);
        });
    }
  });
}

bool read_frame(Reader& in, Frame& f) {
  return in.record(FRAME, [&](size_t i) {
    if (i == 0) return in.text(f.name);
    if (i == 1) return in.id(f.parent);
    return read_pose(in, f.pose);
  });
}

bool read_asset(Reader& in, MeshAsset& a) {
  return in.record(ASSET, [&](size_t i) {
    switch (i) {
      case 0:
        return in.string("path string", [&](const std::string& s) {
          // The path is stored as written, relative or absolute; `load_document` resolves it
          // against the document's directory.
          a.path = s;
          return true;
        });
      // Read as an integer throughout, since a detour through double would lose the low bits of
      // hashes above 2^53 and the comparison with the mesh file would fail.
      case 1: return in.u64(a.content_hash);
      case 2: return in.f64(a.scale);
      default: return in.optional(a.fix_up, [&](Quat& q) { return in.quat(q); });
    }
  });
}

bool read_material(Reader& in, Material& m) {
  return in.record(MATERIAL, [&](size_t i) { return i == 0 ? in.f64(m.density) : in.colour(m.color); });
}

// Checks form only. Whether `root`, the parents and the mesh ids name existing records is left to
// the validation that `load_document` runs afterwards.
bool read_robot(Reader& in, Robot& rb) {
  return in.record(ROBOT, [&](size_t i) {
    switch (i) {
      case 0: return in.text(rb.name);
      case 1: return in.id_map(rb.links, [&](Link& l) { return read_link(in, l); });
      case 2: return in.id_map(rb.joints, [&](Joint& j) { return read_joint(in, j); });
      case 3: return in.id_map(rb.frames, [&](Frame& f) { return read_frame(in, f); });
      case 4: return in.id_map(rb.assets, [&](MeshAsset& a) { return read_asset(in, a); });
      case 5: return in.id(rb.root);
      case 6: {
        std::string name;
        return in.map(
            [&](const std::string& k) {
              name = k;
              return true;
            },
            [&] {
              Material m;
              if (!read_material(in, m)) return false;
              // As with the id maps, a repeated name replaces the earlier material.
              rb.materials[name] = m;
              return true;
            });
      }
      default: return in.u32(rb.next_id);
    }
  });
}

}  // namespace

Result<uint32_t, JsonError> read_header(std::string_view bytes) {
  Reader in(bytes);
  uint32_t version = 0;
  // `end` runs only after the record succeeded and refuses text behind it. Because `robot` is
  // skipped as an unknown key, the version can be judged before the layout is: a file of another
  // version is reported as such and not as having an unknown field.
  if (!in.record(HEADER_ONLY, [&](size_t) { return in.u32(version); }) || !in.r.end())
    return err(in.r.error());
  return version;
}

Result<FileV1, JsonError> read_document(std::string_view bytes) {
  // Starts again from the first byte with a reader of its own; nothing is carried over from the
  // header pass.
  Reader in(bytes);
  FileV1 file;
  file.robot = Robot{};
  bool ok = in.record(FILE_TEXT, [&](size_t i) {
    return i == 0 ? in.u32(file.schema_version) : read_robot(in, file.robot);
  });
  // A refusal anywhere discards the partly filled `file`, so the caller gets either a whole
  // document or the error.
  if (!ok || !in.r.end()) return err(in.r.error());
  return file;
}

}  // namespace palvex
