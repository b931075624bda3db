#pragma once

// The hydrometric series export: one long-format CSV row per value of each point, and a sidecar
// that records the request, each station's outcome and where the data came from.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// The sidecar's `source`: Water Office for unit values, else `archive` when the records were
// read from one, else the GeoMet collection of the record type.
json::Value hydrometric_source_descriptor(RecordType record_type,
                                          const std::optional<HydatStatus>& archive,
                                          std::string_view name, const ServiceSettings& services);

// A hydrometric export written as its series come, one after the other. The staged file opens at
// the first series (or at finish() when none came), with the header and the generated-at
// instant; each series' rows are written as it is given, the job tested for cancellation before
// each point; finish() writes the sidecar and puts both files in place. A station with no rows is
// omitted, and requested numbers are compared trimmed, as the series carry them. Dropped
// unfinished, it leaves no file. The first failure sticks: every later call answers it again.
class HydrometricCsvWriter {
 public:
  HydrometricCsvWriter(std::filesystem::path chosen, DataRequest request,
                       const ExportTargets& targets, JobContext job);
  HydrometricCsvWriter(HydrometricCsvWriter&&) noexcept;
  HydrometricCsvWriter& operator=(HydrometricCsvWriter&&) noexcept;
  ~HydrometricCsvWriter();

  Status write_series(const StationSeries& series);
  // Whether the staged file was created; when creating it failed, that is what every call answers.
  bool opened() const;
  const JobContext& job() const;

  // `archive` is the stored status of the archive the series were read from, if they were.
  Result<ExportResult> finish(const std::optional<HydatStatus>& archive,
                              const ServiceSettings& services);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::exports
