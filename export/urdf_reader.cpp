#include "export/urdf_reader.h"

#include "base/file_bytes.h"
#include "base/huge_pages.h"
#include "base/text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <pugixml.hpp>

#include "core/json.h"

namespace palvex {

namespace {

// Thrown inside this file only; parse_urdf turns it into its error.
struct Refusal {
  std::string message;
};

[[noreturn]] void refuse(std::string message) { throw Refusal{std::move(message)}; }


// XML's white space; a form feed or vertical tab is part of the value.
constexpr std::string_view XML_SPACE = " \t\n\r";

bool is_space(char c) { return XML_SPACE.find(c) != std::string_view::npos; }

std::string_view trim(std::string_view s) { return trim_blanks(s, XML_SPACE); }

// A plain decimal of at most 15 digits ("-0.05", "12"), as most numbers in a robot file are,
// or nothing for any other text. Its digits and its power of ten are exact in a double, so
// the one correctly rounded division gives the nearest double, as the full reader would.
std::optional<double> read_short_decimal(std::string_view s) {
  static constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  uint64_t digits = 0;
  int count = 0;
  int places = -1;  // digits after the point, once one is seen
  for (const char c : s) {
    if (c == '.' && places < 0 && count > 0) {
      places = 0;
    } else if (c >= '0' && c <= '9') {
      if (++count > 15) return std::nullopt;
      digits = digits * 10 + static_cast<uint64_t>(c - '0');
      if (places >= 0) ++places;
    } else {
      return std::nullopt;
    }
  }
  if (count == 0 || places == 0) return std::nullopt;
  const double v = static_cast<double>(digits) / POWERS_OF_TEN[std::max(places, 0)];
  return negative ? -v : v;
}

// A decimal number in the C locale's syntax (an optional sign, "inf" and "nan" included).
std::optional<double> read_number(std::string_view s) {
  if (!s.empty() && s.front() == '+') {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  if (const std::optional<double> v = read_short_decimal(s)) return v;
  double v = 0.0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A value beyond the range of f64 (1e400) is refused rather than read as an infinity.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::string text(const pugi::xml_attribute& a) {
  std::string s = a.value();
  if (!is_valid_utf8(s)) {
    refuse("attribute " + std::string(a.name()) + " holds a character reference that is not valid UTF-8");
  }
  return s;
}

// Where a number or element belongs, for error texts: link "x" or joint "y".
struct Context {
  const char* kind;
  std::string name;
  std::string prefix() const { return std::string(kind) + " " + quoted_text(name) + ": "; }
};

double scalar(const pugi::xml_node& el, const char* attr, double fallback, const Context& ctx,
              bool required = false) {
  const pugi::xml_attribute a = el.attribute(attr);
  if (!a) {
    if (required) {
      refuse(ctx.prefix() + "<" + el.name() + "> has no " + attr + " attribute");
    }
    return fallback;
  }
  const std::string_view value = a.value();
  const auto v = read_number(trim(value));
  if (!v) {
    refuse(ctx.prefix() + attr + "=" + quoted_text(value) + " of <" + el.name() + "> is not a number");
  }
  return *v;
}

template <size_t N>
std::array<double, N> vector_of(std::string_view value) {
  std::array<double, N> out{};
  size_t numbers = 0;
  std::string_view not_number;
  // Word by word, without a list of the words: every origin and axis of a file passes here.
  size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_space(value[i])) ++i;
    const size_t start = i;
    while (i < value.size() && !is_space(value[i])) ++i;
    if (i == start) break;
    const std::string_view part = value.substr(start, i - start);
    const auto v = read_number(part);
    if (!v) {
      if (not_number.empty()) not_number = part;
      continue;
    }
    if (numbers < N) out[numbers] = *v;
    ++numbers;
  }
  if (numbers != N) {
    refuse("Wrong vector element count, expected " + std::to_string(N) + " found " +
           std::to_string(numbers) + " for [" + std::string(value) + "]");
  }
  if (!not_number.empty()) {
    refuse("Unable to parse component [" + std::string(not_number) +
           "] to a double (while parsing a vector value)");
  }
  return out;
}

template <size_t N>
std::optional<std::array<double, N>> optional_vector(const pugi::xml_node& el, const char* attr) {
  const pugi::xml_attribute a = el.attribute(attr);
  if (!a) return std::nullopt;
  return vector_of<N>(a.value());
}

UrdfOrigin origin_of(const pugi::xml_node& parent) {
  UrdfOrigin o;
  const pugi::xml_node el = parent.child("origin");
  if (!el) return o;
  if (auto xyz = optional_vector<3>(el, "xyz")) o.xyz = *xyz;
  if (auto rpy = optional_vector<3>(el, "rpy")) o.rpy = *rpy;
  return o;
}

UrdfGeometry geometry_of(const pugi::xml_node& holder, const Context& ctx) {
  const pugi::xml_node g = holder.child("geometry");
  if (!g) refuse(ctx.prefix() + "a <" + holder.name() + "> has no <geometry>");
  const pugi::xml_node shape = g.find_child([](const pugi::xml_node& n) {
    return n.type() == pugi::node_element;
  });
  if (!shape) refuse(ctx.prefix() + "a <geometry> holds no shape");
  const std::string_view kind = shape.name();
  UrdfGeometry out;
  if (kind == "box") {
    const auto size = optional_vector<3>(shape, "size");
    if (!size) refuse(ctx.prefix() + "<box> has no size attribute");
    out.v = UrdfGeometry::Box{*size};
  } else if (kind == "cylinder" || kind == "capsule") {
    const double radius = scalar(shape, "radius", 0.0, ctx, true);
    const double length = scalar(shape, "length", 0.0, ctx, true);
    if (kind == "cylinder") {
      out.v = UrdfGeometry::Cylinder{radius, length};
    } else {
      out.v = UrdfGeometry::Capsule{radius, length};
    }
  } else if (kind == "sphere") {
    out.v = UrdfGeometry::Sphere{scalar(shape, "radius", 0.0, ctx, true)};
  } else if (kind == "mesh") {
    const pugi::xml_attribute f = shape.attribute("filename");
    if (!f) refuse(ctx.prefix() + "<mesh> has no filename attribute");
    out.v = UrdfGeometry::Mesh{text(f), optional_vector<3>(shape, "scale")};
  } else {
    refuse(ctx.prefix() + "unknown geometry <" + std::string(kind) + ">");
  }
  return out;
}

UrdfLink link_of(const pugi::xml_node& el) {
  const pugi::xml_attribute name = el.attribute("name");
  if (!name) refuse("a <link> has no name attribute");
  UrdfLink link;
  link.name = text(name);
  const Context ctx{"link", link.name};
  if (const pugi::xml_node in = el.child("inertial")) {
    UrdfInertial i;
    i.origin = origin_of(in);
    if (const pugi::xml_node m = in.child("mass")) {
      const pugi::xml_attribute a = m.attribute("value");
      if (a) i.mass_value = text(a);
      // An empty value is no number, yet no reason to refuse the file: the import drops that
      // inertial with a warning, as it does for NaN.
      i.mass = a && trim(*i.mass_value).empty() ? std::numeric_limits<double>::quiet_NaN()
                                                 : scalar(m, "value", 0.0, ctx);
    }
    if (const pugi::xml_node t = in.child("inertia")) {
      i.ixx = scalar(t, "ixx", 0.0, ctx);
      i.ixy = scalar(t, "ixy", 0.0, ctx);
      i.ixz = scalar(t, "ixz", 0.0, ctx);
      i.iyy = scalar(t, "iyy", 0.0, ctx);
      i.iyz = scalar(t, "iyz", 0.0, ctx);
      i.izz = scalar(t, "izz", 0.0, ctx);
    }
    link.inertial = i;
  }
  for (const pugi::xml_node v : el.children("visual")) {
    UrdfVisual visual;
    visual.name = text(v.attribute("name"));
    visual.origin = origin_of(v);
    visual.geometry = geometry_of(v, ctx);
    if (const pugi::xml_node m = v.child("material")) {
      UrdfMaterial mat;
      mat.name = text(m.attribute("name"));
      if (const pugi::xml_node c = m.child("color")) mat.rgba = optional_vector<4>(c, "rgba");
      visual.material = mat;
    }
    link.visuals.push_back(std::move(visual));
  }
  for (const pugi::xml_node c : el.children("collision")) {
    UrdfCollision collision;
    collision.name = text(c.attribute("name"));
    collision.origin = origin_of(c);
    collision.geometry = geometry_of(c, ctx);
    link.collisions.push_back(std::move(collision));
  }
  return link;
}

std::optional<UrdfJointType> joint_type(std::string_view s) {
  static constexpr std::pair<const char*, UrdfJointType> TYPES[] = {
      {"revolute", UrdfJointType::Revolute}, {"continuous", UrdfJointType::Continuous},
      {"prismatic", UrdfJointType::Prismatic}, {"fixed", UrdfJointType::Fixed},
      {"floating", UrdfJointType::Floating}, {"planar", UrdfJointType::Planar},
      {"spherical", UrdfJointType::Spherical}};
  for (const auto& [word, type] : TYPES) {
    if (s == word) return type;
  }
  return std::nullopt;
}

std::string link_ref(const pugi::xml_node& el, const char* which, const Context& ctx) {
  const pugi::xml_node ref = el.child(which);
  const pugi::xml_attribute link = ref.attribute("link");
  if (!link) refuse(ctx.prefix() + "no <" + which + " link=\"...\">");
  return text(link);
}

UrdfJoint joint_of(const pugi::xml_node& el) {
  const pugi::xml_attribute name = el.attribute("name");
  if (!name) refuse("a <joint> has no name attribute");
  UrdfJoint j;
  j.name = text(name);
  const Context ctx{"joint", j.name};
  const pugi::xml_attribute type = el.attribute("type");
  if (!type) refuse(ctx.prefix() + "no type attribute");
  const auto t = joint_type(type.value());
  if (!t) refuse(ctx.prefix() + "unknown joint type " + quoted_text(type.value()));
  j.type = *t;
  j.origin = origin_of(el);
  j.parent = link_ref(el, "parent", ctx);
  j.child = link_ref(el, "child", ctx);
  if (const pugi::xml_node a = el.child("axis")) {
    if (auto xyz = optional_vector<3>(a, "xyz")) j.axis = *xyz;
  }
  if (const pugi::xml_node l = el.child("limit")) {
    j.limit = UrdfLimit{scalar(l, "lower", 0.0, ctx), scalar(l, "upper", 0.0, ctx),
                        scalar(l, "effort", 0.0, ctx), scalar(l, "velocity", 0.0, ctx)};
  }
  if (const pugi::xml_node d = el.child("dynamics")) {
    j.dynamics = UrdfDynamics{scalar(d, "damping", 0.0, ctx), scalar(d, "friction", 0.0, ctx)};
  }
  if (const pugi::xml_node m = el.child("mimic")) {
    const pugi::xml_attribute of = m.attribute("joint");
    if (!of) refuse(ctx.prefix() + "<mimic> has no joint attribute");
    j.mimic = UrdfMimic{text(of), scalar(m, "multiplier", 1.0, ctx), scalar(m, "offset", 0.0, ctx)};
  }
  if (const pugi::xml_node s = el.child("safety_controller")) {
    j.safety_controller =
        UrdfSafetyController{scalar(s, "soft_lower_limit", 0.0, ctx),
                             scalar(s, "soft_upper_limit", 0.0, ctx),
                             scalar(s, "k_position", 0.0, ctx), scalar(s, "k_velocity", 0.0, ctx)};
  }
  return j;
}

// Line and column (both from 1, the column in characters) of a byte offset.
std::string position(std::string_view text, ptrdiff_t offset) {
  const size_t end = std::min(text.size(), static_cast<size_t>(std::max<ptrdiff_t>(offset, 0)));
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

namespace {

// parse_urdf; a text in `owner` is released once the XML library holds its own copy of it.
Result<UrdfRobot, UrdfParseError> parse_urdf_text(std::string_view text_in, std::string* owner) {
  if (!is_valid_utf8(text_in)) return err(UrdfParseError{NOT_UTF8_TEXT});
  pugi::xml_document doc;
  // Entities stay unexpanded and the DOCTYPE is skipped: no external content is ever read.
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text_in.data(), text_in.size(), options, pugi::encoding_utf8);
  // The XML library reports a failed allocation as a parse result, not as std::bad_alloc.
  if (parsed.status == pugi::status_out_of_memory) return err(UrdfParseError{OUT_OF_MEMORY_TEXT});
  if (!parsed) {
    return err(UrdfParseError{std::string("XML error: ") + parsed.description() + " at " +
                              position(text_in, parsed.offset)});
  }
  size_t elements = 0;
  for (const pugi::xml_node n : doc.children()) {
    if (n.type() == pugi::node_element) ++elements;
  }
  const pugi::xml_node top = doc.document_element();
  if (!top) return err(UrdfParseError{"no <robot> element: the file holds no XML element"});
  if (std::strcmp(top.name(), "robot") != 0) {
    return err(UrdfParseError{"the top element is <" + std::string(top.name()) +
                              ">, not <robot>"});
  }
  if (elements > 1) return err(UrdfParseError{"more than one top element beside <robot>"});
  if (owner != nullptr) std::string().swap(*owner);
  try {
    UrdfRobot robot;
    robot.name = text(top.attribute("name"));
    // Counted first so that a file of many links fills its lists without moving them, on
    // huge pages where they are large.
    size_t links = 0, joints = 0;
    for (const pugi::xml_node el : top.children()) {
      if (el.type() != pugi::node_element) continue;
      links += std::strcmp(el.name(), "link") == 0;
      joints += std::strcmp(el.name(), "joint") == 0;
    }
    reserve_on_huge_pages(robot.links, links);
    reserve_on_huge_pages(robot.joints, joints);
    // In file order, so that the first fault in the file is the one reported.
    for (const pugi::xml_node el : top.children()) {
      if (el.type() != pugi::node_element) continue;
      if (std::strcmp(el.name(), "link") == 0) robot.links.push_back(link_of(el));
      if (std::strcmp(el.name(), "joint") == 0) robot.joints.push_back(joint_of(el));
    }
    return robot;
  } catch (const Refusal& r) {
    return err(UrdfParseError{r.message});
  }
}

}  // namespace

Result<UrdfRobot, UrdfParseError> parse_urdf(std::string_view text) { return parse_urdf_text(text, nullptr); }

Result<UrdfRobot, UrdfParseError> parse_urdf_owned(std::string text) { return parse_urdf_text(text, &text); }

}  // namespace palvex
