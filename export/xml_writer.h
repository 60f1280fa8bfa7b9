// The indenting XML text writer and the number texts shared by the MJCF and URDF writers:
// one element, end tag or comment per line, two blanks per nesting level (up to
// XML_MAX_INDENT_DEPTH levels), "\n" line ends,
// escaped attribute values; and the locale-free number texts of every exported number.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/robot.h"

namespace palvex {

// One attribute: the name is written as given, the value escaped by xml_escape.
struct XmlAttr {
  std::string name;
  std::string value;
};

using XmlAttrs = std::vector<XmlAttr>;

// Lines nested deeper than this are indented as at this depth. MJCF nests a chain's bodies one
// inside the other, and full indentation would make a long chain's file grow with the square
// of its length.
inline constexpr size_t XML_MAX_INDENT_DEPTH = 32;

// Where a streaming XmlWriter hands its text: one piece after another, false when a piece
// could not be taken (the writer then drops the rest).
using XmlPieceSink = std::function<bool(std::string_view piece)>;

// Appends a document line by line; starts with the XML declaration at depth 0. Attributes are
// written in the order given. Opens and closes must pair up; the writer does not check it.
// Built with a sink, it hands the text on in pieces of about XML_PIECE_BYTES as lines are
// completed, so that a large document is never held whole.
class XmlWriter {
 public:
  XmlWriter();
  // The sink must outlive the writer.
  explicit XmlWriter(const XmlPieceSink& sink);

  // One tag line at the current depth ending in `terminator` (">" or "/>"); depth unchanged.
  void write_tag(std::string_view name, std::span<const XmlAttr> attrs, std::string_view terminator);
  // A start tag, then one level deeper. Attributes written in place ({{"name", value}, …})
  // are read from the list itself, without a vector copied from it for every tag.
  void open(std::string_view name, std::span<const XmlAttr> attrs = {});
  void open(std::string_view name, std::initializer_list<XmlAttr> attrs) {
    open(name, std::span<const XmlAttr>(attrs.begin(), attrs.size()));
  }
  // An empty-element tag.
  void empty(std::string_view name, std::span<const XmlAttr> attrs = {});
  void empty(std::string_view name, std::initializer_list<XmlAttr> attrs) {
    empty(name, std::span<const XmlAttr>(attrs.begin(), attrs.size()));
  }
  // One level up, then the end tag.
  void close(std::string_view name);
  // A comment line; every "--" is broken up by a blank, nothing else is escaped.
  void comment(std::string_view text);

  // A tag made attribute by attribute, for the writers' many tags: no attribute list and no
  // value text is built apart. begin, then attributes in order, then end_open (one level
  // deeper, as open) or end_empty; the same text as open or empty with those attributes.
  void begin(std::string_view name);
  void attr(std::string_view name, std::string_view value);
  // A number through append_number, or numbers separated by blanks.
  void attr_number(std::string_view name, double x);
  void attr_numbers(std::string_view name, std::initializer_list<double> xs);
  void attr_vec3(std::string_view name, const Vec3& v);
  // Inertia tensor entries through append_tensor_number, separated by blanks.
  void attr_tensor_number(std::string_view name, double x) { attr_tensor_numbers(name, {x}); }
  void attr_tensor_numbers(std::string_view name, std::initializer_list<double> xs);
  // The attributes of mjcf_pose_attrs(pose).
  void attr_mjcf_pose(const Pose& pose);
  void end_open();
  void end_empty();

  // Hands what is left to the sink; true when every piece was taken. Without a sink, true.
  bool finish();

  // The document written so far; with a sink, only what it has not been handed yet.
  const std::string& text() const { return out_; }
  // The document written so far, handed out whole.
  std::string take() && { return std::move(out_); }

 private:
  void indent();
  void end_line();
  std::string out_;
  size_t depth_ = 0;
  const XmlPieceSink* sink_ = nullptr;
  bool sink_failed_ = false;
};

// About the size of the pieces a streaming XmlWriter hands on: small enough to stay in the
// processor's cache between being made and being written out.
inline constexpr size_t XML_PIECE_BYTES = size_t{64} << 10;

// The attribute value with " & ' < > replaced by their entities, and tab, line feed and
// carriage return by character references (&#9; &#10; &#13;), which a reader keeps where it
// would turn the raw characters into blanks; everything else copied unchanged.
std::string xml_escape(std::string_view text);
// xml_escape(text) appended to out.
void append_xml_escaped(std::string& out, std::string_view text);

// The first thing in a text that no XML 1.0 document can carry: bytes that are not UTF-8
// (no code point), or a character outside XML's character set (a C0 control other than tab,
// line feed and carriage return, U+FFFE or U+FFFF). Nothing when the text can be written.
struct XmlTextFault {
  std::optional<char32_t> code_point;
};
std::optional<XmlTextFault> xml_text_fault(std::string_view text);

// The text of one exported number: twelve decimals, correctly rounded (ties to even), trailing
// zeros and point removed, "0" for anything that rounds to zero; a non-zero value below 1e-6 in
// magnitude is written with its shortest round-trip digits in exponent form ("4.2e-13") so that
// tiny inertias keep their value. "NaN", "inf", "-inf" for the special values.
std::string format_number(double x);
// format_number(x) appended to out.
void append_number(std::string& out, double x);

// The text of one inertia tensor entry: the shortest digits that read back to the value, plain
// from 1e-6 up and in format_number's exponent form below; "0" for either zero. A slender or flat
// part's small principal moment is a difference of entries, and twelve decimals would lose it.
std::string format_tensor_number(double x);
// format_tensor_number(x) appended to out.
void append_tensor_number(std::string& out, double x);

// "x y z", each through format_number.
std::string format_vec3(const Vec3& v);
// format_vec3(v) appended to out.
void append_vec3(std::string& out, const Vec3& v);

// "w x y z" of the rotation divided by its length (scalar first); a zero quaternion gives NaNs.
std::string format_quat_wxyz(const Quat& r);
// format_quat_wxyz(r) appended to out.
void append_quat_wxyz(std::string& out, const Quat& r);

// MJCF pos and quat of a pose, each left out when it is the identity (quat by its text
// "1 0 0 0"); pos comes before quat.
XmlAttrs mjcf_pose_attrs(const Pose& pose);
// mjcf_pose_attrs(pose) added at the end of attrs.
void add_mjcf_pose_attrs(XmlAttrs& attrs, const Pose& pose);

}  // namespace palvex
