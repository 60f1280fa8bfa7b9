/*
 * Restores the import scale and the collision view flag when the application is built, and saves
 * both under the same keys. A missing or unreadable entry yields the default instead of an error.
 * The wording for a pending action is also chosen here.
 */
#include "app/editor/app.h"

#include "app/editor/import_units.h"
#include "base/number_text.h"

#include <charconv>

namespace palvex {

namespace {

constexpr const char* IMPORT_SCALE_KEY = "palvex.import_scale";
constexpr const char* SHOW_COLLISION_KEY = "palvex.show_collision";
constexpr double DEFAULT_IMPORT_SCALE = 0.001;

std::optional<double> parse_decimal(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  auto r = std::from_chars(text.data(), end, v, std::chars_format::general);
  // The number must fill the whole text: "0.01 m" stops at the space and gives none.
  if (r.ec != std::errc{} || r.ptr != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string PendingAction::reason() const {
  // Cases follow the variant's order New, Open, Quit; reordering it would swap the texts.
  switch (v.index()) {
    case 0:
      return "starting a new document";
    case 1:
      return "opening another document";
    default:
      return "quitting";
  }
}

double stored_import_scale(const std::optional<std::string>& text) {
  if (!text) return DEFAULT_IMPORT_SCALE;
  const auto v = parse_decimal(*text);
  if (!v) return DEFAULT_IMPORT_SCALE;
  // A readable number that is no unit scale, such as 0.5, also gives 0.001.
  return import_unit_of(*v) ? *v : DEFAULT_IMPORT_SCALE;
}

App::App(gpu::Device& device, const SettingsStore* settings, std::chrono::steady_clock::time_point launch_instant,
         std::shared_ptr<DialogProvider> dialog_provider)
    : robot(default_robot()),
      viewport(device, device.surface_format()),
      launch(launch_instant),
      dialogs(std::move(dialog_provider)) {
  if (settings) {
    import_scale = stored_import_scale(settings->get(IMPORT_SCALE_KEY));
    // A missing entry compares unequal to "true", so it gives false.
    show_collision = settings->get(SHOW_COLLISION_KEY) == std::optional<std::string>("true");
  }
  history = History{};
}

void App::save(SettingsStore& store) const {
  store.set(IMPORT_SCALE_KEY, plain_number(import_scale));
  store.set(SHOW_COLLISION_KEY, show_collision ? "true" : "false");
}

}  // namespace palvex
