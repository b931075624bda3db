#include "app/command_table.hpp"

#include <chrono>
#include <thread>

#include "app/arguments.hpp"
#include "commands/boundary_commands.hpp"
#include "commands/catalog_commands.hpp"
#include "commands/climate_preview.hpp"
#include "commands/climate_series.hpp"
#include "commands/export_commands.hpp"
#include "commands/geomet_commands.hpp"
#include "commands/hydat_commands.hpp"
#include "commands/job_commands.hpp"
#include "commands/series.hpp"
#include "core/jobs.hpp"

namespace veltrane::app {
namespace {

using json::codec::I64;
using json::codec::RecordCodec;
using json::codec::String;
using json::codec::U64;

constexpr std::string_view kNull = "null";

Reply cancel_job(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "cancel_job"));
  VELTRANE_TRY(commands::cancel_job(context.state, job_id));
  return std::string(kNull);
}

// A body's record as the reply's JSON text, or its error's message.
template <class T>
Reply json_reply(Result<T> result) {
  if (!result) return error_reply(result.error());
  return reply_text(*result);
}

Reply list_stations(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto query, argument<RecordCodec<StationQuery>>(args, "query", "list_stations"));
  auto reply = commands::list_stations(context.state, query);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

Reply catalog_status(const CommandContext& context, const json::Value&) {
  return json_reply(commands::catalog_status(context.state));
}

Reply station_coverage(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto number, argument<String>(args, "stationNumber", "station_coverage"));
  return json_reply(commands::station_coverage(context.state, number));
}

Reply list_climate_stations(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto query, argument<RecordCodec<ClimateStationQuery>>(args, "query",
                                                                         "list_climate_stations"));
  auto reply = commands::list_climate_stations(context.state, query);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

Reply climate_catalog_status(const CommandContext& context, const json::Value&) {
  return json_reply(commands::climate_catalog_status(context.state));
}

Reply climate_station_coverage(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto stn_id, argument<I64>(args, "stnId", "climate_station_coverage"));
  VELTRANE_ASSIGN(auto coverage, commands::climate_station_coverage(context.state, stn_id));
  return reply_text(coverage);
}

Reply hydat_status(const CommandContext& context, const json::Value&) {
  return json_reply(commands::hydat_status(context.state));
}

Reply load_watershed_boundary(const CommandContext&, const json::Value& args) {
  VELTRANE_ASSIGN(auto path, argument<String>(args, "path", "load_watershed_boundary"));
  auto reply = commands::load_watershed_boundary(path);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

Reply install_latest_hydat(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "install_latest_hydat"));
  return json_reply(commands::install_latest_hydat(context.state, context.host, job_id));
}

Reply ensure_latest_hydat(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "ensure_latest_hydat"));
  return json_reply(commands::ensure_latest_hydat(context.state, context.host, job_id));
}

Reply import_hydat(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto path, argument<String>(args, "path", "import_hydat"));
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "import_hydat"));
  return json_reply(commands::import_hydat(context.state, context.host, path, job_id));
}

Reply station_preview(const CommandContext& context, const json::Value& args) {
  constexpr std::string_view kCommand = "station_preview";
  VELTRANE_ASSIGN(auto number, argument<String>(args, "stationNumber", kCommand));
  VELTRANE_ASSIGN(auto days, optional_argument<I64>(args, "days", kCommand));
  VELTRANE_ASSIGN(auto resolution, optional_argument<json::codec::EnumCodec<PreviewResolution>>(
                                       args, "resolution", kCommand));
  return json_reply(commands::station_preview(context.state, number, days, resolution));
}

Reply refresh_station_catalog(const CommandContext& context, const json::Value&) {
  return json_reply(commands::refresh_station_catalog(context.state));
}

Reply refresh_climate_catalog(const CommandContext& context, const json::Value&) {
  return json_reply(commands::refresh_climate_catalog(context.state));
}

Reply export_data(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request,
                  argument<RecordCodec<ExportRequest>>(args, "request", "export_data"));
  return json_reply(commands::export_data(context.state, context.host, request));
}

Reply export_climate_data(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request, argument<RecordCodec<ClimateExportRequest>>(args, "request",
                                                                            "export_climate_data"));
  return json_reply(commands::export_climate_data(context.state, context.host, request));
}

Reply export_station_metadata(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request, argument<RecordCodec<StationMetadataExportRequest>>(
                                    args, "request", "export_station_metadata"));
  VELTRANE_ASSIGN(auto result,
                  commands::export_station_metadata(context.state, context.host, request));
  return reply_text(result);
}

Reply export_climate_station_metadata(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request, argument<RecordCodec<ClimateStationMetadataExportRequest>>(
                                    args, "request", "export_climate_station_metadata"));
  VELTRANE_ASSIGN(auto result,
                  commands::export_climate_station_metadata(context.state, context.host, request));
  return reply_text(result);
}

Reply query_series(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request,
                  argument<RecordCodec<DataRequest>>(args, "request", "query_series"));
  auto reply = commands::query_series(context.state, request);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

Reply query_climate_series(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request, argument<RecordCodec<ClimateDataRequest>>(args, "request",
                                                                          "query_climate_series"));
  auto reply = commands::query_climate_series(context.state, request);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

Reply climate_station_preview(const CommandContext& context, const json::Value& args) {
  constexpr std::string_view kCommand = "climate_station_preview";
  VELTRANE_ASSIGN(auto stn_id, argument<I64>(args, "stnId", kCommand));
  VELTRANE_ASSIGN(auto days, optional_argument<I64>(args, "days", kCommand));
  VELTRANE_ASSIGN(auto preview, commands::climate_station_preview(context.state, stn_id, days));
  return reply_text(preview);
}

// Emits `count` progress events, then replies, so tests can check that events come first.
Reply test_progress(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "test_progress"));
  VELTRANE_ASSIGN(auto count, argument<U64>(args, "count", "test_progress"));
  const JobContext job(context.host, std::move(job_id), context.state.cancelled_jobs,
                       context.state.now);
  for (std::uint64_t i = 1; i <= count; ++i)
    job.report("test", i, count, "Test progress");
  return std::string(kNull);
}

// Emits a progress event, replies with a string of `bytes` characters, then emits another, so
// tests can check that a large reply keeps its place between the events around it.
Reply test_large_reply(const CommandContext& context, const json::Value& args) {
  constexpr std::uint64_t kMostBytes = 16 * 1024 * 1024;
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "test_large_reply"));
  VELTRANE_ASSIGN(auto bytes, argument<U64>(args, "bytes", "test_large_reply"));
  if (bytes > kMostBytes) {
    return unexpected("test_large_reply: bytes must be at most " + std::to_string(kMostBytes));
  }
  shell::Host& host = context.host;
  AppState& state = context.state;
  JobContext(host, job_id, state.cancelled_jobs, state.now).report("test", 1, 2, "Before");
  // The command runs on the main thread, so this runs once its reply has gone out.
  host.post([&host, &state, job_id] {
    JobContext(host, job_id, state.cancelled_jobs, state.now).report("test", 2, 2, "After");
  });
  return "\"" + std::string(bytes, 'x') + "\"";
}

// Sleeps, then replies with the time slept; two at once show that tasks run side by side.
Reply test_wait(const CommandContext&, const json::Value& args) {
  VELTRANE_ASSIGN(auto ms, argument<U64>(args, "ms", "test_wait"));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return std::to_string(ms);
}

}  // namespace

void register_commands(Dispatcher& dispatcher, bool test_hooks) {
  dispatcher.add("cancel_job", Mode::synchronous, cancel_job);
  dispatcher.add("list_stations", Mode::synchronous, list_stations);
  dispatcher.add("catalog_status", Mode::synchronous, catalog_status);
  dispatcher.add("station_coverage", Mode::synchronous, station_coverage);
  dispatcher.add("list_climate_stations", Mode::synchronous, list_climate_stations);
  dispatcher.add("climate_catalog_status", Mode::synchronous, climate_catalog_status);
  dispatcher.add("climate_station_coverage", Mode::synchronous, climate_station_coverage);
  dispatcher.add("hydat_status", Mode::synchronous, hydat_status);
  dispatcher.add("load_watershed_boundary", Mode::synchronous, load_watershed_boundary);
  dispatcher.add("import_hydat", Mode::synchronous, import_hydat);
  dispatcher.add("install_latest_hydat", Mode::asynchronous, install_latest_hydat);
  dispatcher.add("ensure_latest_hydat", Mode::asynchronous, ensure_latest_hydat);
  dispatcher.add("station_preview", Mode::asynchronous, station_preview);
  dispatcher.add("refresh_station_catalog", Mode::asynchronous, refresh_station_catalog);
  dispatcher.add("refresh_climate_catalog", Mode::asynchronous, refresh_climate_catalog);
  dispatcher.add("query_series", Mode::asynchronous, query_series);
  dispatcher.add("query_climate_series", Mode::asynchronous, query_climate_series);
  dispatcher.add("climate_station_preview", Mode::asynchronous, climate_station_preview);
  dispatcher.add("export_data", Mode::asynchronous, export_data);
  dispatcher.add("export_climate_data", Mode::asynchronous, export_climate_data);
  dispatcher.add("export_station_metadata", Mode::asynchronous, export_station_metadata);
  dispatcher.add("export_climate_station_metadata", Mode::asynchronous,
                 export_climate_station_metadata);
  if (test_hooks) {
    dispatcher.add("test_progress", Mode::asynchronous, test_progress);
    dispatcher.add("test_wait", Mode::asynchronous, test_wait);
    dispatcher.add("test_large_reply", Mode::synchronous, test_large_reply);
  }
}

}  // namespace veltrane::app
