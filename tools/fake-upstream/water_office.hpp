#pragma once

// The Water Office real-time CSV service of the fake upstream, served at
// "/services/real_time_data/csv/inline" as the service answers it: the rows of the station in
// "stations[]" whose parameter is one of the "parameters[]" and whose date lies from the date of
// "start_date" to that of "end_date", in stored order, as CSV with a byte-order mark, a header
// row and CRLF line ends. A request without a station or either date is 400.

#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::fake {

// One row as the service writes it. `date_time` is an instant for unit values (parameters 46
// and 47) and a date for daily means (3 and 6); its first 10 characters are its date.
struct WaterOfficeRecord {
  std::string station;
  std::string date_time;
  std::string parameter;
  std::string value;
  std::string symbol;
};

class WaterOfficeData {
 public:
  void set_records(std::vector<WaterOfficeRecord> records);
  void add_records(const std::vector<WaterOfficeRecord>& records);
  // Rows from a CSV file in the service's own form (header row first).
  Expected<void, std::string> load_file(const std::filesystem::path& file);
  // Every "*.csv" file of a folder.
  Expected<void, std::string> load_folder(const std::filesystem::path& folder);

  void serve(const httplib::Request& request, httplib::Response& response) const;

 private:
  mutable std::mutex mutex_;
  std::vector<WaterOfficeRecord> records_;
};

// The folder of the small Water Office fixture files the program serves by default.
std::filesystem::path default_wateroffice_fixtures();

}  // namespace veltrane::fake
