#include "export/xml_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/text.h"

namespace palvex {

XmlWriter::XmlWriter() : out_("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n") {}

void XmlWriter::indent() { out_.append(2 * std::min(depth_, kXmlMaxIndentDepth), ' '); }

void XmlWriter::write_tag(std::string_view name, const XmlAttrs& attrs,
                          std::string_view terminator) {
  indent();
  out_ += '<';
  out_ += name;
  for (const XmlAttr& a : attrs) {
    out_ += ' ';
    out_ += a.name;
    out_ += "=\"";
    out_ += xml_escape(a.value);
    out_ += '"';
  }
  out_ += terminator;
  out_ += '\n';
}

void XmlWriter::open(std::string_view name, const XmlAttrs& attrs) {
  write_tag(name, attrs, ">");
  ++depth_;
}

void XmlWriter::empty(std::string_view name, const XmlAttrs& attrs) {
  write_tag(name, attrs, "/>");
}

void XmlWriter::close(std::string_view name) {
  --depth_;
  indent();
  out_ += "</";
  out_ += name;
  out_ += ">\n";
}

void XmlWriter::comment(std::string_view text) {
  indent();
  out_ += "<!-- ";
  for (size_t i = 0; i < text.size(); ++i) {
    out_ += text[i];
    if (text[i] == '-' && i + 1 < text.size() && text[i + 1] == '-') out_ += ' ';
  }
  out_ += " -->\n";
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '\'': out += "&apos;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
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
std::string shortest_exponent(double x) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string s(buf, res.ptr);
  const size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  std::string sign;
  if (!exp.empty() && (exp[0] == '-' || exp[0] == '+')) {
    if (exp[0] == '-') sign = "-";
    exp.erase(0, 1);
  }
  const size_t nz = exp.find_first_not_of('0');
  exp = nz == std::string::npos ? "0" : exp.substr(nz);
  return mantissa + "e" + sign + exp;
}

}  // namespace

std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x != 0.0 && std::fabs(x) < 1e-6) return shortest_exponent(x);
  char buf[400];  // 1.8e308 has 309 digits before the point
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 12);
  std::string s(buf, res.ptr);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  if (s.empty() || s == "-" || s == "-0") return "0";
  return s;
}

std::string format_vec3(const Vec3& v) {
  return format_number(v[0]) + " " + format_number(v[1]) + " " + format_number(v[2]);
}

std::string format_quat_wxyz(const Quat& r) {
  const double s = 1.0 / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
  return format_number(r[3] * s) + " " + format_number(r[0] * s) + " " +
         format_number(r[1] * s) + " " + format_number(r[2] * s);
}

XmlAttrs mjcf_pose_attrs(const Pose& pose) {
  XmlAttrs attrs;
  if (pose.t[0] != 0.0 || pose.t[1] != 0.0 || pose.t[2] != 0.0) {
    attrs.push_back({"pos", format_vec3(pose.t)});
  }
  std::string q = format_quat_wxyz(pose.r);
  if (q != "1 0 0 0") attrs.push_back({"quat", std::move(q)});
  return attrs;
}

}  // namespace palvex
