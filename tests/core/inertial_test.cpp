/*
 * Follows a link from its inertial spec to checked mass properties. link_density picks the
 * density, link_inertial fetches the visuals' meshes through a lookup, integrates them, places
 * them by their geom poses and sums the parts, and check_inertial lists what is wrong with the
 * outcome. A Computed spec uses the integrated values as they are, Hybrid scales them to a given
 * mass, and Override puts given values in their place while still reporting the integrated ones
 * when they can be had. The summing, the eigenvalues and the principal axes are also tested on
 * their own.
 */
#include "core/inertial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tests/mesh/mesh_fixtures.h"

namespace palvex {
namespace {

using Tensor = std::array<double, 9>;
// Foam at 1 kg/m³ makes a mesh's mass equal its volume in number, so the expected masses below can
// be read straight off the box sizes.
const std::map<std::string, Material> MATERIALS = {{"steel", Material{7850.0, {}}},
                                                    {"foam", Material{1.0, {}}}};

// Tensors are row by row: entry 3 * row + col, so the diagonal sits at 0, 4 and 8.
void expect_tensor_near(const Tensor& got, const Tensor& want, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got[i], want[i], tol) << "entry " << i;
}

// Meshes by id, with a count of every lookup so tests can tell which geoms were visited.
struct Meshes {
  // The values are shared pointers so that this same map can also be handed to
  // collect_mass_properties_export.
  std::map<MeshId, std::shared_ptr<const TriMesh>> map;
  // Mutable because lookup() is const, yet the closure it returns has to count.
  mutable int lookups = 0;
  // The closure holds a pointer to this object, so the Meshes must outlive it. Meshes added after
  // the call are still found, and an unknown id gives nullptr after being counted.
  MeshLookup lookup() const {
    return [this](MeshId id) -> const TriMesh* {
      ++lookups;
      const auto it = map.find(id);
      return it == map.end() ? nullptr : it->second.get();
    };
  }
  // Adding an id again replaces its mesh, and a raw pointer from an earlier lookup may then
  // dangle.
  void add(uint32_t id, TriMesh m) { map[MeshId{id}] = std::make_shared<const TriMesh>(std::move(m)); }
};

// Quaternions are in x, y, z, w order, so the default rotation is the identity.
Geom geom(uint32_t id, uint32_t mesh, Vec3 t = {0, 0, 0}, Quat r = {0, 0, 0, 1}) {
  return Geom{GeomId{id}, MeshId{mesh}, Pose{t, r}, std::nullopt};
}

// Leaves the material unset: with no density given either, the link has no density at all until a
// test names a material.
Link computed_link(std::optional<double> density, std::vector<Geom> visuals = {}) {
  Link l;
  l.name = "link";
  l.visuals = std::move(visuals);
  l.inertial.v = InertialSpec::Computed{density};
  return l;
}

std::vector<std::string> texts(const std::vector<InertialError>& errors) {
  std::vector<std::string> out;
  for (const InertialError& e : errors) out.push_back(e.to_string());
  return out;
}

TEST(InertialError, DisplayTexts) {
  using E = InertialError;
  // The numbers pin the formatting too. A mass is written without an exponent, so 1e-7 becomes
  // 0.0000001, while principal moments are rounded to three decimals, so 0.0005 shows as 0.001.
  // The edge count switches between "1 edge is" and "4 edges are".
  const struct {
    E e;
    const char* text;
  } cases[] = {
      {E{E::NoMaterial{}}, "no material and no density override"},
      {E{E::UnknownMaterial{"unobtainium"}}, "unknown material \"unobtainium\""},
      {E{E::MeshNotLoaded{GeomId{4}, MeshId{3}}}, "geom g4: mesh m3 is not loaded"},
      {E{E::OpenMesh{GeomId{4}}}, "geom g4: the mesh is not closed, so its mass properties are meaningless"},
      {E{E::NoVolume{}}, "the geoms enclose no volume to scale to the mass"},
      {E{E::NonPositiveMass{-2.5}}, "mass -2.5 is not positive"},
      {E{E::NonPositiveMass{1e-7}}, "mass 0.0000001 is not positive"},
      {E{E::NonPositiveMass{std::nan("")}}, "mass NaN is not positive"},
      {E{E::NonFinite{}}, "the inertial has a non-finite value"},
      {E{E::NotSymmetric{}}, "the inertia tensor is not symmetric"},
      {E{E::NotPositiveDefinite{{-1.0, 0.0005, 2.0}}},
       "the inertia tensor is not positive-definite (principal moments -1.000, 0.001, 2.000)"},
      {E{E::TriangleInequality{{1.0, 1.0, 3.0}}},
       "the principal moments 1.000, 1.000, 3.000 violate the triangle inequality (I1 + I2 \u2265 I3)"},
      {E{E::BadDensity{-1000.0}}, "density override -1000 is not a positive finite number"},
      {E{E::MixedWinding{GeomId{4}, MeshId{3}, 4}},
       "geom g4: the triangles of mesh m3 do not all face the same way (4 edges are used twice in one "
       "direction), so its mass properties are meaningless"},
      {E{E::MixedWinding{GeomId{4}, MeshId{3}, 1}},
       "geom g4: the triangles of mesh m3 do not all face the same way (1 edge is used twice in one "
       "direction), so its mass properties are meaningless"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.to_string(), c.text);
}

TEST(CheckInertialSpec, NegativeOrNanMassAndUnusableDensity) {
  using S = InertialSpec;
  using E = InertialError;
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  // The spec check looks at the number the user gave, before any mesh is involved. A density has
  // to be finite and above zero, however small, so 1e-300 passes and 0 does not. A mass is refused
  // only when negative or NaN; -0.0 is not below zero and passes.
  const struct {
    S spec;
    std::optional<E> finding;
  } cases[] = {
      {S{S::Computed{}}, std::nullopt},
      {S{S::Computed{1000.0}}, std::nullopt},
      {S{S::Computed{1e-300}}, std::nullopt},
      {S{S::Computed{0.0}}, E{E::BadDensity{0.0}}},
      {S{S::Computed{-1.0}}, E{E::BadDensity{-1.0}}},
      {S{S::Computed{inf}}, E{E::BadDensity{inf}}},
      {S{S::Override{0.0}}, std::nullopt},  // zero: a massless link, no finding here
      {S{S::Override{-0.0}}, std::nullopt},
      {S{S::Override{2.0}}, std::nullopt},
      {S{S::Override{-1.0}}, E{E::NonPositiveMass{-1.0}}},
      {S{S::Hybrid{0.0}}, std::nullopt},
      {S{S::Hybrid{-inf}}, E{E::NonPositiveMass{-inf}}},
  };
  for (const auto& c : cases) EXPECT_EQ(check_inertial_spec(c.spec), c.finding) << ::testing::PrintToString(c.spec.v.index());
  // NaN compares unequal to itself, so its finding is checked by its text.
  const std::pair<S, const char*> nan_cases[] = {
      {S{S::Computed{nan}}, "density override NaN is not a positive finite number"},
      {S{S::Override{nan}}, "mass NaN is not positive"},
      {S{S::Hybrid{nan}}, "mass NaN is not positive"},
  };
  for (const auto& [spec, text] : nan_cases) {
    const std::optional<E> finding = check_inertial_spec(spec);
    // The assertion has to come first, since the next line dereferences the optional.
    ASSERT_TRUE(finding.has_value()) << text;
    EXPECT_EQ(finding->to_string(), text);
  }
}

TEST(LinkDensity, OverrideMaterialAndErrors) {
  // One link is changed step by step, so each expectation depends on the fields set before it.
  Link l = computed_link(std::nullopt);
  EXPECT_EQ(link_density(l, MATERIALS).error().to_string(), "no material and no density override");
  l.material = "steel";
  EXPECT_EQ(link_density(l, MATERIALS).value(), 7850.0);
  l.material = "unobtainium";
  EXPECT_EQ(link_density(l, MATERIALS).error().to_string(), "unknown material \"unobtainium\"");
  // A Computed override wins, whatever its value, even over a material that does not exist.
  l.inertial.v = InertialSpec::Computed{-3.0};
  // The density is handed back unjudged; reporting a negative one is left to check_inertial_spec.
  EXPECT_EQ(link_density(l, MATERIALS).value(), -3.0);
  // Override and Hybrid always go by their material.
  l.inertial.v = InertialSpec::Hybrid{2.0};
  // The material is still "unobtainium" here. The Computed override hid that a moment ago, but the
  // 2.0 in a Hybrid is a mass and cannot stand in for a density.
  EXPECT_FALSE(link_density(l, MATERIALS).ok());
  l.material = "foam";
  EXPECT_EQ(link_density(l, MATERIALS).value(), 1.0);
}

TEST(LinkInertial, NoVisuals) {
  Meshes meshes;
  Link l = computed_link(std::nullopt);
  // The density is needed even with nothing to integrate: an empty link without a material is an
  // error, not a zero result.
  EXPECT_EQ(link_inertial(l, meshes.lookup(), MATERIALS).error().to_string(),
            "no material and no density override");
  l.material = "steel";
  const auto r = link_inertial(l, meshes.lookup(), MATERIALS);
  ASSERT_TRUE(r.ok());
  // computed is an optional, so this also demands that it is filled, with zeros, rather than left
  // empty.
  EXPECT_EQ(r->computed, MassProperties{});
  EXPECT_EQ(r->effective, MassProperties{});
  // Moments of 0, 0, 0 fail positive-definiteness but add no triangle finding.
  EXPECT_EQ(texts(check_inertial(r->effective)),
            (std::vector<std::string>{
                "mass 0 is not positive",
                "the inertia tensor is not positive-definite (principal moments 0.000, 0.000, 0.000)"}));
  l.inertial.v = InertialSpec::Hybrid{2.0};
  // Hybrid scales by given mass over integrated mass, here 2 / 0, so it has to refuse instead of
  // dividing.
  EXPECT_EQ(link_inertial(l, meshes.lookup(), MATERIALS).error().to_string(),
            "the geoms enclose no volume to scale to the mass");
}

TEST(LinkInertial, ComputedCubesAddByParallelAxis) {
  Meshes meshes;
  meshes.add(1, test::box_mesh());
  // A solid box has m (a² + b²) / 12 about an axis through its centre. For the unit cube of 1000
  // kg that is 1000 * 2 / 12 = 166.67.
  const double d = 1000.0 / 6.0;
  const auto one = link_inertial(computed_link(1000.0, {geom(2, 1)}), meshes.lookup(), MATERIALS);
  ASSERT_TRUE(one.ok());
  EXPECT_NEAR(one->effective.mass, 1000.0, 1e-9);
  for (double c : one->effective.com) EXPECT_NEAR(c, 0.0, 1e-12);
  expect_tensor_near(one->effective.inertia, {d, 0, 0, 0, d, 0, 0, 0, d}, 1e-9);
  EXPECT_EQ(one->computed, one->effective);

  const auto two = link_inertial(computed_link(1000.0, {geom(2, 1, {-1, 0, 0}), geom(3, 1, {1, 0, 0})}),
                                 meshes.lookup(), MATERIALS);
  ASSERT_TRUE(two.ok());
  EXPECT_NEAR(two->effective.mass, 2000.0, 1e-9);
  for (double c : two->effective.com) EXPECT_NEAR(c, 0.0, 1e-12);
  // Each cube sits 1 m from the common centre along x, which adds 1000 * 1² to its yy and zz. The
  // sum is 2 * 166.67 + 2000 = 2333.33 there, while xx stays at 333.33 because the shift runs
  // along that axis.
  expect_tensor_near(two->effective.inertia, {2 * d, 0, 0, 0, 2 * d + 2000, 0, 0, 0, 2 * d + 2000}, 1e-9);
}

TEST(LinkInertial, GeomPoseRotatesInertiaAndMovesCentre) {
  Meshes meshes;
  meshes.add(1, test::box_mesh({2, 1, 1}));
  const auto flat = link_inertial(computed_link(1.0, {geom(1, 1)}), meshes.lookup(), MATERIALS);
  // With s = sin 45° = cos 45°, the quaternion (0, 0, s, s) is a quarter turn about z.
  const double s = std::sqrt(0.5);
  const auto turned = link_inertial(computed_link(1.0, {geom(1, 1, {5, -7, 9}, {0, 0, s, s})}),
                                    meshes.lookup(), MATERIALS);
  ASSERT_TRUE(flat.ok() && turned.ok());
  const Tensor& a = flat->effective.inertia;
  // The 2 x 1 x 1 box weighs 2 kg, so lying along x it has xx = 2 * 2 / 12 = 1/3 and yy = zz = 2 *
  // 5 / 12 = 5/6. The quarter turn swaps xx and yy. The shift to (5, -7, 9) leaves no trace in the
  // tensor, which is taken about the link's own centre of mass.
  expect_tensor_near(turned->effective.inertia, {a[4], 0, 0, 0, a[0], 0, 0, 0, a[8]}, 1e-12);
  EXPECT_NEAR(turned->effective.com[0], 5.0, 1e-12);
  EXPECT_NEAR(turned->effective.com[1], -7.0, 1e-12);
  EXPECT_NEAR(turned->effective.com[2], 9.0, 1e-12);

  // An unnormalised quaternion scales the centre by its squared length, not the inertia.
  meshes.add(2, test::box_mesh({1, 1, 1}, {1, 0.5, 0}));
  const auto scaled = link_inertial(computed_link(1.0, {geom(1, 2, {0, 0, 0}, {0, 0, 0, 2})}),
                                    meshes.lookup(), MATERIALS);
  ASSERT_TRUE(scaled.ok());
  // The quaternion (0, 0, 0, 2) has squared length 4, which takes the centre from (1, 0.5, 0) to
  // (4, 2, 0). The inertia below is still 1/6, that of an unscaled unit cube.
  EXPECT_NEAR(scaled->effective.com[0], 4.0, 1e-12);
  EXPECT_NEAR(scaled->effective.com[1], 2.0, 1e-12);
  const double d = 1.0 / 6.0;
  expect_tensor_near(scaled->effective.inertia, {d, 0, 0, 0, d, 0, 0, 0, d}, 1e-12);
}

TEST(LinkInertial, FirstFailingGeomEndsTheWalk) {
  Meshes meshes;
  TriMesh open = test::box_mesh();
  // Dropping three indices removes one triangle, which leaves its three edges with a single user
  // and the box open.
  open.indices.resize(open.indices.size() - 3);
  meshes.add(1, test::box_mesh());
  meshes.add(2, open);
  const Link missing = computed_link(1.0, {geom(1, 1), geom(4, 3), geom(5, 1)});
  EXPECT_EQ(link_inertial(missing, meshes.lookup(), MATERIALS).error().to_string(),
            "geom g4: mesh m3 is not loaded");
  // g1 and g4 were looked up; the failure at g4 ended the walk before g5.
  EXPECT_EQ(meshes.lookups, 2);
  const Link holed = computed_link(1.0, {geom(4, 2), geom(5, 1)});
  EXPECT_EQ(link_inertial(holed, meshes.lookup(), MATERIALS).error().to_string(),
            "geom g4: the mesh is not closed, so its mass properties are meaningless");
  // The count runs on from 2: only g4 was looked up this time, although g5 has a good mesh.
  EXPECT_EQ(meshes.lookups, 3);
  // The export's map of meshes serves as the same lookup.
  EXPECT_EQ(collect_mass_properties_export(missing, meshes.map, MATERIALS).error(),
            (InertialError{InertialError::MeshNotLoaded{GeomId{4}, MeshId{3}}}));
}

// A 1 m cube with one face turned over is closed, and its signed volume gave 666.67 kg at
// 1000 kg/m³. Computed and Hybrid refuse it; an Override keeps its given values. A cavity wound
// consistently keeps its mass.
TEST(LinkInertial, TurnedOverTrianglesAreRefusedWhereTheMassComesFromTheMesh) {
  Meshes meshes;
  // Turning a face takes its share of the signed volume from +1/6 to -1/6, and 1 - 2/6 = 2/3 is
  // where the 666.67 kg comes from. The four rim edges now run the same way as in the neighbouring
  // faces. The diagonal inside the face does not count, since both of its triangles were turned,
  // hence 4 edges in the error.
  meshes.add(1, test::turned_over(test::box_mesh(), 0, 2));
  meshes.add(2, test::box_with_cavity(1, 0.5));
  const InertialError mixed{InertialError::MixedWinding{GeomId{4}, MeshId{1}, 4}};
  Link l = computed_link(1000.0, {geom(4, 1)});
  // Hybrid needs a density from the material. It also means that the Override below has one, so
  // its empty computed value is down to the mesh alone.
  l.material = "foam";
  for (const InertialSpec& spec : {InertialSpec{InertialSpec::Computed{1000.0}}, InertialSpec{InertialSpec::Hybrid{2.0}}}) {
    l.inertial = spec;
    const auto refused = link_inertial(l, meshes.lookup(), MATERIALS);
    // The streamed value is evaluated only when the assertion fails, which is when the result does
    // hold a value to dereference.
    ASSERT_FALSE(refused.ok()) << refused->effective.mass;
    EXPECT_EQ(refused.error(), mixed);
  }
  const InertialSpec::Override given{3.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
  l.inertial.v = given;
  const auto r = link_inertial(l, meshes.lookup(), MATERIALS);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->computed.has_value());
  EXPECT_EQ(r->effective, (MassProperties{given.mass, given.com, given.inertia}));

  const auto hollow = link_inertial(computed_link(1000.0, {geom(5, 2)}), meshes.lookup(), MATERIALS);
  ASSERT_TRUE(hollow.ok()) << hollow.error().to_string();
  // The cavity of side 0.5 takes away 0.5³ = 0.125 m³, leaving 0.875 m³ at 1000 kg/m³. Its surface
  // faces the other way from the outer one, but no edge is run twice in one direction, so it is
  // not taken for mixed winding.
  EXPECT_NEAR(hollow->effective.mass, 875.0, 1e-12);
}

TEST(LinkInertial, OverrideNeverFails) {
  Meshes meshes;
  TriMesh open = test::box_mesh();
  open.indices.resize(open.indices.size() - 3);
  meshes.add(1, open);
  meshes.add(2, test::box_mesh());
  Link l = computed_link(std::nullopt, {geom(1, 1)});
  // A negative mass and a lopsided tensor on purpose: link_inertial passes an Override through as
  // given, and judging it is the job of the check functions.
  const InertialSpec::Override given{-5.0, {1, 2, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
  l.inertial.v = given;
  const auto r = link_inertial(l, meshes.lookup(), MATERIALS);  // no material, open mesh
  ASSERT_TRUE(r.ok());
  // Where the integration cannot be done, computed is left empty and the error is dropped.
  EXPECT_FALSE(r->computed.has_value());
  EXPECT_EQ(r->effective, (MassProperties{given.mass, given.com, given.inertia}));
  l.material = "foam";
  l.visuals = {geom(1, 2)};
  const auto with = link_inertial(l, meshes.lookup(), MATERIALS);
  // With a density and a closed mesh the integrated values come back beside the given ones, so the
  // two can be compared.
  ASSERT_TRUE(with.ok() && with->computed.has_value());
  EXPECT_NEAR(with->computed->mass, 1.0, 1e-12);
  EXPECT_EQ(with->effective.mass, -5.0);
}

TEST(LinkInertial, HybridSpreadsTheGivenMass) {
  Meshes meshes;
  meshes.add(1, test::box_mesh({2, 2, 2}, {0, 0, 1}));  // 8 m³ of foam: 8 kg
  Link l;
  l.material = "foam";
  l.visuals = {geom(1, 1, {1, 0, 0})};
  l.inertial.v = InertialSpec::Hybrid{2.0};
  const auto r = link_inertial(l, meshes.lookup(), MATERIALS);
  ASSERT_TRUE(r.ok() && r->computed.has_value());
  EXPECT_NEAR(r->computed->mass, 8.0, 1e-12);
  // Compared exactly, because the effective mass is the given number itself and not a scaled 8.
  EXPECT_EQ(r->effective.mass, 2.0);
  EXPECT_EQ(r->effective.com, r->computed->com);
  // The mesh's own centre (0, 0, 1) moved by the geom's (1, 0, 0) gives (1, 0, 1). Scaling the
  // mass leaves the centre where it is.
  EXPECT_NEAR(r->effective.com[0], 1.0, 1e-12);
  EXPECT_NEAR(r->effective.com[2], 1.0, 1e-12);
  // Inertia is proportional to mass, so going from 8 kg to 2 kg divides each entry by 4.
  for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(r->effective.inertia[i], r->computed->inertia[i] / 4);
  // The given mass does not spare Hybrid from needing a known material.
  l.material = "unobtainium";
  EXPECT_EQ(link_inertial(l, meshes.lookup(), MATERIALS).error().to_string(),
            "unknown material \"unobtainium\"");
}

TEST(MassPropertiesCombine, ParallelAxisSums) {
  // Two parts at ±(1, 2, 4) about their common centre, each with inertia diag(1, 2, 3).
  const Tensor own{1, 0, 0, 0, 2, 0, 0, 0, 3};
  // The centre is the mass-weighted mean, ((2, 3, 5) + (0, -1, -3)) / 2 = (1, 1, 1). Small whole
  // numbers keep the arithmetic exact, so the results can be compared with ==.
  const MassProperties sum = MassProperties::combine(
      {MassProperties{1.0, {2, 3, 5}, own}, MassProperties{1.0, {0, -1, -3}, own}});
  EXPECT_EQ(sum.mass, 2.0);
  EXPECT_EQ(sum.com, (Vec3{1, 1, 1}));
  // xx = 2 (dy² + dz²), xy = −2 dx dy, ... plus the parts' own tensors.
  EXPECT_EQ(sum.inertia, (Tensor{2 + 40, -4, -8, -4, 4 + 34, -16, -8, -16, 6 + 10}));
  // Unequal masses move the centre towards the heavier part.
  const MassProperties skew =
      MassProperties::combine({MassProperties{3.0, {0, 0, 0}, {}}, MassProperties{1.0, {4, 0, 0}, {}}});
  // (3 * 0 + 1 * 4) / 4 = 1, so the parts lie 1 and 3 away and give 3 * 1² + 1 * 3² = 12 about y
  // and z.
  EXPECT_EQ(skew.com, (Vec3{1, 0, 0}));
  EXPECT_EQ(skew.inertia, (Tensor{0, 0, 0, 0, 12, 0, 0, 0, 12}));
}

TEST(MassPropertiesCombine, NoPositiveMassGivesZeros) {
  EXPECT_EQ(MassProperties::combine({}), MassProperties{});
  // The masses cancel to 0, which would make the mean centre a division by zero; the zero result
  // avoids that.
  EXPECT_EQ(MassProperties::combine({MassProperties{-1.0, {1, 2, 3}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
                                     MassProperties{1.0, {0, 0, 0}, {}}}),
            MassProperties{});
  // A negative density override integrates to a negative mass, which combines to zeros.
  Meshes meshes;
  meshes.add(1, test::box_mesh());
  const auto r = link_inertial(computed_link(-1000.0, {geom(1, 1)}), meshes.lookup(), MATERIALS);
  // Still a success: a caller learns of the bad density from check_inertial_spec, or of the zero
  // mass from check_inertial.
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->effective, MassProperties{});
}

TEST(CheckInertial, Findings) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const Tensor unit{1, 0, 0, 0, 1, 0, 0, 0, 1};
  // The rows pin which findings appear together. Mass comes first, and a bad mass does not stop
  // the later checks. A non-finite value is reported once and ends the tensor checks; -inf and NaN
  // masses count only as not positive, +inf only as non-finite. A lack of symmetry is reported
  // alone. Moments -1, 2, 2 also break the triangle inequality, but only the definiteness finding
  // is given. On the boundary, 1 + 1 = 2 passes, and an asymmetry of 1e-12 beside ones is
  // tolerated while 1e-6 is not.
  const struct {
    MassProperties mp;
    std::vector<std::string> want;
  } cases[] = {
      {{1.0, {0, 0, 0}, unit}, {}},
      {{1.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 2}}, {}},
      {{1.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 3}},
       {"the principal moments 1.000, 1.000, 3.000 violate the triangle inequality (I1 + I2 \u2265 I3)"}},
      {{1.0, {0, 0, 0}, {1, 1e-12, 0, 0, 1, 0, 0, 0, 1}}, {}},
      {{1.0, {0, 0, 0}, {1, 1e-6, 0, 0, 1, 0, 0, 0, 1}}, {"the inertia tensor is not symmetric"}},
      {{1.0, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 1e-6, 1}}, {"the inertia tensor is not symmetric"}},
      {{1.0, {0, nan, 0}, unit}, {"the inertial has a non-finite value"}},
      {{0.0, {0, nan, 0}, unit}, {"mass 0 is not positive", "the inertial has a non-finite value"}},
      {{1.0, {0, 0, 0}, {1, 0, 0, 0, inf, 0, 0, 0, 1}}, {"the inertial has a non-finite value"}},
      {{-1.0, {0, 0, 0}, unit}, {"mass -1 is not positive"}},
      {{inf, {0, 0, 0}, unit}, {"the inertial has a non-finite value"}},
      {{inf, {0, nan, 0}, unit}, {"the inertial has a non-finite value"}},
      {{-inf, {0, 0, 0}, unit}, {"mass -inf is not positive"}},
      {{nan, {0, 0, 0}, unit}, {"mass NaN is not positive"}},
      {{1.0, {0, 0, 0}, {2, 0, 0, 0, -1, 0, 0, 0, 2}},
       {"the inertia tensor is not positive-definite (principal moments -1.000, 2.000, 2.000)"}},
      // A product of inertia turns the principal axes: eigenvalues 1, 3, 5.
      {{1.0, {0, 0, 0}, {2, 1, 0, 1, 2, 0, 0, 0, 5}},
       {"the principal moments 1.000, 3.000, 5.000 violate the triangle inequality (I1 + I2 \u2265 I3)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts(check_inertial(c.mp)), c.want);
}

TEST(SymmetricEigenvalues, AscendingPrincipalMoments) {
  EXPECT_EQ(symmetric_eigenvalues({3, 0, 0, 0, 1, 0, 0, 0, 2}), (std::array<double, 3>{1, 2, 3}));
  // The upper block {2, 1; 1, 2} has eigenvalues 2 - 1 and 2 + 1, and 5 stands alone on the
  // diagonal.
  const std::array<double, 3> l = symmetric_eigenvalues({2, 1, 0, 1, 2, 0, 0, 0, 5});
  EXPECT_NEAR(l[0], 1.0, 1e-15);
  EXPECT_NEAR(l[1], 3.0, 3e-15);
  EXPECT_NEAR(l[2], 5.0, 5e-15);
  // A full tensor: the trace and the determinant survive the rotations.
  const std::array<double, 3> f = symmetric_eigenvalues({4, -1, 2, -1, 3, 0.5, 2, 0.5, 6});
  // The sum must equal the trace, 4 + 3 + 6 = 13, and the product the determinant, expanded along
  // the first row to 71 - 7 - 13 = 51.
  EXPECT_NEAR(f[0] + f[1] + f[2], 13.0, 1e-12);
  EXPECT_NEAR(f[0] * f[1] * f[2], 4 * (18 - 0.25) + 1 * (-6 - 1) + 2 * (-0.5 - 6), 1e-10);
  EXPECT_LT(f[0], f[1]);
  EXPECT_LT(f[1], f[2]);
  // −0.0 sorts before +0.0.
  const std::array<double, 3> z = symmetric_eigenvalues({0.0, 0, 0, 0, -0.0, 0, 0, 0, 1});
  // The two zeros compare equal under ==, so only their sign bits can show the order.
  EXPECT_TRUE(std::signbit(z[0]));
  EXPECT_FALSE(std::signbit(z[1]));
}

// The frame the MJCF writer gives a tensor on the triangle inequality's boundary in: a proper
// rotation that turns the moments back into the tensor, the moments being the eigenvalues'.
TEST(PrincipalAxes, TurnTheMomentsBackIntoTheTensor) {
  const std::array<double, 9> tensors[] = {
      {3, 0, 0, 0, 1, 0, 0, 0, 2},
      {4, -1, 2, -1, 3, 0.5, 2, 0.5, 6},
      {0.012037037037037037, 0.0037037037037037, -0.00185185185185185, 0.0037037037037037,
       0.012037037037037037, -0.00185185185185185, -0.00185185185185185, -0.00185185185185185,
       0.009259259259259259},
      {2.25e-6, 1e-7, -3e-7, 1e-7, 2.2e-6, 2e-7, -3e-7, 2e-7, 4e-8},
  };
  for (const auto& t : tensors) {
    SCOPED_TRACE(t[0]);
    const PrincipalAxes p = principal_axes(t);
    // Only a copy is sorted. moments[k] belongs to column k of axes, and sorting the original
    // would break that pairing for the rebuild below.
    std::array<double, 3> sorted = p.moments;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, symmetric_eigenvalues(t));
    const Mat3& r = p.axes;
    // A determinant of -1 would be a mirrored frame, which no rotation can express.
    EXPECT_NEAR(mat3_determinant(r), 1.0, 4e-15);
    const double largest = *std::max_element(sorted.begin(), sorted.end());
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 3; ++col) {
        double entry = 0;
        for (int k = 0; k < 3; ++k) entry += r[row][k] * p.moments[k] * r[col][k];
        // This is R diag(moments) Rᵀ, entry by entry. The tolerance grows with the largest moment
        // because the tensors range from about 1e-6 to 6.
        EXPECT_NEAR(entry, t[3 * row + col], 2e-15 * largest) << row << " " << col;
      }
    }
  }
}

}  // namespace
}  // namespace palvex
