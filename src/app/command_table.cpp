/*
 * Connects each command's description to the function that carries it out and registers the result
 * with the dispatcher. register_commands walks a tuple of command types and adds answer<C> for
 * each; on a call, answer reads the arguments, picks the run overload by the command's type, and
 * turns the value into JSON text or passes the error on. The run overloads hold almost no logic of
 * their own: they take what a body needs from the shared state and host and forward the call. Only
 * the test hooks do their work here.
 */
#include "app/command_table.hpp"

#include <chrono>
#include <thread>
#include <type_traits>

#include "app/arguments.hpp"
#include "commands/boundary_commands.hpp"
#include "commands/catalog_commands.hpp"
#include "commands/climate_preview.hpp"
#include "commands/climate_series.hpp"
#include "commands/contexts.hpp"
#include "commands/export_commands.hpp"
#include "commands/geomet_commands.hpp"
#include "commands/hydat_commands.hpp"
#include "commands/job_commands.hpp"
#include "commands/series.hpp"
#include "core/commands.hpp"
#include "core/jobs.hpp"
#include "platform/json/writer.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::app {
namespace {

using Context = CommandContext;
using commands::CacheContext;
using commands::GeometContext;
using commands::HydatImportContext;
using commands::HydatInstallContext;
using commands::HydatPlace;
using commands::SeriesSources;

// Each command's body, found by the command's description; one missing is a compile error. Each
// call makes, from the state, the one context its body takes, so that a call shows what its body
// receives.

Status run(command::CancelJob, const Context& c, const JobArguments& a) {
  // The pointer must be set before this command is called, since it is dereferenced here; the test
  // hooks hand the same pointer to their JobContext.
  return commands::cancel_job(*c.state.cancelled_jobs, a.job_id);
}

Result<std::string> run(command::ListStations, const Context& c,
                        const QueryArguments<StationQuery>& a) {
  return commands::list_stations(storage::cache_file(c.state), a.query);
}

Result<CatalogStatus> run(command::CatalogStatus, const Context& c, const NoArguments&) {
  // The notice is passed beside the cache context, and climate_catalog_status is given the same
  // one from the state.
  return commands::catalog_status(CacheContext(c.state), c.state.startup_notice);
}

Result<StationCoverage> run(command::StationCoverage, const Context& c,
                            const StationNumberArguments& a) {
  return commands::station_coverage(HydatPlace(c.state), a.station_number);
}

Result<std::string> run(command::ListClimateStations, const Context& c,
                        const QueryArguments<ClimateStationQuery>& a) {
  return commands::list_climate_stations(CacheContext(c.state), a.query);
}

Result<CatalogStatus> run(command::ClimateCatalogStatus, const Context& c, const NoArguments&) {
  return commands::climate_catalog_status(CacheContext(c.state), c.state.startup_notice);
}

Result<ClimateStationCoverage> run(command::ClimateStationCoverage, const Context& c,
                                   const ClimateStationArguments& a) {
  return commands::climate_station_coverage(storage::cache_file(c.state), a.stn_id);
}

Result<HydatStatus> run(command::HydatStatus, const Context& c, const NoArguments&) {
  return commands::hydat_status(HydatPlace(c.state));
}

Result<std::string> run(command::LoadWatershedBoundary, const Context&, const PathArguments& a) {
  return commands::load_watershed_boundary(a.path);
}

Result<HydatStatus> run(command::ImportHydat, const Context& c, const ImportHydatArguments& a) {
  // Unlike hydat_status, this body and the two after it also receive the host and the caller's job
  // id.
  return commands::import_hydat(HydatImportContext(c.state), c.host, a.path, a.job_id);
}

Result<HydatStatus> run(command::InstallLatestHydat, const Context& c, const JobArguments& a) {
  return commands::install_latest_hydat(HydatInstallContext(c.state), c.host, a.job_id);
}

Result<HydatStatus> run(command::EnsureLatestHydat, const Context& c, const JobArguments& a) {
  return commands::ensure_latest_hydat(HydatInstallContext(c.state), c.host, a.job_id);
}

Result<StationPreview> run(command::StationPreview, const Context& c,
                           const StationPreviewArguments& a) {
  return commands::station_preview(GeometContext(c.state), a.station_number, a.days, a.resolution);
}

Result<CatalogStatus> run(command::RefreshStationCatalog, const Context& c, const NoArguments&) {
  return commands::refresh_station_catalog(GeometContext(c.state));
}

Result<CatalogStatus> run(command::RefreshClimateCatalog, const Context& c, const NoArguments&) {
  return commands::refresh_climate_catalog(GeometContext(c.state));
}

Result<std::string> run(command::QuerySeries, const Context& c,
                        const RequestArguments<DataRequest>& a) {
  // The state's limit on reply values goes in as its own argument, here and for
  // query_climate_series; the exports are not passed it separately.
  return commands::query_series(SeriesSources(c.state), a.request, c.state.max_reply_values);
}

Result<std::string> run(command::QueryClimateSeries, const Context& c,
                        const RequestArguments<ClimateDataRequest>& a) {
  return commands::query_climate_series(GeometContext(c.state), a.request,
                                        c.state.max_reply_values);
}

Result<ClimateStationPreview> run(command::ClimateStationPreview, const Context& c,
                                  const ClimatePreviewArguments& a) {
  return commands::climate_station_preview(GeometContext(c.state), a.stn_id, a.days);
}

Result<ExportResult> run(command::ExportData, const Context& c,
                         const RequestArguments<ExportRequest>& a) {
  // The four exports take the whole state and the host instead of a narrower context.
  return commands::export_data(c.state, c.host, a.request);
}

Result<ExportResult> run(command::ExportClimateData, const Context& c,
                         const RequestArguments<ClimateExportRequest>& a) {
  return commands::export_climate_data(c.state, c.host, a.request);
}

Result<ExportResult> run(command::ExportStationMetadata, const Context& c,
                         const RequestArguments<StationMetadataExportRequest>& a) {
  return commands::export_station_metadata(c.state, c.host, a.request);
}

Result<ExportResult> run(command::ExportClimateStationMetadata, const Context& c,
                         const RequestArguments<ClimateStationMetadataExportRequest>& a) {
  return commands::export_climate_station_metadata(c.state, c.host, a.request);
}

// Emits `count` progress events, then replies, so tests can check that events come first.
Status run(command::TestProgress, const Context& c, const TestProgressArguments& a) {
  // The loop counts from 1 to `count`, so a count of 3 reports 1, 2 and 3 of 3, and a count of 0
  // replies without any event.
  const JobContext job(c.host, a.job_id, c.state.cancelled_jobs, c.state.now);
  for (std::uint64_t i = 1; i <= a.count; ++i)
    job.report("test", i, a.count, "Test progress");
  return {};
}

// Emits a progress event, replies with a string of `bytes` characters, then emits another, so
// tests can check that a large reply keeps its place between the events around it.
Result<std::string> run(command::TestLargeReply, const Context& c,
                        const TestLargeReplyArguments& a) {
  constexpr std::uint64_t kMostBytes = 16 * 1024 * 1024;
  // Checked before the first event, so a refused call emits nothing. Exactly 16777216 bytes is
  // still accepted.
  if (a.bytes > kMostBytes) {
    return unexpected(
        AppError::plain("test_large_reply: bytes must be at most " + std::to_string(kMostBytes)));
  }
  shell::Host& host = c.host;
  AppState& state = c.state;
  JobContext(host, a.job_id, state.cancelled_jobs, state.now).report("test", 1, 2, "Before");
  // The command runs on the main thread, so this runs once its reply has gone out.
  host.post([&host, &state, job_id = a.job_id] {
    // The job id is captured by value because the argument record is a local of answer and may be
    // gone when this task runs. The host and the state are captured by reference, so both must
    // outlive the task.
    JobContext(host, job_id, state.cancelled_jobs, state.now).report("test", 2, 2, "After");
  });
  return std::string(a.bytes, 'x');
}

// Sleeps, then replies with the time slept; two at once show that tasks run side by side.
Result<std::uint64_t> run(command::TestWait, const Context&, const TestWaitArguments& a) {
  // This blocks the calling thread for the whole wait, so two calls overlap only if they run on
  // different threads.
  std::this_thread::sleep_for(std::chrono::milliseconds(a.ms));
  return a.ms;
}

// A body's value as the reply's JSON text, as its command's reply codec gives it.
template <class Codec, class T>
std::string reply_json(T&& value) {
  // A codec that declares `written` marks a value that is already JSON text. It is passed through
  // as it stands; writing it again as a string would quote and escape it.
  if constexpr (requires { Codec::written; }) {
    return std::forward<T>(value);
  } else if constexpr (JsonRecord<std::decay_t<T>>) {
    return reply_text(value);
  } else {
    // Values that are neither finished text nor a record, such as a plain number, are written by
    // the codec itself.
    json::Writer writer;
    Codec::write(writer, value);
    return writer.take();
  }
}

// The one wrapper of every command: its arguments read from their record, its body run, its
// value written as its reply.
template <class C>
Reply answer(const Context& context, const json::Value& args) {
  // Reading comes first, so the body never sees a partly filled record.
  VELTRANE_ASSIGN(auto arguments, read_arguments<typename C::Arguments>(args, C::name));
  // C{} carries no data here; its type alone selects the run overload, which is why two commands
  // with the same argument record do not clash.
  auto value = run(C{}, context, arguments);
  // Requires the exact type, so a body whose result would merely convert to the declared reply
  // does not compile. For a command with a void reply, the Status its body returns has to be the
  // same type as Result<void>.
  static_assert(std::is_same_v<decltype(value), Result<typename C::Reply::type>>,
                "a body answers with its command's reply");
  if (!value) return unexpected(std::move(value).error());
  // A void result has no value to write, so the reply is the JSON text null rather than an empty
  // string, which would not be valid JSON.
  if constexpr (std::is_void_v<typename C::Reply::type>) {
    return std::string("null");
  } else {
    return reply_json<typename C::Reply>(std::move(value).value());
  }
}

// The tuple pointer is unnamed and never read; it only lets the compiler deduce the command types.
// The comma fold adds them from left to right in tuple order, and naming answer<C> is what makes
// the compiler look for each command's run overload.
template <class... C>
void add_commands(Dispatcher& dispatcher, std::tuple<C...>*) {
  (dispatcher.add(std::string(C::name), C::mode, answer<C>), ...);
}

template <class Commands>
void add_commands(Dispatcher& dispatcher) {
  // A null pointer of the tuple's type is enough for that deduction, so no tuple is ever
  // constructed.
  add_commands(dispatcher, static_cast<Commands*>(nullptr));
}

}  // namespace

// The test hooks are compiled in either way, but without `test_hooks` they are not added to the
// dispatcher here.
void register_commands(Dispatcher& dispatcher, bool test_hooks) {
  add_commands<ProductCommands>(dispatcher);
  if (test_hooks) add_commands<TestHookCommands>(dispatcher);
}

}  // namespace veltrane::app
