#include "app/command_table.hpp"

#include <chrono>
#include <thread>

#include "app/arguments.hpp"
#include "commands/catalog_commands.hpp"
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

Reply query_series(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto request,
                  argument<RecordCodec<DataRequest>>(args, "request", "query_series"));
  auto reply = commands::query_series(context.state, request);
  if (!reply) return error_reply(reply.error());
  return std::move(reply).value();
}

// Emits `count` progress events, then replies, so tests can check that events come first.
Reply test_progress(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "test_progress"));
  VELTRANE_ASSIGN(auto count, argument<U64>(args, "count", "test_progress"));
  for (std::uint64_t i = 1; i <= count; ++i) {
    emit_job_progress(context.host, job_id, "test", i, count, "Test progress");
  }
  return std::string(kNull);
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
  dispatcher.add("station_preview", Mode::asynchronous, station_preview);
  dispatcher.add("refresh_station_catalog", Mode::asynchronous, refresh_station_catalog);
  dispatcher.add("refresh_climate_catalog", Mode::asynchronous, refresh_climate_catalog);
  dispatcher.add("query_series", Mode::asynchronous, query_series);
  dispatcher.add("export_data", Mode::asynchronous, export_data);
  if (test_hooks) {
    dispatcher.add("test_progress", Mode::asynchronous, test_progress);
    dispatcher.add("test_wait", Mode::asynchronous, test_wait);
  }
}

}  // namespace veltrane::app
