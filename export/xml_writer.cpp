#include "export/xml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "base/text.h"

namespace palvex {

XmlWriter::XmlWriter() : out_("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") {}

XmlWriter::XmlWriter(const XmlPieceSink& sink) : XmlWriter() {
  out_.reserve(XML_PIECE_BYTES + XML_PIECE_BYTES / 4);
  sink_ = &sink;
}

void XmlWriter::indent() { out_.append(2 * std::min(depth_, XML_MAX_INDENT_DEPTH), ' '); }

// Hands on the text of complete lines once a piece's worth is there.
void XmlWriter::end_line() {
  if (sink_ == nullptr || out_.size() < XML_PIECE_BYTES) return;
  if (!sink_failed_ && !(*sink_)(out_)) sink_failed_ = true;
  out_.clear();
}

bool XmlWriter::finish() {
  if (sink_ == nullptr) return true;
  if (!sink_failed_ && !out_.empty() && !(*sink_)(out_)) sink_failed_ = true;
  out_.clear();
  return !sink_failed_;
}

void XmlWriter::begin(std::string_view name) {
  indent();
  out_ += '<';
  out_ += name;
}

void XmlWriter::attr(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_xml_escaped(out_, value);
  out_ += '"';
}

// A number's text holds nothing to escape.
void XmlWriter::attr_number(std::string_view name, double x) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_number(out_, x);
  out_ += '"';
}

namespace {

// name="x y …" with each number's text made by `append`.
void append_numbers_attr(std::string& out, std::string_view name, std::initializer_list<double> xs,
                         void (*append)(std::string&, double)) {
  out += ' ';
  out += name;
  out += "=\"";
  bool first = true;
  for (double x : xs) {
    if (!first) out += ' ';
    first = false;
    append(out, x);
  }
  out += '"';
}

}  // namespace

void XmlWriter::attr_numbers(std::string_view name, std::initializer_list<double> xs) {
  append_numbers_attr(out_, name, xs, append_number);
}

void XmlWriter::attr_tensor_numbers(std::string_view name, std::initializer_list<double> xs) {
  append_numbers_attr(out_, name, xs, append_tensor_number);
}

void XmlWriter::attr_vec3(std::string_view name, const Vec3& v) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  append_vec3(out_, v);
  out_ += '"';
}

namespace {

// The rules of mjcf_pose_attrs: pos unless zero, quat unless its text is the identity's.
bool mjcf_pos_written(const Pose& pose) {
  return pose.t[0] != 0.0 || pose.t[1] != 0.0 || pose.t[2] != 0.0;
}
constexpr std::string_view MJCF_IDENTITY_QUAT = "1 0 0 0";

}  // namespace

void XmlWriter::attr_mjcf_pose(const Pose& pose) {
  if (mjcf_pos_written(pose)) attr_vec3("pos", pose.t);
  // The quaternion's text is made where it goes and taken back when it is the identity's.
  const size_t mark = out_.size();
  out_ += " quat=\"";
  const size_t value = out_.size();
  append_quat_wxyz(out_, pose.r);
  if (std::string_view(out_).substr(value) == MJCF_IDENTITY_QUAT) {
    out_.resize(mark);
  } else {
    out_ += '"';
  }
}

void XmlWriter::end_open() {
  out_ += ">\n";
  ++depth_;
  end_line();
}

void XmlWriter::end_empty() {
  out_ += "/>\n";
  end_line();
}

void XmlWriter::write_tag(std::string_view name, std::span<const XmlAttr> attrs,
                          std::string_view terminator) {
  begin(name);
  for (const XmlAttr& a : attrs) attr(a.name, a.value);
  out_ += terminator;
  out_ += '\n';
  end_line();
}

void XmlWriter::open(std::string_view name, std::span<const XmlAttr> attrs) {
  write_tag(name, attrs, ">");
  ++depth_;
}

void XmlWriter::empty(std::string_view name, std::span<const XmlAttr> attrs) {
  write_tag(name, attrs, "/>");
}

void XmlWriter::close(std::string_view name) {
  --depth_;
  indent();
  out_ += "</";
  out_ += name;
  out_ += ">\n";
  end_line();
}

void XmlWriter::comment(std::string_view text) {
  indent();
  out_ += "<!-- ";
  // Copied up to and including each "-" that starts a "--", then the blank.
  size_t start = 0;
  for (size_t dash = text.find("--"); dash != std::string_view::npos; dash = text.find("--", dash + 1)) {
    out_.append(text.data() + start, dash + 1 - start);
    out_ += ' ';
    start = dash + 1;
  }
  out_.append(text.data() + start, text.size() - start);
  out_ += " -->\n";
  end_line();
}

namespace {

bool needs_escape(char c) {
  switch (c) {
    case '"': case '&': case '\'': case '<': case '>': case '\t': case '\n': case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

void append_xml_escaped(std::string& out, std::string_view text) {
  // Runs without a special character are copied in one piece.
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!needs_escape(c)) continue;
    out.append(text.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      default: out += "&#13;"; break;
    }
  }
  out.append(text.data() + start, text.size() - start);
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

std::optional<XmlTextFault> xml_text_fault(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const std::optional<Utf8Char> c = utf8_char_at(text, i);
    if (!c) return XmlTextFault{std::nullopt};
    const char32_t cp = c->code_point;
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
      return XmlTextFault{cp};
    }
    i += c->length;
  }
  return std::nullopt;
}

namespace {

// Shortest round-trip digits in exponent form without padding or "+": 4.2e-13, -1e-7.
void append_shortest_exponent(std::string& out, double x) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = s.find('e');
  out.append(s.substr(0, e));
  out += 'e';
  std::string_view exp = s.substr(e + 1);
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
    if (exp[0] == '-') out += '-';
    exp.remove_prefix(1);
  }
  const size_t nz = exp.find_first_not_of('0');
  out.append(nz == std::string_view::npos ? std::string_view("0") : exp.substr(nz));
}

// Below this magnitude half a unit in the last place is under half of 1e-12, so the value's
// shortest round-trip text, when it has at most twelve decimals, is also its correctly rounded
// twelve-decimal text with the trailing zeros removed. The shortest text is much cheaper to get.
constexpr double SHORTEST_IS_FIXED_BELOW = 4096.0;

// A value below SHORTEST_IS_FIXED_BELOW that is a decimal of at most six places, as most
// numbers typed into a robot file are, is written from that decimal's integer digits: its
// twelve-decimal text is the decimal itself, since the value lies within half a unit in the
// last place (under 5e-13 there) of it. The decimal is found by scaling and rounding, and
// kept only when dividing it back gives the value exactly (the division is correctly rounded
// and every integer involved is exact in a double). Returns false for any other value.
bool append_six_place_decimal(std::string& out, double x) {
  constexpr double SCALE = 1e6;
  const double scaled = std::nearbyint(x * SCALE);
  if (scaled / SCALE != x) return false;
  uint64_t units = static_cast<uint64_t>(std::fabs(scaled));
  char buf[32];
  char* end = buf + sizeof buf;
  char* p = end;
  uint64_t fraction = units % 1000000;
  units /= 1000000;
  if (fraction != 0) {
    int places = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --places;
    }
    for (; places > 0; --places) {
      *--p = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    *--p = '.';
  }
  do {
    *--p = static_cast<char>('0' + units % 10);
    units /= 10;
  } while (units != 0);
  if (x < 0.0) *--p = '-';
  out.append(p, static_cast<size_t>(end - p));
  return true;
}

}  // namespace

void append_number(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x > 0 ? "inf" : "-inf";
    return;
  }
  if (x == 0.0) {
    out += '0';
    return;
  }
  const double mag = std::fabs(x);
  if (mag < 1e-6) {
    append_shortest_exponent(out, x);
    return;
  }
  if (mag < SHORTEST_IS_FIXED_BELOW && append_six_place_decimal(out, x)) return;
  char buf[400];  // 1.8e308 has 309 digits before the point
  if (mag < SHORTEST_IS_FIXED_BELOW) {
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    const size_t point = s.find('.');
    if (point == std::string_view::npos || s.size() - point - 1 <= 12) {
      out.append(s);
      return;
    }
  }
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 12);
  char* end = res.ptr;
  while (end > buf && end[-1] == '0') --end;
  if (end > buf && end[-1] == '.') --end;
  const std::string_view s(buf, static_cast<size_t>(end - buf));
  if (s.empty() || s == "-" || s == "-0") {
    out += '0';
    return;
  }
  out.append(s);
}

std::string format_number(double x) {
  std::string s;
  append_number(s, x);
  return s;
}

void append_tensor_number(std::string& out, double x) {
  // Zero, the special values and the exponent form below 1e-6 already carry every digit.
  if (!std::isfinite(x) || x == 0.0 || std::fabs(x) < 1e-6) {
    append_number(out, x);
    return;
  }
  char buf[400];  // 1.8e308 has 309 digits before the point
  const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  out.append(buf, static_cast<size_t>(res.ptr - buf));
}

std::string format_tensor_number(double x) {
  std::string s;
  append_tensor_number(s, x);
  return s;
}

void append_vec3(std::string& out, const Vec3& v) {
  append_number(out, v[0]);
  out += ' ';
  append_number(out, v[1]);
  out += ' ';
  append_number(out, v[2]);
}

std::string format_vec3(const Vec3& v) {
  std::string s;
  s.reserve(48);
  append_vec3(s, v);
  return s;
}

void append_quat_wxyz(std::string& out, const Quat& r) {
  const Quat q = quat_normalized(r);
  append_number(out, q[3]);
  out += ' ';
  append_number(out, q[0]);
  out += ' ';
  append_number(out, q[1]);
  out += ' ';
  append_number(out, q[2]);
}

std::string format_quat_wxyz(const Quat& r) {
  std::string out;
  out.reserve(64);
  append_quat_wxyz(out, r);
  return out;
}

void add_mjcf_pose_attrs(XmlAttrs& attrs, const Pose& pose) {
  if (mjcf_pos_written(pose)) attrs.push_back({"pos", format_vec3(pose.t)});
  std::string q = format_quat_wxyz(pose.r);
  if (q != MJCF_IDENTITY_QUAT) attrs.push_back({"quat", std::move(q)});
}

XmlAttrs mjcf_pose_attrs(const Pose& pose) {
  XmlAttrs attrs;
  add_mjcf_pose_attrs(attrs, pose);
  return attrs;
}

}  // namespace palvex
