#include "page-types/page_types.hpp"

#include <array>

#include "core/enums.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/station_query.hpp"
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

}  // namespace

Result<std::string> page_types_text() {
  return typescript_file(kHeader, kDeclarations, kNamedTypes);
}

}  // namespace veltrane::tools
