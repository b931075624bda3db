#pragma once

// The files the page and its tests take from the back end's descriptions: the records the page
// exchanges (web/src/lib/types.ts), each command's arguments and reply (web/src/lib/commands.ts)
// and the command list of the page tests' fake back end (tests/e2e/kit/back_end_commands.mjs);
// the services' addresses with the map services, for the page (web/src/lib/services.ts) and its
// tests (tests/e2e/kit/services.mjs); and the station fields as the page's own mappers take them:
// each one's GeoMet key and the ones that may be null (web/src/lib/stationFields.ts, with the
// nullable ones for the tests in tests/e2e/kit/station_fields.mjs); and the notes' table of the
// commands (docs/commands.md).

#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"

namespace veltrane::tools {

Result<std::string> page_types_text();
Result<std::string> command_types_text();
Result<std::string> fake_back_end_commands_text();
Result<std::string> page_services_text();
Result<std::string> kit_services_text();
Result<std::string> station_fields_text();
Result<std::string> kit_station_fields_text();
Result<std::string> command_table_text();

struct GeneratedFile {
  std::string_view path;  // from the repository's root
  Result<std::string> (*text)();
};

// Every file above, with its path.
std::span<const GeneratedFile> generated_files();

}  // namespace veltrane::tools
