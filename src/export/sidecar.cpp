#include "export/sidecar.hpp"

namespace veltrane::exports {

std::string generated_at_text(text::Instant instant) {
  return text::format_rfc3339_utc(instant);
}

json::Value::Object shared_sidecar_members(std::string_view generated_at) {
  return {
      {"formatVersion", json::Value(1)},
      {"generatedAtUtc", json::Value(std::string(generated_at))},
      {"application", json::Value(std::string(kApplication))},
      {"applicationVersion", json::Value(std::string(kVersion))},
      {"attribution", json::Value(std::string(kAttribution))},
      {"licenceNotice", json::Value(std::string(kLicenceNotice))},
  };
}

std::vector<std::string> omitted_stations_warning(std::span<const std::string> omitted) {
  if (omitted.empty()) return {};
  std::string text = std::to_string(omitted.size()) +
                     " station(s) returned no rows for the selected variables and date range: ";
  for (std::size_t i = 0; i < omitted.size(); ++i) {
    if (i > 0) text += ", ";
    text += omitted[i];
  }
  return {std::move(text)};
}

json::Value json_array_of_strings(std::span<const std::string> texts) {
  json::Value::Array array;
  array.reserve(texts.size());
  for (const std::string& text : texts)
    array.emplace_back(text);
  return json::Value(std::move(array));
}

}  // namespace veltrane::exports
