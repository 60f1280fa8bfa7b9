// The Inertial section: the mode switches, the read-out's number text, the computed values over
// the mesh cache with each mesh's integrals kept until their inputs change, and the edits of
// the drawn section, each of which queues one SetInertial.
#include "app/panels/properties/inertial_editor.h"

#include "app/panels/properties/properties.h"
#include "tests/support/doc_fixtures.h"
#include "tests/app/panels/properties/section_driver.h"

#include <gtest/gtest.h>

#include <cmath>

namespace palvex {
namespace inertial_editor_test {

using testing::AppHarness;

TEST(InertialReadoutText, SmallValuesInScientificNotationOthersAsFields) {
  const struct {
    double value;
    const char* text;
  } CASES[] = {
      {0.0004, "4.000e-4"},     {0.000123, "1.230e-4"}, {-0.0005, "-5.000e-4"}, {1e-7, "1.000e-7"},
      {1.5e-12, "1.500e-12"},   {0.00099996, "1.000e-3"}, {0.0012, "0.0012"},   {0.001, "0.001"},
      {0.0, "0"},               {-0.0, "0"},              {1234.5, "1234.5"},   {2.0000004, "2"},
      {-0.1234565, "-0.123457"},
  };
  for (const auto& c : CASES) EXPECT_EQ(readout_number_text(c.value), c.text) << c.value;
}

TEST(InertialModeSwitch, TakesTheComputedValuesOrZeros) {
  MassProperties mp;
  mp.mass = 2.5;
  mp.com = {0.1, -0.2, 0.3};
  mp.inertia = {1, 0.1, 0.2, 0.1, 2, 0.3, 0.2, 0.3, 3};

  EXPECT_EQ(switch_inertial_mode(InertialMode::Computed, mp), InertialSpec{InertialSpec::Computed{}});
  EXPECT_EQ(switch_inertial_mode(InertialMode::Override, mp),
            InertialSpec{(InertialSpec::Override{2.5, mp.com, mp.inertia})});
  EXPECT_EQ(switch_inertial_mode(InertialMode::Hybrid, mp), InertialSpec{InertialSpec::Hybrid{2.5}});
  // A link whose computation fails.
  EXPECT_EQ(switch_inertial_mode(InertialMode::Override, std::nullopt), InertialSpec{InertialSpec::Override{}});
  EXPECT_EQ(switch_inertial_mode(InertialMode::Hybrid, std::nullopt), InertialSpec{InertialSpec::Hybrid{0.0}});

  EXPECT_EQ(inertial_mode(InertialSpec{InertialSpec::Hybrid{1}}), InertialMode::Hybrid);
  EXPECT_STREQ(inertial_mode_combo_items()[static_cast<size_t>(InertialMode::Override)], "Override");
  EXPECT_EQ(override_density_start(7850.0), 7850.0);
  EXPECT_EQ(override_density_start(std::nullopt), 1000.0);
}

TEST(InertialModeSwitch, SixFieldsMakeASymmetricMatrix) {
  EXPECT_EQ(symmetric_inertia({1, 2, 3}, {4, 5, 6}), (std::array<double, 9>{1, 4, 5, 4, 2, 6, 5, 6, 3}));
}

// A document whose root link carries one visual geom of a mesh in the cache.
class InertialInputsTest : public ::testing::Test {
 protected:
  AppHarness h;
  App& app = h.app;
  LinkId root = app.robot.root;
  MeshId mesh{100};
  GeomId geom{101};

  Link& link() { return app.robot.links.at(root); }

  void add_mesh(TriMesh m, const std::string& path, double scale = 1.0) {
    MeshAsset asset;
    asset.path = path;
    asset.scale = scale;
    app.robot.assets[mesh] = asset;
    mesh_cache_insert(app.mesh_cache, mesh, MeshCacheEntry(std::move(m), asset));
    link().visuals.push_back(Geom{geom, mesh, Pose{{1.0, 0.0, 0.0}, {0, 0, 0, 1}}, std::nullopt});
  }
  MeshCacheEntry& entry() { return app.mesh_cache.at(mesh); }
  // The values without any cache: what the export computes.
  Result<LinkInertial, InertialError> uncached() {
    const MeshLookup lookup = [this](MeshId id) -> const TriMesh* {
      const auto it = app.mesh_cache.find(id);
      return it == app.mesh_cache.end() ? nullptr : it->second.transformed.get();
    };
    return link_inertial(link(), lookup, app.robot.materials);
  }
};

TEST_F(InertialInputsTest, ANewRootLinkHasNoMaterialAndNoOverride) {
  const InertialInputs in = inertial_inputs(app, link());
  EXPECT_FALSE(in.computed);
  ASSERT_TRUE(in.error);
  EXPECT_EQ(inertial_error_text(*in.error, link(), app.robot), "no material and no density override");
  EXPECT_FALSE(in.material_density);

  // The override that ticking gives: no meshes weigh nothing.
  link().inertial = InertialSpec{InertialSpec::Computed{1000.0}};
  const InertialInputs ticked = inertial_inputs(app, link());
  ASSERT_TRUE(ticked.computed);
  EXPECT_EQ(*ticked.computed, MassProperties{});
  EXPECT_FALSE(ticked.error);
}

TEST_F(InertialInputsTest, ComputedValuesEqualTheUncachedOnes) {
  add_mesh(TriMesh::cube(0.5), "/parts/block.stl", 0.1);
  link().material = "steel";
  const InertialInputs in = inertial_inputs(app, link());
  ASSERT_TRUE(in.computed);
  EXPECT_EQ(in.material_density, 7850.0);
  ASSERT_TRUE(uncached().ok());
  EXPECT_EQ(*in.computed, *uncached().value().computed);
  EXPECT_DOUBLE_EQ(in.computed->mass, 7.85);  // a 0.1 m cube of steel
  EXPECT_DOUBLE_EQ(in.computed->com[0], 1.0);

  // An Override still shows the computed values below its own.
  link().inertial = InertialSpec{InertialSpec::Override{3.0, {}, {}}};
  EXPECT_EQ(inertial_inputs(app, link()).computed, in.computed);
}

TEST_F(InertialInputsTest, ErrorsNameTheMeshFileOrTheGeom) {
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.indices = {0, 1, 2};
  add_mesh(triangle, "/parts/part.stl");
  link().material = "PLA";
  link().inertial = InertialSpec{InertialSpec::Override{1.0, {}, {}}};
  InertialInputs in = inertial_inputs(app, link());
  EXPECT_FALSE(in.computed);
  ASSERT_TRUE(in.error);
  EXPECT_EQ(inertial_error_text(*in.error, link(), app.robot), "open mesh: part.stl is not closed");
  // Without its asset the geom stands for itself.
  const Robot without_asset = [&] {
    Robot r = app.robot;
    r.assets.clear();
    return r;
  }();
  EXPECT_EQ(inertial_error_text(*in.error, link(), without_asset), "open mesh: g101 is not closed");

  link().inertial = InertialSpec{InertialSpec::Computed{}};
  link().material = "unobtainium";
  in = inertial_inputs(app, link());
  ASSERT_TRUE(in.error);
  EXPECT_EQ(inertial_error_text(*in.error, link(), app.robot), "unknown material \"unobtainium\"");
  EXPECT_FALSE(in.material_density);

  // A mesh that is not in the cache is not loaded for the read-out.
  link().material = "PLA";
  app.mesh_cache.clear();
  in = inertial_inputs(app, link());
  ASSERT_TRUE(in.error);
  EXPECT_EQ(inertial_error_text(*in.error, link(), app.robot), "geom g101: mesh m100 is not loaded");
  EXPECT_TRUE(app.mesh_cache.empty());
}

// A closed mesh with a face turned over has no meaningful mass: the read-out names its file,
// for Computed and Hybrid, and beside an Override's given values, as the export refuses it. The
// feature tools' topology, when built, answers the same.
TEST_F(InertialInputsTest, TurnedOverTrianglesAreNamedByTheMeshFile) {
  TriMesh turned = TriMesh::cube(0.5);
  for (size_t k : {1, 4}) std::swap(turned.indices[k], turned.indices[k + 1]);  // the first face's two triangles
  ASSERT_TRUE(mass_properties(turned, 1.0).closed);
  add_mesh(turned, "/parts/part.stl");
  link().material = "PLA";
  const char* text = "part.stl: its triangles do not all face the same way (4 edges are used twice in one direction)";
  for (const InertialSpec& spec : {InertialSpec{InertialSpec::Computed{}}, InertialSpec{InertialSpec::Hybrid{2.0}},
                                   InertialSpec{InertialSpec::Override{1.0, {}, {}}}}) {
    link().inertial = spec;
    entry().closed.reset();
    entry().mass.reset();
    for (bool topology : {false, true}) {
      if (topology) entry().topology = MeshTopology::build(*entry().transformed);
      const InertialInputs in = inertial_inputs(app, link());
      EXPECT_FALSE(in.computed);
      ASSERT_TRUE(in.error);
      EXPECT_EQ(inertial_error_text(*in.error, link(), app.robot), text);
      entry().closed.reset();
      entry().mass.reset();
    }
    entry().topology.reset();
  }
}

TEST_F(InertialInputsTest, IntegralsAreKeptUntilTheMeshScaleFixUpOrDensityChange) {
  add_mesh(TriMesh::cube(0.5), "/parts/block.stl");
  link().material = "PLA";
  const MassProperties first = *inertial_inputs(app, link()).computed;
  ASSERT_TRUE(entry().mass);
  EXPECT_EQ(entry().mass->density, 1240.0);
  ASSERT_TRUE(entry().closed);
  EXPECT_TRUE(entry().closed->closed);

  // A marked value in the cache shows that the next frame reads it instead of integrating.
  entry().mass->props.mass = 42.0;
  EXPECT_EQ(inertial_inputs(app, link()).computed->mass, 42.0);

  // Another density: integrated anew, the closed test kept.
  link().material = "ABS";
  EXPECT_DOUBLE_EQ(inertial_inputs(app, link()).computed->mass, 1040.0);
  EXPECT_EQ(entry().mass->density, 1040.0);
  link().material = "PLA";
  EXPECT_EQ(*inertial_inputs(app, link()).computed, first);

  // A new scale or fix-up: the refresh drops the integrals with the transformed mesh.
  entry().mass->props.mass = 42.0;
  MeshAsset& asset = app.robot.assets.at(mesh);
  asset.scale = 0.5;
  ASSERT_TRUE(entry().refresh(asset));
  EXPECT_FALSE(entry().mass);
  EXPECT_FALSE(entry().closed);
  EXPECT_DOUBLE_EQ(inertial_inputs(app, link()).computed->mass, 1240.0 / 8);
  entry().mass->props.mass = 42.0;
  asset.fix_up = Quat{0, 0, 0.7071067811865476, 0.7071067811865476};
  ASSERT_TRUE(entry().refresh(asset));
  EXPECT_DOUBLE_EQ(inertial_inputs(app, link()).computed->mass, 1240.0 / 8);
  EXPECT_EQ(*inertial_inputs(app, link()).computed, *uncached().value().computed);

  // A mesh read again under the same id comes with an entry of its own.
  entry().mass->props.mass = 42.0;
  mesh_cache_insert(app.mesh_cache, mesh, MeshCacheEntry(TriMesh::cube(1.0), asset));
  EXPECT_DOUBLE_EQ(inertial_inputs(app, link()).computed->mass, 1240.0);
}

TEST(InertialMeshCache, SignedZeroDensitiesAreTwoKeys) {
  MeshCacheEntry entry(TriMesh::cube(0.5), MeshAsset{});
  EXPECT_EQ(std::signbit(cached_mesh_mass(entry, 0.0).mass), false);
  EXPECT_EQ(std::signbit(cached_mesh_mass(entry, -0.0).mass), true);
  EXPECT_EQ(cached_mesh_mass(entry, 2.0), mass_properties(*entry.transformed, 2.0));
}

// The section drawn in the App's frame for the root link.
class InertialSectionTest : public ::testing::Test {
 protected:
  section_testing::SectionDriver d{inertial_section};
  App& app = d.app();
  LinkId root = app.robot.root;
  std::string grid = "inertial_" + root.to_string();

  void set_spec(InertialSpec spec) {
    ASSERT_TRUE(app.apply_command(Command{Command::SetInertial{std::move(spec), root}}).ok());
    d.settle();
  }
  void add_mesh(TriMesh m, const std::string& path) {
    const MeshId mesh(*app.robot.alloc_id());
    MeshAsset asset;
    asset.path = path;
    app.robot.assets[mesh] = asset;
    mesh_cache_insert(app.mesh_cache, mesh, MeshCacheEntry(std::move(m), asset));
    app.robot.links.at(root).visuals.push_back(Geom{GeomId(*app.robot.alloc_id()), mesh, {}, std::nullopt});
  }
  // Exactly one SetInertial for the root link queued since the last look; its spec.
  std::optional<InertialSpec> one_command() {
    const std::vector<Command> queued = d.take();
    if (queued.size() != 1) {
      ADD_FAILURE() << queued.size() << " commands queued";
      return std::nullopt;
    }
    const auto* set = std::get_if<Command::SetInertial>(&queued[0].v);
    if (!set || set->link != root) {
      ADD_FAILURE() << "not a SetInertial of the root";
      return std::nullopt;
    }
    return set->inertial;
  }
};

TEST_F(InertialSectionTest, ANewRootLinkTicksItsOverrideAndWeighsNothing) {
  d.settle();
  EXPECT_TRUE(d.shows("Inertial"));
  EXPECT_TRUE(d.shows("computed from the meshes"));
  EXPECT_TRUE(d.shows("no material and no density override"));
  EXPECT_EQ(d.shown(grid + "/density_override"), "");
  d.click(grid + "/density_override");
  const auto ticked = one_command();
  EXPECT_EQ(ticked, InertialSpec{InertialSpec::Computed{1000.0}});

  ASSERT_TRUE(app.apply_command(Command{Command::SetInertial{*ticked, root}}).ok());
  d.settle();
  EXPECT_EQ(d.shown(grid + "/density"), "1000");
  EXPECT_TRUE(d.shows("0 kg"));
  EXPECT_TRUE(d.shows("0 0 0 m"));
  EXPECT_TRUE(d.shows("0 0 0 kg·m²"));
  EXPECT_FALSE(d.shows("no material and no density override"));

  // The field edits the override, which must stay positive; the box unticks it.
  d.commit(grid + "/density", "0");
  EXPECT_TRUE(d.take().empty());
  d.commit(grid + "/density", "2500");
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Computed{2500.0}});
  d.click(grid + "/density_override");
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Computed{}});
}

TEST_F(InertialSectionTest, TickingTheOverrideTakesTheMaterialsDensity) {
  ASSERT_TRUE(app.apply_command(Command{Command::SetLinkMaterial{"steel", root}}).ok());
  d.settle();
  d.click(grid + "/density_override");
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Computed{7850.0}});
}

TEST_F(InertialSectionTest, TheReadOutShowsSmallValuesInScientificNotation) {
  // 10 × 10 × 4 mm at 1000 kg/m³: 0.0004 kg.
  TriMesh box = TriMesh::cube(0.5);
  for (P3& p : box.positions) p = {p[0] * 0.01, p[1] * 0.01, p[2] * 0.004};
  add_mesh(box, "/parts/shim.stl");
  set_spec(InertialSpec{InertialSpec::Computed{1000.0}});
  EXPECT_TRUE(d.shows("4.000e-4 kg")) << ::testing::PrintToString(d.probe.texts);
  EXPECT_TRUE(d.shows("mass"));
  EXPECT_TRUE(d.shows("CoM"));
  EXPECT_TRUE(d.shows("principal"));
}

TEST_F(InertialSectionTest, AnOpenMeshIsNamedWhileTheOverrideStaysEditable) {
  TriMesh triangle;
  triangle.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.indices = {0, 1, 2};
  add_mesh(triangle, "/parts/part.stl");
  app.robot.links.at(root).material = "PLA";
  set_spec(InertialSpec{InertialSpec::Override{1.5, {0.1, 0.2, 0.3}, {1, 5, 6, 7, 2, 8, 9, 10, 3}}});
  EXPECT_TRUE(d.shows("open mesh: part.stl is not closed"));
  EXPECT_EQ(d.shown(grid + "/inertia_products/0"), "7");  // read below the diagonal

  // Not symmetric: a product commits to both halves of the matrix.
  d.commit(grid + "/inertia_products/0", "0.01");
  EXPECT_EQ(one_command(),
            InertialSpec{(InertialSpec::Override{1.5, {0.1, 0.2, 0.3}, {1, 0.01, 9, 0.01, 2, 10, 9, 10, 3}})});
  // The mass is stored whatever its sign; the CoM's y keeps x and z.
  d.commit(grid + "/mass", "-3");
  EXPECT_EQ(one_command(),
            InertialSpec{(InertialSpec::Override{-3, {0.1, 0.2, 0.3}, {1, 5, 6, 7, 2, 8, 9, 10, 3}})});
  d.commit(grid + "/com/1", "4");
  EXPECT_EQ(one_command(),
            InertialSpec{(InertialSpec::Override{1.5, {0.1, 4, 0.3}, {1, 5, 6, 7, 2, 8, 9, 10, 3}})});
}

TEST_F(InertialSectionTest, ModeSwitchesAndTheHybridMass) {
  d.settle();
  // The computation fails (no material): Override starts from zeros.
  d.choose("Computed", "Override");
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Override{}});
  d.choose("Computed", "Computed");
  EXPECT_TRUE(d.take().empty());

  add_mesh(TriMesh::cube(0.5), "/parts/block.stl");
  set_spec(InertialSpec{InertialSpec::Computed{2.0}});
  d.choose("Computed", "Hybrid");
  const double computed = inertial_inputs(app, app.robot.links.at(root)).computed->mass;
  EXPECT_DOUBLE_EQ(computed, 2.0);
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Hybrid{computed}});

  set_spec(InertialSpec{InertialSpec::Hybrid{2.0}});
  d.commit(grid + "/hybrid_mass", "-1");
  EXPECT_TRUE(d.take().empty());
  d.commit(grid + "/hybrid_mass", "3");
  EXPECT_EQ(one_command(), InertialSpec{InertialSpec::Hybrid{3.0}});
}

}  // namespace inertial_editor_test
}  // namespace palvex
