#include "app/program/headless.h"

#include <cstdio>

#include "core/file.h"
#include "export/export_driver.h"
#include "base/huge_pages.h"
#include "base/path.h"
#include "base/text.h"
#include "export/fk_samples.h"
#include "export/resolve.h"
#include "export/urdf_in.h"

namespace palvex {

namespace {

// Inputs from this size on are read into a heap on huge pages, sized for the model they make.
constexpr uintmax_t LARGE_INPUT_BYTES = uintmax_t{1} << 20;
constexpr uintmax_t HEAP_BYTES_PER_INPUT_BYTE = 8;

void warn(const std::string& text) {
  const std::string line = "warning: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// The robot of the INPUT, read by its extension; warnings are printed as they come.
Result<Robot, std::string> read_input(const std::filesystem::path& input) {
  if (lowercase_extension(input) == "urdf") {
    auto imported = import_urdf(input, PackageDirs{});
    if (!imported.ok()) return err(imported.error().to_string());
    for (const ImportWarning& w : imported.value().warnings) warn(w.to_string());
    return std::move(imported.value().robot);
  }
  auto loaded = load_document(input);
  if (!loaded.ok()) return err(loaded.error().to_string());
  for (const MeshIssue& issue : loaded.value().issues) warn(mesh_issue_ref_display(issue));
  return std::move(loaded.value().robot);
}

}  // namespace

std::string io_error_with_path(const std::filesystem::path& path, int errnum) {
  return path_display(path) + ": " + os_error_text(errnum);
}

std::string mesh_issue_ref_display(const MeshIssue& issue) { return issue.to_string(); }

std::string export_problems_text(const std::vector<ResolveError>& problems) {
  std::string text;
  for (const ResolveError& p : problems) {
    if (!text.empty()) text += "\n";
    text += "cannot export: " + p.to_string();
  }
  return text;
}

Result<std::vector<std::filesystem::path>, std::string> export_headless(
    const CliCommand::Export& cmd) {
  // A large input makes a large model, built stage by stage in memory freed by the stage before.
  std::error_code size_error;
  const uintmax_t input_bytes = std::filesystem::file_size(cmd.input, size_error);
  if (!size_error && input_bytes >= LARGE_INPUT_BYTES) grow_heap_on_huge_pages(HEAP_BYTES_PER_INPUT_BYTE * input_bytes);
  auto robot = read_input(cmd.input);
  if (!robot.ok()) return err(std::move(robot).error());

  ExportOptions options;
  options.format = cmd.format;
  options.mesh_paths.v = MeshPathMode::Relative{};
  options.floating_base = false;
  options.fk_samples = cmd.fk_samples;
  // read_input refuses a robot that does not validate.
  auto model = resolve_from_files(robot.value(), options, Validation::AlreadyValid);
  if (!model.ok()) return err(export_problems_text(model.error()));

  const ExportInputs inputs = export_inputs(robot.value(), cmd.input);
  // Written with the export, after the meshes; named with the export stem like the model
  // files, so no robot name can reach outside DIR. Samples that cannot be given fail the run
  // before anything is written.
  std::vector<ExportFile> extra;
  if (cmd.fk_samples) {
    auto samples = fk_sample_file(robot.value());
    if (!samples.ok()) return err(samples.error().to_string());
    extra.push_back(std::move(samples).value());
  }
  auto written = write_export(model.value(), options, cmd.out, inputs, extra);
  if (!written.ok()) return err(written.error().to_string());
  std::vector<std::filesystem::path> paths = std::move(written.value());
  return paths;
}

}  // namespace palvex
