#pragma once

// The climate series export: one long-format CSV row per requested variable with a value in each
// observation, and a sidecar that records the request, each station's outcome, the units and
// where the data came from.

#include <filesystem>
#include <memory>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "export/sidecar.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// The unit of each variable, as the CSV's `unit` column and the sidecar's `units` write it.
std::string_view climate_variable_unit(ClimateVariable variable);

// Every variable of the resolution mapped to its unit, whatever the request asked for.
json::Value climate_variable_units(ClimateResolution resolution);

// A climate export written as its series come, one station after the other, through the
// streamed file both series exports share (StreamedCsvExport): each station's rows are written
// as it is given, the job tested for cancellation before each point, and only a summary of the
// station is kept; finish() writes the sidecar and puts both files in place. The retrieved stations
// with rows are exported, those without and then the requested stations that were not retrieved
// (in request order, repeats kept) are omitted. Dropped unfinished, it leaves no file.
class ClimateCsvWriter {
 public:
  ClimateCsvWriter(std::filesystem::path chosen, ClimateDataRequest request,
                   const ExportTargets& targets, JobContext job);
  ClimateCsvWriter(ClimateCsvWriter&&) noexcept;
  ClimateCsvWriter& operator=(ClimateCsvWriter&&) noexcept;
  ~ClimateCsvWriter();

  Status write_series(const ClimateSeries& series);
  Result<ExportResult> finish(const ServiceSettings& services);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::exports
