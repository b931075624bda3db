#include "page-types/page_types.hpp"

#include <array>
#include <cstddef>
#include <set>
#include <string_view>

#include "core/commands.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "core/station_query.hpp"
#include "geomet/properties.hpp"
#include "page-types/typescript.hpp"

namespace veltrane::tools {
namespace {

constexpr std::string_view kHeader =
    "// Generated from the back end's record descriptions by tools/page-types; do not edit.\n"
    "// Regenerate: cmake --build build --target page_types_file\n"
    "// The records that cross the boundary to the back end, in their JSON form.\n";

constexpr std::string_view kClimatePoint =
    "// A value and a flag for each climate variable, under the variable's name and that name + "
    "\"Flag\".\n"
    "export interface ClimatePoint {\n"
    "  localDate: string;\n"
    "  source: string;\n"
    "  [valueOrFlag: string]: number | string | null;\n"
    "}\n";

constexpr std::array kNamedTypes = {
    NamedType{"ClimatePoint", "ClimatePoint"},
    NamedType{"FeatureCollection", "{ type: 'FeatureCollection'; features: unknown[] }"},
};

// The one table from C++ records and enumerations to the page's names, in the file's order.
constexpr auto kReceived = Direction::received;
constexpr auto kSent = Direction::sent;
constexpr std::array kDeclarations = {
    record<StationRecord>("Station", kReceived),
    enumeration<SwobLinkKind>("SwobLinkKind"),
    record<SwobLink>("SwobLink", kReceived),
    record<ClimateStationRecord>("ClimateStation", kReceived),
    record<CatalogStatus>("CatalogStatus", kReceived),
    record<HydatStatus>("HydatStatus", kReceived),
    record<JobProgress>("JobProgress", kReceived),
    record<CoverageSpan>("CoverageSpan", kReceived),
    record<StationCoverage>("StationCoverage", kReceived),
    record<DateSpan>("DateSpan", kReceived),
    record<ClimateStationCoverage>("ClimateStationCoverage", kReceived),
    record<HydroPoint>("HydroPoint", kReceived),
    record<StationSeries>("StationSeries", kReceived),
    record<StationPreview>("StationPreview", kReceived),
    verbatim(kClimatePoint),
    record<ClimateSeries>("ClimateSeries", kReceived),
    record<SwobPoint>("SwobPoint", kReceived),
    record<ClimateStationPreview>("ClimateStationPreview", kReceived),
    record<ExportResult>("ExportResult", kReceived),
    record<WatershedBoundary>("WatershedBoundary", kReceived),
    enumeration<HydrometricVariable>("HydrometricVariable"),
    enumeration<RecordType>("RecordType", true),
    enumeration<SourcePreference>("SourcePreference", true),
    enumeration<PreviewResolution>("PreviewResolution", true),
    enumeration<ClimateResolution>("ClimateResolution", true),
    enumeration<ClimateVariable>("ClimateVariable", true),
    enumeration<MetadataExportFormat>("MetadataExportFormat", true),
    record<StationQuery>("StationQuery", kSent,
                         "A key left out does not filter; the page filters by search text and map "
                         "area itself."),
    record<ClimateStationQuery>("ClimateStationQuery", kSent),
    record<DataRequest>("DataRequest", kSent),
    record<ClimateDataRequest>("ClimateDataRequest", kSent),
    record<ExportRequest>("ExportRequest", kSent),
    record<ClimateExportRequest>("ClimateExportRequest", kSent),
    record<StationMetadataExportRequest>("StationMetadataExportRequest", kSent),
    record<ClimateStationMetadataExportRequest>("ClimateStationMetadataExportRequest", kSent),
};

constexpr std::string_view kGenerated =
    "// Generated from the back end's command descriptions by tools/page-types; do not edit.\n"
    "// Regenerate: cmake --build build --target page_types_file\n";

constexpr auto kCommands = command_descriptions<ProductCommands>();

Result<std::string> argument_type(const CommandDescription& command) {
  return inline_type(*command.arguments, Direction::sent, kDeclarations, kNamedTypes);
}

// A reply's records have names of their own in the page's types, never an inline object.
Result<std::string> reply_type(const CommandDescription& command) {
  auto type = declared_type(*command.reply, kDeclarations, kNamedTypes);
  if (!type) {
    return unexpected(AppError::invalid_input(
        "the reply of " + std::string(command.name) + ": " + type.error().message() +
        " (add its record to kDeclarations in tools/page-types/page_types.cpp)"));
  }
  return type;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The declared names a text uses, in alphabetical order.
std::set<std::string_view> names_used(std::string_view text) {
  std::set<std::string_view> used;
  for (const Declaration& declaration : kDeclarations) {
    const std::string_view name = declaration.name;
    if (name.empty()) continue;
    for (std::size_t at = text.find(name); at != std::string_view::npos;
         at = text.find(name, at + 1)) {
      const std::size_t end = at + name.size();
      const bool starts = at == 0 || !is_name_char(text[at - 1]);
      const bool ends = end == text.size() || !is_name_char(text[end]);
      if (starts && ends) {
        used.insert(name);
        break;
      }
    }
  }
  return used;
}

std::string import_list(std::string_view body) {
  std::string out = "import type {\n";
  for (std::string_view name : names_used(body))
    out += "  " + std::string(name) + ",\n";
  return out + "} from './types.ts';\n";
}

std::string_view mode_text(CommandMode mode) {
  return mode == CommandMode::synchronous ? "synchronous" : "asynchronous";
}

Result<std::string> argument_keys(const CommandDescription& command) {
  const json::RecordDescription& record = command.arguments->record;
  std::string out = "{";
  for (const json::FieldDescription& field : record.fields) {
    VELTRANE_ASSIGN(std::string type,
                    inline_type(*field.shape, Direction::sent, kDeclarations, kNamedTypes));
    const bool required = field.presence == json::Presence::required;
    out += (out.size() > 1 ? ", " : " ") + std::string(field.key) +
           ": { required: " + (required ? "true" : "false") +
           ", type: " + string_literal(type, '"') + " }";
  }
  return out + (out.size() > 1 ? " }" : "}");
}

// The services' addresses and the map services, for the page (TypeScript) or its tests.
std::string services_text(bool typescript) {
  const char quote = typescript ? '\'' : '"';
  const std::string frozen = typescript ? "} as const;\n" : "};\n";
  const auto literal = [quote](std::string_view text) { return string_literal(text, quote); };
  const auto flag = [](bool value) { return value ? "true" : "false"; };
  const ServiceSettings settings;
  std::string out =
      "// Generated from the back end's service settings by tools/page-types; do not edit.\n"
      "// Regenerate: cmake --build build --target page_types_file\n"
      "// The upstream services' addresses.\n"
      "export const SERVICES = {\n"
      "  geomet: " +
      literal(settings.geomet_url) + ",\n  hydat: " + literal(settings.hydat_url) +
      ",\n  waterOffice: " + literal(settings.wateroffice_url) +
      ",\n  // the Water Office real-time CSV service, under its address\n  waterOfficeCsvPath: " +
      literal(kWaterOfficeCsvPath) + ",\n" + frozen +
      "\n// The map services the page loads from by itself; the window's security policy admits "
      "their\n// origins, as images where they serve tiles and as fonts where they serve glyphs.\n"
      "export const MAP_SERVICES = {\n";
  for (const MapService& service : kPageMapServices) {
    out += "  // " + std::string(service.role) + "\n  " + std::string(service.page_name) +
           ": { origin: " + literal(service.origin) + ", images: " + flag(service.images) +
           ", fonts: " + flag(service.fonts) + " },\n";
  }
  return out + frozen;
}

// The station fields as the page's own mappers take them, for the page (TypeScript) or its
// tests: each field is matched to its GeoMet key by the member both descriptions name.
constexpr auto& kStationFields = json::RecordTraits<StationRecord>::fields;
constexpr auto& kGeometStationFields = json::RecordTraits<geomet::StationProperties>::fields;

const json::FieldDescription* geomet_field_of(const json::FieldDescription& field) {
  for (const json::FieldDescription& geomet : kGeometStationFields) {
    if (geomet.member == field.member) return &geomet;
  }
  return nullptr;
}

std::string_view geomet_read(const json::FieldDescription& geomet) {
  if (geomet.shape == json::shape_of<geomet::detail::IntegerFlag>()) return "flag";
  return geomet.presence == json::Presence::required ? "value" : "valueOrNull";
}

std::string geomet_station_fields() {
  std::string out =
      "// How a hydrometric-stations feature gives each station field: the property under its "
      "GeoMet\n// key, read as sent ('value'), as null when it is absent ('valueOrNull'), or as a "
      "flag that\n// only the number 0 makes false ('flag').\n"
      "export const STATION_GEOMET_FIELDS = {\n";
  std::string outside;
  for (const json::FieldDescription& field : kStationFields) {
    const json::FieldDescription* geomet = geomet_field_of(field);
    if (geomet == nullptr) {
      outside += (outside.empty() ? "" : " | ") + string_literal(field.key, '\'');
      continue;
    }
    out += "  " + std::string(field.key) + ": { key: " + string_literal(geomet->key, '\'') +
           ", read: '" + std::string(geomet_read(*geomet)) + "' },\n";
  }
  return out +
         "} as const satisfies Partial<Record<keyof Station, GeometField>>;\n\n"
         "// The station fields no GeoMet property gives, which the page's mapper fills itself "
         "(the\n// coordinates, from the feature's geometry).\n"
         "export type StationFieldOutsideProperties = " +
         (outside.empty() ? "never" : outside) + ";\n";
}

// The fields that may be null, in the record's order, as the body of an array literal.
std::string nullable_station_fields(char quote) {
  std::string out;
  for (const json::FieldDescription& field : kStationFields) {
    if (field.shape != nullptr && field.shape->kind == json::Shape::Kind::optional)
      out += "  " + string_literal(field.key, quote) + ",\n";
  }
  return out;
}

// A table cell: a union's bars would end the cell.
std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// `{key, key?, key: Record}`: each argument key, marked when it may be left out, and named with
// its record when it is one.
Result<std::string> argument_summary(const CommandDescription& command) {
  std::string out;
  for (const json::FieldDescription& field : command.arguments->record.fields) {
    out += (out.empty() ? "" : ", ") + std::string(field.key);
    if (field.presence != json::Presence::required) out += '?';
    if (field.shape != nullptr && field.shape->kind == json::Shape::Kind::record) {
      VELTRANE_ASSIGN(std::string type,
                      inline_type(*field.shape, Direction::sent, kDeclarations, kNamedTypes));
      out += ": " + type;
    }
  }
  return "{" + out + "}";
}

constexpr std::string_view kStationFieldsHeader =
    "// Generated from the back end's record descriptions by tools/page-types; do not edit.\n"
    "// Regenerate: cmake --build build --target page_types_file\n";

}  // namespace

Result<std::string> page_services_text() {
  return services_text(true);
}

Result<std::string> kit_services_text() {
  return services_text(false);
}

Result<std::string> page_types_text() {
  return typescript_file(kHeader, kDeclarations, kNamedTypes);
}

Result<std::string> command_types_text() {
  std::string body = "export interface Commands {\n";
  for (const CommandDescription& command : kCommands) {
    VELTRANE_ASSIGN(std::string args, argument_type(command));
    VELTRANE_ASSIGN(std::string reply, reply_type(command));
    body += "  " + std::string(command.name) + ": {\n    args: " + args + ";\n    reply: " + reply +
            ";\n  };\n";
  }
  body +=
      "}\n\n"
      "export type CommandName = keyof Commands;\n"
      "export type CommandArgs<C extends CommandName> = Commands[C]['args'];\n"
      "export type CommandReply<C extends CommandName> = Commands[C]['reply'];\n";
  return std::string(kGenerated) +
         "// Each command the page invokes: its arguments and its reply, in their JSON form.\n" +
         import_list(body) + "\n" + body;
}

Result<std::string> fake_back_end_commands_text() {
  std::string out(kGenerated);
  out +=
      "// Each command of the back end: whether it runs on the main thread, its argument keys\n"
      "// (whether each is required, and its TypeScript type) and the TypeScript type of its "
      "reply.\n"
      "export const COMMANDS = {\n";
  for (const CommandDescription& command : kCommands) {
    VELTRANE_ASSIGN(std::string keys, argument_keys(command));
    VELTRANE_ASSIGN(std::string reply, reply_type(command));
    out += "  " + std::string(command.name) +
           ": {\n    mode: " + string_literal(mode_text(command.mode), '"') +
           ",\n    args: " + keys + ",\n    reply: " + string_literal(reply, '"') + ",\n  },\n";
  }
  return out + "};\n";
}

Result<std::string> command_table_text() {
  std::string out =
      "<!-- Generated from the back end's command descriptions by tools/page-types; do not edit.\n"
      "     Regenerate: cmake --build build --target page_types_file -->\n\n"
      "# The commands\n\n"
      "The page's commands as `src/core/commands.hpp` describes them (`ProductCommands`), in its "
      "order:\neach one's name, whether it runs on the main thread or as a task on the runtime "
      "pool, its\nargument keys (`?` where one may be left out) and its reply, in the page's type "
      "names\n(`web/src/lib/types.ts`). Each body is the function that its `run` overload in\n"
      "`src/app/command_table.cpp` calls, in `src/commands`.\n\n"
      "| command | runs | arguments | reply |\n|---|---|---|---|\n";
  for (const CommandDescription& command : kCommands) {
    VELTRANE_ASSIGN(std::string args, argument_summary(command));
    VELTRANE_ASSIGN(std::string reply, reply_type(command));
    out += "| `" + std::string(command.name) + "` | " +
           (command.mode == CommandMode::synchronous ? "main thread" : "task") + " | " +
           cell(args) + " | " + cell(reply) + " |\n";
  }
  return out;
}

Result<std::string> station_fields_text() {
  return std::string(kStationFieldsHeader) +
         "// The station fields as the page's own mappers take them, beside Station in types.ts.\n"
         "import type { Station } from './types.ts';\n\n"
         "export interface GeometField {\n  key: string;\n  read: 'value' | 'valueOrNull' | "
         "'flag';\n}\n\n" +
         geomet_station_fields() +
         "\n// The station fields that may be null, in the record's order.\n"
         "export const NULLABLE_STATION_FIELDS = [\n" +
         nullable_station_fields('\'') +
         "] as const satisfies readonly (keyof Station)[];\n"
         "export type NullableStationField = (typeof NULLABLE_STATION_FIELDS)[number];\n";
}

Result<std::string> kit_station_fields_text() {
  return std::string(kStationFieldsHeader) +
         "// The station fields that may be null, in the record's order.\n"
         "export const NULLABLE_STATION_FIELDS = [\n" +
         nullable_station_fields('"') + "];\n";
}

std::span<const GeneratedFile> generated_files() {
  static constexpr std::array kFiles = {
      GeneratedFile{"web/src/lib/types.ts", page_types_text},
      GeneratedFile{"web/src/lib/commands.ts", command_types_text},
      GeneratedFile{"tests/e2e/kit/back_end_commands.mjs", fake_back_end_commands_text},
      GeneratedFile{"web/src/lib/services.ts", page_services_text},
      GeneratedFile{"tests/e2e/kit/services.mjs", kit_services_text},
      GeneratedFile{"web/src/lib/stationFields.ts", station_fields_text},
      GeneratedFile{"tests/e2e/kit/station_fields.mjs", kit_station_fields_text},
      GeneratedFile{"docs/commands.md", command_table_text},
  };
  return kFiles;
}

}  // namespace veltrane::tools
