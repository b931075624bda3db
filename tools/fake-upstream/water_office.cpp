/*
 * Keeps Water Office rows in memory behind one mutex and answers each request by scanning them in
 * stored order. Loading a folder loads its files one by one, and each file is parsed in full
 * before its rows are appended, so a file that fails adds nothing. Serving cuts dates to their
 * day, filters by station, day and parameter, and writes the matches back as CSV.
 */
#include "fake-upstream/water_office.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>

#include "platform/csv/csv_reader.hpp"

namespace veltrane::fake {
namespace {

constexpr std::string_view kHeader =
    "\xEF\xBB\xBF ID,Date,Parameter/Param\u00E8tre,Value/Valeur,Qualifier/Qualificatif,"
    "Symbol/Symbole,Approval/Approbation\r\n";

// "2024-05-01T06:00:00Z" gives "2024-05-01"; a shorter text comes back whole. The result points
// into the caller's text, which must outlive it.
std::string_view date_of(std::string_view text) {
  return text.substr(0, 10);
}

// A field is quoted only when it holds a comma, quote or line break, with inner quotes doubled:
// a"b becomes "a""b".
std::string csv_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

void WaterOfficeData::set_records(std::vector<WaterOfficeRecord> records) {
  const std::lock_guard lock(mutex_);
  records_ = std::move(records);
}

void WaterOfficeData::add_records(const std::vector<WaterOfficeRecord>& records) {
  const std::lock_guard lock(mutex_);
  records_.insert(records_.end(), records.begin(), records.end());
}

Expected<void, std::string> WaterOfficeData::load_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return unexpected(file.string() + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  csv::Reader reader(body);
  csv::Record record;
  std::vector<WaterOfficeRecord> records;
  while (true) {
    auto more = reader.next(record);
    if (!more) return unexpected(file.string() + ": " + more.error().message);
    if (!*more) break;
    // Pads a short row with empty fields so that index 5 exists; a longer row keeps its length.
    record.resize(std::max<std::size_t>(record.size(), 6));
    records.push_back({record[0], record[1], record[2], record[3], record[5]});
  }
  // The lock is taken only here, so requests are not held up while the file is read and parsed.
  add_records(records);
  return {};
}

Expected<void, std::string> WaterOfficeData::load_folder(const std::filesystem::path& folder) {
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception, and the check after the loop reports it.
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() == ".csv") files.push_back(entry.path());
  }
  if (error) return unexpected(folder.string() + ": " + error.message());
  // Directory order is unspecified; sorting fixes the stored order and so the order of served
  // rows.
  std::ranges::sort(files);
  for (const auto& file : files) {
    // Stops at the first bad file; rows of the files before it stay loaded.
    if (auto loaded = load_file(file); !loaded) return loaded;
  }
  return {};
}

void WaterOfficeData::serve(const httplib::Request& request, httplib::Response& response) const {
  if (!request.has_param("stations[]") || !request.has_param("start_date") ||
      !request.has_param("end_date")) {
    response.status = 400;
    response.set_content("stations[], start_date and end_date are required", "text/plain");
    return;
  }
  const std::string station = request.get_param_value("stations[]");
  const std::string first = request.get_param_value("start_date");
  const std::string last = request.get_param_value("end_date");
  std::vector<std::string> parameters;
  for (std::size_t i = 0; i < request.get_param_value_count("parameters[]"); ++i)
    parameters.push_back(request.get_param_value("parameters[]", i));

  std::string body(kHeader);
  const std::lock_guard lock(mutex_);
  for (const WaterOfficeRecord& r : records_) {
    const std::string_view date = date_of(r.date_time);
    // Year-first dates of equal width compare as text in time order. Both ends are included: a
    // start of 2024-05-01T12:00 still admits a row of 2024-05-01T03:00.
    if (r.station != station || date < date_of(first) || date > date_of(last)) continue;
    // A request without parameters matches no row and gets the header alone.
    if (std::ranges::find(parameters, r.parameter) == parameters.end()) continue;
    body += csv_field(r.station) + "," + csv_field(r.date_time) + "," + csv_field(r.parameter) +
            "," + csv_field(r.value) + ",," + csv_field(r.symbol) + ",Provisional/Provisoire\r\n";
  }
  response.set_content(body, "text/csv; charset=utf-8");
}

std::filesystem::path default_wateroffice_fixtures() {
  return VELTRANE_WATEROFFICE_FIXTURES;
}

}  // namespace veltrane::fake
