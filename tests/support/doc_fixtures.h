// Shared pieces of the document and file-flow tests: a scratch directory, small mesh and URDF
// files, and a window application whose native dialogs answer from a script.
#pragma once

#include "app/editor/app.h"
#include "gpu/recording_device.h"
#include "mesh/tri_mesh.h"
#include "mesh/stl.h"
#include "tests/support/file_text.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace palvex::testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A closed box of half size h as binary STL.
inline fs::path write_cube_stl(const fs::path& p, double h = 0.5) {
  const std::vector<uint8_t> bytes = write_binary_stl(TriMesh::cube(h));
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                           static_cast<std::streamsize>(bytes.size()));
  return p;
}

// One loose triangle: a mesh that is not closed.
inline fs::path write_triangle_stl(const fs::path& p) {
  write_text(p,
             "solid t\n"
             " facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
             "  endloop\n endfacet\n"
             "endsolid t\n");
  return p;
}

// A closed tetrahedron as OBJ.
inline fs::path write_tetrahedron_obj(const fs::path& p) {
  write_text(p,
             "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 1\n"
             "f 1 3 2\nf 1 2 4\nf 2 3 4\nf 3 1 4\n");
  return p;
}

// A URDF robot of two links, base and tip; the first `boxes` of them carry a box visual, which
// the import drops with one warning each.
inline fs::path write_urdf(const fs::path& p, int boxes) {
  const auto link = [&](const char* name, bool box) {
    std::string text = std::string("  <link name=\"") + name + "\">";
    if (box) text += "<visual><geometry><box size=\"1 1 1\"/></geometry></visual>";
    return text + "</link>\n";
  };
  write_text(p, "<robot name=\"arm\">\n" + link("base", boxes >= 1) + link("tip", boxes >= 2) +
                    "  <joint name=\"j\" type=\"fixed\"><parent link=\"base\"/><child link=\"tip\"/></joint>\n"
                    "</robot>\n");
  return p;
}

// A window application on a GPU device without a GPU, answering dialogs from a script.
struct AppHarness {
  gpu::RecordingDevice device;
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
  App app{device, nullptr, std::chrono::steady_clock::now(), dialogs};
};

// Makes the document dirty with one undoable change: the root is renamed "changed" (or
// "changed_again" when it already has that name).
inline void make_dirty(App& app) {
  const LinkId root = app.robot.root;
  const std::string name = app.robot.links.at(root).name == "changed" ? "changed_again" : "changed";
  ASSERT_TRUE(app.apply_command(Command{Command::RenameLink{name, root}}).ok());
  ASSERT_TRUE(app.is_dirty());
}

// A chain of `depth` links below the root, each hung from the one before by a fixed joint.
inline Robot deep_chain(size_t depth) {
  Robot robot = default_robot();
  LinkId parent = robot.root;
  // Ids numbered in order, without alloc_id's search of the whole document for each.
  for (size_t i = 0; i < depth; ++i) {
    const LinkId link(robot.next_id++);
    const JointId joint(robot.next_id++);
    robot.links[link].name = "link_" + std::to_string(i);
    Joint j;
    j.name = "joint_" + std::to_string(i);
    j.parent = parent;
    j.child = link;
    j.origin.t = {0.0, 0.0, 0.001};
    robot.joints[joint] = j;
    parent = link;
  }
  return robot;
}

}  // namespace palvex::testing
