// The document text: the exact layout the writer produces and the reading rules with their
// refusal texts and positions.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/file.h"

namespace palvex {
namespace {

// Serializes under the current schema version and returns the bytes as they stand, with no newline
// after the last brace. A refusal is only an EXPECT failure, so the caller still receives whatever
// text was built before it.
std::string write(const Robot& robot) {
  std::string out;
  JsonWriter w(out);
  // No field pointer is passed here, so a NaN or infinity would come out as null without being
  // noticed. Tests that care about non-finite numbers call serialize themselves.
  auto r = FileV1{SCHEMA_VERSION, robot}.serialize(w);
  EXPECT_TRUE(r.ok()) << r.error().to_string();
  return out;
}

// Takes the numbers as text, so the expected digits are spelled out and not produced by the
// formatting under test. The alpha value is fixed at 1.0 and the elements sit two spaces deeper
// than the brackets.
std::string colour_lines(const char* indent, const char* a, const char* b, const char* c) {
  std::string i = indent;
  return i + "\"color\": [\n" + i + "  " + a + ",\n" + i + "  " + b + ",\n" + i + "  " + c + ",\n" + i +
         "  1.0\n" + i + "]\n";
}

// The indents of six and eight spaces are fixed for an entry of the robot's "materials" map.
// `last` drops the comma after the closing brace, since the layout has no trailing commas.
std::string material(const char* name, const char* density, const char* a, const char* b, const char* c,
                     bool last) {
  return std::string("      \"") + name + "\": {\n        \"density\": " + density + ",\n" +
         colour_lines("        ", a, b, c) + "      }" + (last ? "\n" : ",\n");
}

// Materials are listed in byte order of their names, which puts the capitals of ABS and PLA before
// aluminium. The plus signs are needed around the material() calls, because only neighbouring
// literals join by themselves. The text ends at the brace, without a newline.
const std::string DEFAULT_TEXT =
    "{\n"
    "  \"schema_version\": 1,\n"
    "  \"robot\": {\n"
    "    \"name\": \"robot\",\n"
    "    \"links\": {\n"
    "      \"l0\": {\n"
    "        \"name\": \"base_link\",\n"
    "        \"visuals\": [],\n"
    "        \"collision\": \"SameAsVisual\",\n"
    "        \"inertial\": {\n"
    "          \"Computed\": {\n"
    "            \"density_override\": null\n"
    "          }\n"
    "        },\n"
    "        \"material\": null\n"
    "      }\n"
    "    },\n"
    "    \"joints\": {},\n"
    "    \"frames\": {},\n"
    "    \"assets\": {},\n"
    "    \"root\": \"l0\",\n"
    "    \"materials\": {\n" +
    material("ABS", "1040.0", "0.2", "0.45", "0.85", false) +
    material("PLA", "1240.0", "0.9", "0.55", "0.2", false) +
    material("aluminium", "2700.0", "0.77", "0.78", "0.8", false) +
    material("nylon", "1150.0", "0.92", "0.92", "0.85", false) +
    material("rubber", "1100.0", "0.15", "0.15", "0.15", false) +
    material("steel", "7850.0", "0.45", "0.47", "0.5", true) +
    "    },\n"
    "    \"next_id\": 1\n"
    "  }\n"
    "}";

// Pins the layout in both directions against one fixed text, so a change of indent, key order or
// number format shows up here even if writer and reader still agree with each other.
TEST(DocumentText, DefaultRobotByteForByte) {
  EXPECT_EQ(write(default_robot()), DEFAULT_TEXT);
  // Reads the fixed text, not the writer's output, so this half still tells something when the
  // comparison above has failed.
  auto back = read_document(DEFAULT_TEXT);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back.value().robot, default_robot());
}

// A document written by hand: keys out of order, array forms, optional keys left out,
// integers for floats, numbers near the notation limits and the largest u64 hash.
const char* MESSY = R"({"robot": {
  "next_id": 9, "root": "l0", "name": "messy",
  "materials": {"steel": [7850, [0.45, 0.47, 0.5, 1]], "ABS": {"color": [0, 0, 1, 1], "density": 1040}},
  "assets": {"m1": {"scale": 2, "content_hash": 18446744073709551615, "path": "meshes/base.stl"}},
  "frames": {"f7": ["tip", "l003", [[0, 0, 1.5e-7], [0, 0, 0, 1]]]},
  "joints": {"j4": ["elbow", {"Revolute": null}, "l0", "l3", [[0.1, 0.30000000000000004, 0], [0, 0, 0, 1]],
                    [0, 0, 1], null, [0, 0.5, 0]]},
  "links": {
    "l3": {"name": "arm", "visuals": [], "collision": {"Primitives": [{"Sphere": [[[0, 0, 0], [0, 0, 0, 1]], 1e-6]}]},
           "inertial": {"Override": {"inertia": [1, 0, 0, 0, 1, 0, 0, 0, 1], "com": [0, 0, 0], "mass": 1e16}}},
    "l0": {"visuals": [{"mesh": "m1", "id": "g2", "pose": {"r": [0, 0, 0, 1], "t": [-0.0, 1e15, 123456789012]}}],
           "name": "base", "inertial": {"Computed": {}}, "collision": "ConvexHull", "material": "steel"}
  }
}, "schema_version": 1}
)";

// A struct may be given as an array of its fields in order: frame f7 is name, parent, pose. The
// reader takes this and the shuffled keys, and the writer turns both into the one canonical form.
TEST(DocumentText, HandWrittenFormsComeBackCanonical) {
  auto file = read_document(MESSY);
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  const Robot& r = file.value().robot;
  // This is 2^64 - 1. A double cannot hold it and would round it to 2^64, so the test fails if the
  // hash ever passes through floating point.
  EXPECT_EQ(r.assets.at(MeshId(1)).content_hash, 18446744073709551615ull);
  // The parent is written "l003" in the text. Leading zeros are accepted and dropped, so it is the
  // same id as "l3".
  EXPECT_EQ(r.frames.at(FrameId(7)).parent, LinkId(3));
  // -0.0 compares equal to 0.0, so an equality check could not see a lost sign; the sign bit does.
  EXPECT_TRUE(std::signbit(r.links.at(LinkId(0)).visuals[0].pose.t[0]));
  EXPECT_FALSE(r.joints.at(JointId(4)).limits.has_value());
  // Optional values that were left out appear as explicit nulls, and l0 comes before l3 although
  // the input has them the other way round. Floats always show a fraction or an exponent: 1e15
  // becomes 1000000000000000.0, 1e16 becomes 1e+16, and 1e-6 keeps its exponent.
  const std::string expected = R"({
  "schema_version": 1,
  "robot": {
    "name": "messy",
    "links": {
      "l0": {
        "name": "base",
        "visuals": [
          {
            "id": "g2",
            "mesh": "m1",
            "pose": {
              "t": [
                -0.0,
                1000000000000000.0,
                123456789012.0
              ],
              "r": [
                0.0,
                0.0,
                0.0,
                1.0
              ]
            },
            "color": null
          }
        ],
        "collision": "ConvexHull",
        "inertial": {
          "Computed": {
            "density_override": null
          }
        },
        "material": "steel"
      },
      "l3": {
        "name": "arm",
        "visuals": [],
        "collision": {
          "Primitives": [
            {
              "Sphere": {
                "pose": {
                  "t": [
                    0.0,
                    0.0,
                    0.0
                  ],
                  "r": [
                    0.0,
                    0.0,
                    0.0,
                    1.0
                  ]
                },
                "radius": 1e-6
              }
            }
          ]
        },
        "inertial": {
          "Override": {
            "mass": 1e+16,
            "com": [
              0.0,
              0.0,
              0.0
            ],
            "inertia": [
              1.0,
              0.0,
              0.0,
              0.0,
              1.0,
              0.0,
              0.0,
              0.0,
              1.0
            ]
          }
        },
        "material": null
      }
    },
    "joints": {
      "j4": {
        "name": "elbow",
        "kind": "Revolute",
        "parent": "l0",
        "child": "l3",
        "origin": {
          "t": [
            0.1,
            0.30000000000000004,
            0.0
          ],
          "r": [
            0.0,
            0.0,
            0.0,
            1.0
          ]
        },
        "axis": [
          0.0,
          0.0,
          1.0
        ],
        "limits": null,
        "dynamics": {
          "damping": 0.0,
          "friction": 0.5,
          "armature": 0.0
        }
      }
    },
    "frames": {
      "f7": {
        "name": "tip",
        "parent": "l3",
        "pose": {
          "t": [
            0.0,
            0.0,
            1.5e-7
          ],
          "r": [
            0.0,
            0.0,
            0.0,
            1.0
          ]
        }
      }
    },
    "assets": {
      "m1": {
        "path": "meshes/base.stl",
        "content_hash": 18446744073709551615,
        "scale": 2.0,
        "fix_up": null
      }
    },
    "root": "l0",
    "materials": {
      "ABS": {
        "density": 1040.0,
        "color": [
          0.0,
          0.0,
          1.0,
          1.0
        ]
      },
      "steel": {
        "density": 7850.0,
        "color": [
          0.45,
          0.47,
          0.5,
          1.0
        ]
      }
    },
    "next_id": 9
  }
})";
  EXPECT_EQ(write(r), expected);
  // The canonical text must mean the same as the untidy one, so rewriting a document in this form
  // loses nothing that the comparison covers.
  EXPECT_EQ(read_document(expected).value(), file.value());
}

TEST(DocumentText, IdMapsRunInNumericOrderAndStringsAreEscaped) {
  Robot r = default_robot();
  // Quote, backslash and tab must be escaped, while the two bytes C3 A9 form one valid UTF-8
  // character and must pass through unescaped.
  r.name = "a\"b\\c\td\xC3\xA9";
  // The ids have one and two digits on purpose. Sorted as text, l11 and l15 would come before l3;
  // sorted as numbers the order is 0, 3, 7, 11, 15.
  for (uint32_t id : {15u, 3u, 11u, 7u}) r.links[LinkId(id)].name = "x";
  std::string text = write(r);
  EXPECT_NE(text.find("\"name\": \"a\\\"b\\\\c\\td\xC3\xA9\""), std::string::npos);
  // The quotes belong to the search, so one id cannot match inside a longer one. For l0 the first
  // hit is its key in "links", because "root", which also holds "l0", is written later.
  size_t l0 = text.find("\"l0\""), l3 = text.find("\"l3\""), l7 = text.find("\"l7\""),
         l11 = text.find("\"l11\""), l15 = text.find("\"l15\"");
  EXPECT_TRUE(l0 < l3 && l3 < l7 && l7 < l11 && l11 < l15);
}

// The robot only has to be well formed, not sensible: links without joints are fine here, since
// reading a document does not check how its parts refer to each other.
TEST(DocumentText, EveryVariantFormReadsBack) {
  Robot r = default_robot();
  Link& l = r.links[LinkId(0)];
  l.collision.v = CollisionPolicy::Primitives{};  // empty list writes []
  Link box_link;
  box_link.name = "b";
  Primitive box{Primitive::Box{Pose{}, {0.2, 0.2, 0.1}}};
  // The pose is moved off the default so that a reader which ignored it, or swapped it with radius
  // or length, would not compare equal.
  Primitive cyl{Primitive::Cylinder{Pose{{0, 0, 0.5}, {0, 0, 0, 1}}, 0.1, 0.3}};
  Primitive cap{Primitive::Capsule{Pose{}, 0.05, 0.2}};
  box_link.collision.v = CollisionPolicy::Primitives{{box, cyl, cap}};
  box_link.inertial.v = InertialSpec::Hybrid{2.5};
  r.links[LinkId(5)] = box_link;
  Link mesh_link;
  mesh_link.name = "m";
  // Geom g8 refers to mesh m9, which is added to the assets further down. Its colour is set here,
  // while the default form of an optional colour, null, is covered by other tests.
  mesh_link.collision.v = CollisionPolicy::Meshes{{Geom{GeomId(8), MeshId(9), Pose{}, Rgba{1, 0, 0, 1}}}};
  mesh_link.inertial.v = InertialSpec::Computed{1200.0};
  r.links[LinkId(6)] = mesh_link;
  Link dec;
  dec.name = "d";
  dec.collision.v = CollisionPolicy::ConvexDecomposition{8};
  r.links[LinkId(7)] = dec;
  // Indexing creates link l10 with default values, so this also sends a link with an otherwise
  // untouched body through the round trip.
  r.links[LinkId(10)].collision.v = CollisionPolicy::None{};
  // The relative path must come back exactly as given: resolving paths belongs to loading and
  // saving files, not to the document text. The file need not exist and the hash 42 is not checked
  // against anything.
  r.assets[MeshId(9)] = MeshAsset{"../parts/x.stl", 42, 0.001, Quat{0, 0, 0.7071067811865476, 0.7071067811865476}};
  Joint j;
  j.name = "p";
  j.kind = JointKind::Prismatic;
  j.limits = Limits{-1, 1, 10, 2};
  r.joints[JointId(11)] = j;
  r.frames[FrameId(12)] = Frame{"f", LinkId(5), Pose{}};
  std::string text = write(r);
  // An empty list stays on one line as [], without a line break between the brackets.
  EXPECT_NE(text.find("\"Primitives\": []"), std::string::npos);
  auto back = read_document(text);
  ASSERT_TRUE(back.ok()) << back.error().to_string();
  EXPECT_EQ(back.value().robot, r);
  // Writing what was read must give the same bytes again. This can reveal differences that
  // comparing the robots would miss, such as the sign of a zero.
  EXPECT_EQ(write(back.value().robot), text);
}

// Byte FF can never occur in UTF-8. Both the path and the name must make serialize return an
// error, not write altered text.
TEST(DocumentText, InvalidUtf8PathStopsTheWriter) {
  Robot r = default_robot();
  r.assets[MeshId(1)].path = "bad\xFF.stl";
  std::string out;
  JsonWriter w(out);
  auto res = FileV1{1, r}.serialize(w);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error().to_string(), "path contains invalid UTF-8 characters");
  // Starts from a fresh robot so that the bad name is the only fault left. Its message names the
  // field, while the one for a path does not.
  r = default_robot();
  r.name = "bad\xFF";
  std::string out2;
  JsonWriter w2(out2);
  // The extra parentheses keep the comma inside FileV1{1, r} from splitting the macro's arguments;
  // braces do not protect it from the preprocessor.
  EXPECT_EQ((FileV1{1, r}.serialize(w2)).error().to_string(), "robot.name contains invalid UTF-8 characters");
}

// A non-finite number does not make serialize fail. It is written as null and reported only
// through the field pointer, so a caller that must not store such a value has to look at that
// string.
TEST(DocumentText, NonFiniteNumbersAreNamedByField) {
  Robot r = default_robot();
  r.assets[MeshId(1)].scale = std::nan("");
  // A second bad value, in a section written after the assets. The first one in writing order is
  // the one to be named, so the scale of m1 must win over this colour.
  r.materials["ABS"].color[2] = INFINITY;
  std::string out, field;
  JsonWriter w(out);
  ASSERT_TRUE((FileV1{1, r}.serialize(w, &field).ok()));
  EXPECT_EQ(field, "robot.assets.m1.scale");
  EXPECT_NE(out.find("\"scale\": null"), std::string::npos);
  // With the first fault gone the colour has to be reported, with its index in the array. The
  // string is emptied so that the name can come only from the second run.
  r.assets.clear();
  field.clear();
  std::string out2;
  JsonWriter w2(out2);
  ASSERT_TRUE((FileV1{1, r}.serialize(w2, &field).ok()));
  EXPECT_EQ(field, "robot.materials.ABS.color[2]");
}

// ---- reading rules ---------------------------------------------------------------------

// A small valid document, written on one line so that columns are easy to count.
const std::string BASE =
    R"({"schema_version":1,"robot":{"name":"r","links":{"l0":{"name":"b","visuals":[],"collision":"None",)"
    R"("inertial":{"Hybrid":{"mass":1}}}},"joints":{"j1":{"name":"j","kind":"Fixed","parent":"l0",)"
    R"("child":"l2","origin":{"t":[0,0,0],"r":[0,0,0,1]},"axis":[0,0,1],"dynamics":[0,0,0]}},)"
    R"("frames":{},"assets":{"m3":{"path":"a.stl","content_hash":5,"scale":1}},"root":"l0",)"
    R"("materials":{"m":{"density":1,"color":[1,1,1,1]}},"next_id":4}})";

// BASE with the first occurrence of `from` replaced by `to`.
std::string edit(const std::string& from, const std::string& to) {
  // Only the first match changes, so `from` has to be long enough to pick its place: "name" alone
  // would hit the robot's name, while "name":"b" reaches the link's.
  std::string s = BASE;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  // EXPECT does not stop the function, and replace() throws when given npos. Without this guard
  // one mistyped `from` would end the whole test instead of reporting itself.
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Gives success a text too, so accepted and refused inputs can share one table.
std::string doc_error(const std::string& text) {
  auto r = read_document(text);
  return r.ok() ? "accepted" : r.error().to_string();
}

// Shows that the unedited text is accepted, so a refusal below comes from the edit. Joint j1 names
// link l2, which is not there: reading checks the form only, and references are validated when a
// file is loaded.
TEST(DocumentReading, BaseDocumentReads) { EXPECT_EQ(doc_error(BASE), "accepted"); }

// Texts and positions are compared whole. Strictness differs by level: an unknown key is refused
// in the file object or a link, but skipped in a variant body such as Hybrid. A byte order mark is
// not skipped, and a variant without data may be written "Fixed" or {"Fixed":null}, but not
// {"Fixed":{}}.
TEST(DocumentReading, RefusalsWithTheirTextsAndPositions) {
  struct Case {
    std::string text;
    // Columns count bytes from 1, and a bad token is often reported at its last byte. The key
    // "extra" fills columns 21 to 27 and is refused at 27; the value of next_id starts at 420, so
    // -1 fails at 421 and the ten digits of 4294967296 at 429.
    std::string error;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF" + BASE, "expected value at line 1 column 1"},
      {"[1]", "invalid length 1, expected struct FileV1 with 2 elements at line 1 column 3"},
      {"7", "invalid type: integer `7`, expected struct FileV1 at line 1 column 1"},
      {BASE + " x", "trailing characters at line 1 column " + std::to_string(BASE.size() + 2)},
      // keys
      {edit("\"schema_version\":1,", "\"schema_version\":1,\"extra\":0,"),
       "unknown field `extra`, expected `schema_version` or `robot` at line 1 column 27"},
      {edit("\"visuals\":[]", "\"visualz\":[]"),
       "unknown field `visualz`, expected one of `name`, `visuals`, `collision`, `inertial`, `material` at line 1 "
       "column 75"},
      {edit("\"name\":\"b\"", "\"name\":\"b\",\"name\":\"b\""), "duplicate field `name` at line 1 column 72"},
      {edit("\"dynamics\":[0,0,0]", "\"limits\":null,\"limits\":null"),
       "duplicate field `limits` at line 1 column 276"},
      {edit("\"kind\":\"Fixed\",", ""), "missing field `kind` at line 1 column 258"},
      {edit("\"density\":1,", ""), "missing field `density` at line 1 column 395"},
      {edit("\"mass\":1", "\"mass\":1,\"extra\":[1,{\"a\":[]}]"), "accepted"},  // bodies skip unknown keys
      // array lengths
      {edit("\"t\":[0,0,0]", "\"t\":[0,0]"), "invalid length 2, expected a sequence of 3 f64 values at line 1 column 221"},
      {edit("\"t\":[0,0,0]", "\"t\":[0,0,0,0]"), "trailing characters at line 1 column 224"},
      {edit("\"r\":[0,0,0,1]", "\"r\":[0,0,1]"), "invalid length 3, expected a sequence of 4 f64 values at line 1 column 235"},
      {edit("\"color\":[1,1,1,1]", "\"color\":[1,1,1]"), "invalid length 3, expected an array of length 4 at line 1 column 404"},
      {edit("\"color\":[1,1,1,1]", "\"color\":[1,1,1,1,]"), "trailing comma at line 1 column 407"},
      {edit("\"dynamics\":[0,0,0]", "\"dynamics\":[0,0]"), "invalid length 2, expected struct Dynamics with 3 elements at line 1 column 270"},
      {edit("{\"Hybrid\":{\"mass\":1}}", "{\"Override\":{\"mass\":1,\"com\":[0,0,0],\"inertia\":[1,0,0,0,1,0,0,0]}}"),
       "invalid length 8, expected a sequence of 9 f64values at line 1 column 172"},
      // types
      {edit("\"links\":{", "\"links\":[],\"x\":{"), "invalid type: sequence, expected a map at line 1 column 48"},
      {edit("\"visuals\":[]", "\"visuals\":{}"), "invalid type: map, expected a sequence at line 1 column 76"},
      {edit("\"name\":\"b\"", "\"name\":5"), "invalid type: integer `5`, expected a string at line 1 column 63"},
      {edit("\"parent\":\"l0\"", "\"parent\":3"),
       "invalid type: integer `3`, expected an id string like \"l3\" at line 1 column 185"},
      {edit("\"scale\":1", "\"scale\":null"), "invalid type: null, expected f64 at line 1 column 347"},
      {edit("\"color\":[1,1,1,1]", "\"color\":[1,null,1,1]"), "invalid type: null, expected f32 at line 1 column 404"},
      {edit("\"path\":\"a.stl\"", "\"path\":true"), "invalid type: boolean `true`, expected path string at line 1 column 314"},
      // numbers
      {edit("\"next_id\":4", "\"next_id\":4294967296"), "invalid value: integer `4294967296`, expected u32 at line 1 column 429"},
      {edit("\"next_id\":4", "\"next_id\":-1"), "invalid value: integer `-1`, expected u32 at line 1 column 421"},
      {edit("\"next_id\":4", "\"next_id\":1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 422"},
      {edit("\"next_id\":4", "\"next_id\":-0"), "invalid type: floating point `-0.0`, expected u32 at line 1 column 421"},
      {edit("\"content_hash\":5", "\"content_hash\":18446744073709551616"),
       "invalid type: floating point `1.8446744073709552e+19`, expected u64 at line 1 column 353"},
      {edit("\"scale\":1", "\"scale\":1e400"), "number out of range at line 1 column 348"},
      // ids
      {edit("\"l0\":{\"name\"", "\"x3\":{\"name\""), "\"x3\" is not an id of the form \"l<number>\" at line 1 column 53"},
      {edit("\"j1\":{", "\"l4\":{"), "\"l4\" is not an id of the form \"j<number>\" at line 1 column 147"},
      {edit("\"root\":\"l0\"", "\"root\":\"l0 \""), "\"l0 \" is not an id of the form \"l<number>\" at line 1 column 359"},
      // variants
      {edit("\"kind\":\"Fixed\"", "\"kind\":\"fixed\""),
       "unknown variant `fixed`, expected one of `Fixed`, `Revolute`, `Continuous`, `Prismatic` at line 1 column 174"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":{\"Fixed\":null}"), "accepted"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":{\"Fixed\":{}}"), "invalid type: map, expected unit at line 1 column 176"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":{\"Fixed\":null,\"Revolute\":null}"), "expected value at line 1 column 180"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":{}"), "expected value at line 1 column 169"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":null"), "expected value at line 1 column 168"},
      {edit("\"kind\":\"Fixed\"", "\"kind\":{\"Fixed\":nil}"), "expected ident at line 1 column 178"},
      {edit("\"collision\":\"None\"", "\"collision\":\"Primitives\""),
       "invalid type: unit variant, expected newtype variant at line 1 column 103"},
      {edit("\"collision\":\"None\"", "\"collision\":\"ConvexDecomposition\""),
       "invalid type: unit variant, expected struct variant at line 1 column 112"},
      {edit("\"collision\":\"None\"", "\"collision\":{\"ConvexDecomposition\":[8]}"), "accepted"},
      {edit("\"collision\":\"None\"", "\"collision\":{\"ConvexDecomposition\":{}}"),
       "missing field `max_hulls` at line 1 column 116"},
      {edit("\"collision\":\"None\"", "\"collision\":{\"Primitives\":[\"Box\"]}"),
       "invalid type: unit variant, expected struct variant at line 1 column 112"},
      {edit("\"collision\":\"None\"", "\"collision\":{\"Cone\":1}"),
       "unknown variant `Cone`, expected one of `None`, `SameAsVisual`, `ConvexHull`, `Primitives`, `Meshes`, "
       "`ConvexDecomposition` at line 1 column 98"},
      {edit("\"inertial\":{\"Hybrid\":{\"mass\":1}}", "\"inertial\":\"Override\""),
       "invalid type: unit variant, expected struct variant at line 1 column 120"},
      {edit("\"inertial\":{\"Hybrid\":{\"mass\":1}}", "\"inertial\":{\"Computed\":{}}"), "accepted"},
      // syntax inside the robot
      {edit("\"name\":\"r\"", "\"name\":\"r\" \"x\""), "expected `,` or `}` at line 1 column 41"},
      {edit("\"name\":\"r\"", "\"name\" \"r\""), "expected `:` at line 1 column 37"},
  };
  // The edits have already run while the table was built, so a pattern that was not found is
  // reported before the first comparison. EXPECT lets the remaining cases run after a mismatch.
  for (const Case& c : cases) EXPECT_EQ(doc_error(c.text), c.error) << c.text;
}

TEST(DocumentReading, OptionalKeysReadAsAbsent) {
  // Covers both ways of having no value: material and the visual's colour are an explicit null,
  // while limits and fix_up are simply not in the text. The visual is in array form: id, mesh,
  // pose, colour.
  auto file = read_document(edit("\"visuals\":[]", "\"visuals\":[[\"g5\",\"m3\",[[0,0,0],[0,0,0,1]],null]],\"material\":null"));
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  const Robot& r = file.value().robot;
  EXPECT_FALSE(r.links.at(LinkId(0)).material.has_value());
  EXPECT_FALSE(r.links.at(LinkId(0)).visuals[0].color.has_value());
  EXPECT_FALSE(r.joints.at(JointId(1)).limits.has_value());
  EXPECT_FALSE(r.assets.at(MeshId(3)).fix_up.has_value());
}

TEST(DocumentReading, NumberConversions) {
  // Colours are stored as f32. 1e39 fits a double but not a float, so it becomes infinity and is
  // accepted, unlike 1e400, which is beyond a double and is refused as out of range.
  auto file = read_document(edit("\"color\":[1,1,1,1]", "\"color\":[1e39,0,-1e39,0.77]"));
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  const Rgba& c = file.value().robot.materials.at("m").color;
  EXPECT_EQ(c[0], INFINITY);
  EXPECT_EQ(c[2], -INFINITY);
  // The f suffix matters: the double 0.77 is a different value and would not compare equal to the
  // stored float.
  EXPECT_EQ(c[3], 0.77f);
  // An integer -0 is the float -0.0, so a hand-written sign of zero is kept.
  auto neg = read_document(edit("\"color\":[1,1,1,1]", "\"color\":[-0,1,1,1]"));
  ASSERT_TRUE(neg.ok()) << neg.error().to_string();
  EXPECT_TRUE(std::signbit(neg.value().robot.materials.at("m").color[0]));
  auto density = read_document(edit("\"density\":1", "\"density\":-0"));
  ASSERT_TRUE(density.ok()) << density.error().to_string();
  EXPECT_TRUE(std::signbit(density.value().robot.materials.at("m").density));
  // The largest float is about 3.40282347e38, and values round to infinity from about
  // 3.40282357e38 (more exactly 3.402823568e38). The first number lies below that midpoint and the
  // second just above it.
  auto edge = read_document(edit("\"color\":[1,1,1,1]", "\"color\":[3.4028235e38,3.40282357e38,-3.4028236e38,1]"));
  ASSERT_TRUE(edge.ok()) << edge.error().to_string();
  const Rgba& e = edge.value().robot.materials.at("m").color;
  EXPECT_EQ(e[0], FLT_MAX);  // just above the largest f32, below the rounding midpoint
  EXPECT_EQ(e[1], INFINITY);
  EXPECT_EQ(e[2], -INFINITY);
  // The largest u32, 2^32 - 1, is still accepted; the refusal table has the next integer.
  auto max = read_document(edit("\"next_id\":4", "\"next_id\":4294967295"));
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max.value().robot.next_id, 4294967295u);
}

TEST(DocumentReading, LaterMapEntriesReplaceEarlierOnes) {
  // "l0" and "l00" differ as text but are the same id, so the second entry replaces the first as a
  // whole. Repeated ids in a map are allowed in this way, whereas a repeated struct field is an
  // error.
  auto file = read_document(edit("\"l0\":{\"name\":\"b\"", "\"l0\":{\"name\":\"a\",\"visuals\":[],\"collision\":\"None\","
                                                          "\"inertial\":{\"Hybrid\":{\"mass\":1}}},\"l00\":{\"name\":\"b\""));
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  EXPECT_EQ(file.value().robot.links.size(), 1u);
  EXPECT_EQ(file.value().robot.links.at(LinkId(0)).name, "b");
}

// The header pass returns the version without judging it, so 0 and 2 come back as they are. It
// ignores unknown keys and does not convert skipped numbers, which is why 1e400 passes, but it
// still finds syntax errors inside the robot and text after the value.
TEST(HeaderPass, VersionOnlyAndEverySyntaxError) {
  struct Case {
    std::string text;
    // Holds either the version in decimal or the full error text. A missing field is reported at
    // the closing brace: {"robot": {}} is 13 bytes long, hence column 13.
    std::string result;
  } cases[] = {
      {BASE, "1"},
      {R"({"robot": [[[{"x": 1e400}]]], "schema_version": 2})", "2"},
      {R"({"a": 1, "schema_version": 0})", "0"},
      {"[1]", "1"},
      {"[]", "invalid length 0, expected struct Header with 1 element at line 1 column 2"},
      {"[1, 2]", "trailing characters at line 1 column 5"},
      {R"({"schema_version": 1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 22"},
      {R"({"schema_version": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"schema_version": 1, "schema_version": 1})", "duplicate field `schema_version` at line 1 column 38"},
      {R"({"robot": {}})", "missing field `schema_version` at line 1 column 13"},
      {R"({"schema_version": 2, "robot": {"name" 1}})", "expected `:` at line 1 column 40"},
      {"\"x\"", "invalid type: string \"x\", expected struct Header at line 1 column 3"},
  };
  for (const Case& c : cases) {
    auto r = read_header(c.text);
    EXPECT_EQ(r.ok() ? std::to_string(r.value()) : r.error().to_string(), c.result) << c.text;
  }
}

TEST(HeaderPass, DeepNestingIsSkippedWithoutCrash) {
  // The version stands after the nested value, so it can be found only if the skip really gets
  // past all 200000 levels. One stack frame per level could exhaust the stack.
  std::string deep = "{\"robot\": " + std::string(200000, '[') + std::string(200000, ']') + ", \"schema_version\": 1}";
  auto h = read_header(deep);
  ASSERT_TRUE(h.ok()) << h.error().to_string();
  EXPECT_EQ(h.value(), 1u);
  // The document pass refuses the robot's first element instead of descending into it.
  EXPECT_EQ(doc_error(deep), "invalid type: sequence, expected a string at line 1 column 11");
  // Nothing closes these braces, but the depth is never reached: the first one, at column 32,
  // opens an object, and the second stands where a key must be.
  std::string open = "{\"schema_version\": 1, \"robot\": " + std::string(200000, '{');
  EXPECT_EQ(read_header(open).error().to_string(), "key must be a string at line 1 column 33");
}

}  // namespace
}  // namespace palvex
