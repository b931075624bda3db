/*
 * Builds what exports share: the common sidecar members, small JSON values, the warning about
 * stations without rows, and the reply that names the finished files. The functions keep no state;
 * they turn their arguments into values that the caller puts together. A metadata reply is a
 * series reply with empty station lists.
 */
#include "export/sidecar.hpp"

#include "platform/http/url.hpp"
#include "platform/text/unicode.hpp"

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
  // The separator goes before each id but the first: the ids "A" and "B" give a count of 2 and end
  // the text with "range: A, B".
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

// A present but empty text stays a JSON string; only an absent one becomes null.
json::Value json_optional_text(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value();
}

std::string geomet_collection_url(const ServiceSettings& services, std::string_view collection) {
  return http::origin_of(services.geomet_url) + "/collections/" + std::string(collection);
}

ExportResult series_export_result(const std::filesystem::path& target,
                                  const std::filesystem::path& sidecar, std::uint64_t row_count,
                                  std::string sha256, ExportOutcomes outcomes) {
  // `station_outcomes` is not part of the reply: a caller that wants it in the sidecar must take
  // it before moving the outcomes in here.
  return ExportResult{
      .path = text::path_text(target),
      .metadata_path = text::path_text(sidecar),
      .row_count = row_count,
      .sha256 = std::move(sha256),
      .exported_stations = std::move(outcomes.exported_stations),
      .omitted_stations = std::move(outcomes.omitted_stations),
      .warnings = std::move(outcomes.warnings),
  };
}

ExportResult metadata_export_result(const std::filesystem::path& target,
                                    const std::filesystem::path& sidecar, std::uint64_t row_count,
                                    std::string sha256) {
  return series_export_result(target, sidecar, row_count, std::move(sha256), {});
}

}  // namespace veltrane::exports
