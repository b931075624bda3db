#pragma once

// The commands the page invokes, each described once: its name, whether it runs on the main
// thread, the record of its arguments and the codec of its reply. The dispatcher's table, the
// page's command types and the typed fake back end of the page's tests are all made from these
// lists; the argument records are described as every other record is.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/enums.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/station_query.hpp"
#include "platform/json/record.hpp"

namespace veltrane {

enum class CommandMode { synchronous, asynchronous };

// A reply of no value, written as null.
struct NullReply {
  using type = void;
  static constexpr json::Shape shape = json::Shape::of(json::Shape::Kind::null);
};

// A reply whose body hands over its JSON text already written, in the shape of codec C. The
// station lists are written while the cache is read, so that they are never held as records and
// text at once.
template <class C>
struct WrittenReply {
  using type = std::string;
  static constexpr bool written = true;
  // The codec's own shape, not a copy: the page's types know a record by its shape's address.
  static constexpr const json::Shape& shape = C::shape;
};

template <class R>
using ListOf = json::codec::List<json::codec::RecordCodec<R>>;
template <class R>
using RecordReply = json::codec::RecordCodec<R>;

template <json::detail::Name N, CommandMode M, json::Record A, class R>
struct Command {
  static constexpr std::string_view name = N.view();
  static constexpr CommandMode mode = M;
  using Arguments = A;
  using Reply = R;
};

// The argument records. Their keys are read in the order given, and the first that fails is the
// call's error.
struct NoArguments {};
struct JobArguments {
  std::string job_id;
};
struct PathArguments {
  std::string path;
};
struct ImportHydatArguments {
  std::string path;
  std::string job_id;
};
struct StationNumberArguments {
  std::string station_number;
};
struct StationPreviewArguments {
  std::string station_number;
  std::optional<std::int64_t> days;
  std::optional<PreviewResolution> resolution;
};
struct ClimateStationArguments {
  std::int64_t stn_id = 0;
};
struct ClimatePreviewArguments {
  std::int64_t stn_id = 0;
  std::optional<std::int64_t> days;
};
// A station list's query or a retrieval's or export's request, under its one key.
template <class Q>
struct QueryArguments {
  Q query;
};
template <class R>
struct RequestArguments {
  R request;
};
struct TestProgressArguments {
  std::string job_id;
  std::uint64_t count = 0;
};
struct TestLargeReplyArguments {
  std::string job_id;
  std::uint64_t bytes = 0;
};
struct TestWaitArguments {
  std::uint64_t ms = 0;
};

}  // namespace veltrane

template <>
struct veltrane::json::RecordTraits<veltrane::NoArguments> {
  static constexpr std::string_view name = "NoArguments";
  static constexpr std::array<FieldDescription, 0> fields{};
};

template <>
struct veltrane::json::RecordTraits<veltrane::JobArguments> {
  using R = veltrane::JobArguments;
  static constexpr std::string_view name = "JobArguments";
  static constexpr std::array fields = {field<&R::job_id>("jobId", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::PathArguments> {
  using R = veltrane::PathArguments;
  static constexpr std::string_view name = "PathArguments";
  static constexpr std::array fields = {field<&R::path>("path", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::ImportHydatArguments> {
  using R = veltrane::ImportHydatArguments;
  static constexpr std::string_view name = "ImportHydatArguments";
  static constexpr std::array fields = {
      field<&R::path>("path", Presence::required),
      field<&R::job_id>("jobId", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationNumberArguments> {
  using R = veltrane::StationNumberArguments;
  static constexpr std::string_view name = "StationNumberArguments";
  static constexpr std::array fields = {field<&R::station_number, veltrane::codec::StationNumber>(
      "stationNumber", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationPreviewArguments> {
  using R = veltrane::StationPreviewArguments;
  static constexpr std::string_view name = "StationPreviewArguments";
  static constexpr std::array fields = {
      field<&R::station_number, veltrane::codec::StationNumber>("stationNumber",
                                                                Presence::required),
      field<&R::days>("days"),
      field<&R::resolution>("resolution"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationArguments> {
  using R = veltrane::ClimateStationArguments;
  static constexpr std::string_view name = "ClimateStationArguments";
  static constexpr std::array fields = {field<&R::stn_id>("stnId", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimatePreviewArguments> {
  using R = veltrane::ClimatePreviewArguments;
  static constexpr std::string_view name = "ClimatePreviewArguments";
  static constexpr std::array fields = {
      field<&R::stn_id>("stnId", Presence::required),
      field<&R::days>("days"),
  };
};

template <class Q>
struct veltrane::json::RecordTraits<veltrane::QueryArguments<Q>> {
  using R = veltrane::QueryArguments<Q>;
  static constexpr std::string_view name = "QueryArguments";
  static constexpr std::array fields = {field<&R::query>("query", Presence::required)};
};

template <class Q>
struct veltrane::json::RecordTraits<veltrane::RequestArguments<Q>> {
  using R = veltrane::RequestArguments<Q>;
  static constexpr std::string_view name = "RequestArguments";
  static constexpr std::array fields = {field<&R::request>("request", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::TestProgressArguments> {
  using R = veltrane::TestProgressArguments;
  static constexpr std::string_view name = "TestProgressArguments";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::count>("count", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::TestLargeReplyArguments> {
  using R = veltrane::TestLargeReplyArguments;
  static constexpr std::string_view name = "TestLargeReplyArguments";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::bytes>("bytes", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::TestWaitArguments> {
  using R = veltrane::TestWaitArguments;
  static constexpr std::string_view name = "TestWaitArguments";
  static constexpr std::array fields = {field<&R::ms>("ms", Presence::required)};
};

namespace veltrane::command {

constexpr auto kSync = CommandMode::synchronous;
constexpr auto kAsync = CommandMode::asynchronous;

using CancelJob = Command<"cancel_job", kSync, JobArguments, NullReply>;
using ListStations = Command<"list_stations", kSync, QueryArguments<veltrane::StationQuery>,
                             WrittenReply<ListOf<veltrane::StationRecord>>>;
using CatalogStatus =
    Command<"catalog_status", kSync, NoArguments, RecordReply<veltrane::CatalogStatus>>;
// The two HYDAT reads run as tasks: they wait, off the main thread, for the start's check of the
// archive, and hashing a database found on disk never holds the window.
using StationCoverage = Command<"station_coverage", kAsync, StationNumberArguments,
                                RecordReply<veltrane::StationCoverage>>;
using ListClimateStations =
    Command<"list_climate_stations", kSync, QueryArguments<veltrane::ClimateStationQuery>,
            WrittenReply<ListOf<veltrane::ClimateStationRecord>>>;
using ClimateCatalogStatus =
    Command<"climate_catalog_status", kSync, NoArguments, RecordReply<veltrane::CatalogStatus>>;
using ClimateStationCoverage = Command<"climate_station_coverage", kSync, ClimateStationArguments,
                                       RecordReply<veltrane::ClimateStationCoverage>>;
using HydatStatus =
    Command<"hydat_status", kAsync, NoArguments, RecordReply<veltrane::HydatStatus>>;
using LoadWatershedBoundary = Command<"load_watershed_boundary", kSync, PathArguments,
                                      WrittenReply<RecordReply<veltrane::WatershedBoundary>>>;
using ImportHydat =
    Command<"import_hydat", kSync, ImportHydatArguments, RecordReply<veltrane::HydatStatus>>;
using InstallLatestHydat =
    Command<"install_latest_hydat", kAsync, JobArguments, RecordReply<veltrane::HydatStatus>>;
using EnsureLatestHydat =
    Command<"ensure_latest_hydat", kAsync, JobArguments, RecordReply<veltrane::HydatStatus>>;
using StationPreview = Command<"station_preview", kAsync, StationPreviewArguments,
                               RecordReply<veltrane::StationPreview>>;
using RefreshStationCatalog =
    Command<"refresh_station_catalog", kAsync, NoArguments, RecordReply<veltrane::CatalogStatus>>;
using RefreshClimateCatalog =
    Command<"refresh_climate_catalog", kAsync, NoArguments, RecordReply<veltrane::CatalogStatus>>;
using QuerySeries = Command<"query_series", kAsync, RequestArguments<veltrane::DataRequest>,
                            WrittenReply<ListOf<veltrane::StationSeries>>>;
using QueryClimateSeries =
    Command<"query_climate_series", kAsync, RequestArguments<veltrane::ClimateDataRequest>,
            WrittenReply<ListOf<veltrane::ClimateSeries>>>;
using ClimateStationPreview = Command<"climate_station_preview", kAsync, ClimatePreviewArguments,
                                      RecordReply<veltrane::ClimateStationPreview>>;
using ExportData = Command<"export_data", kAsync, RequestArguments<veltrane::ExportRequest>,
                           RecordReply<veltrane::ExportResult>>;
using ExportClimateData =
    Command<"export_climate_data", kAsync, RequestArguments<veltrane::ClimateExportRequest>,
            RecordReply<veltrane::ExportResult>>;
using ExportStationMetadata = Command<"export_station_metadata", kAsync,
                                      RequestArguments<veltrane::StationMetadataExportRequest>,
                                      RecordReply<veltrane::ExportResult>>;
using ExportClimateStationMetadata =
    Command<"export_climate_station_metadata", kAsync,
            RequestArguments<veltrane::ClimateStationMetadataExportRequest>,
            RecordReply<veltrane::ExportResult>>;

// The shell's test hooks, which exist only when it is started with them.
using TestProgress = Command<"test_progress", kAsync, TestProgressArguments, NullReply>;
using TestWait = Command<"test_wait", kAsync, TestWaitArguments, json::codec::U64>;
using TestLargeReply =
    Command<"test_large_reply", kSync, TestLargeReplyArguments, json::codec::String>;

}  // namespace veltrane::command

namespace veltrane {

// Every command of the product, in the order the page's files list them.
using ProductCommands =
    std::tuple<command::CancelJob, command::ListStations, command::CatalogStatus,
               command::StationCoverage, command::ListClimateStations,
               command::ClimateCatalogStatus, command::ClimateStationCoverage, command::HydatStatus,
               command::LoadWatershedBoundary, command::ImportHydat, command::InstallLatestHydat,
               command::EnsureLatestHydat, command::StationPreview, command::RefreshStationCatalog,
               command::RefreshClimateCatalog, command::QuerySeries, command::QueryClimateSeries,
               command::ClimateStationPreview, command::ExportData, command::ExportClimateData,
               command::ExportStationMetadata, command::ExportClimateStationMetadata>;

using TestHookCommands =
    std::tuple<command::TestProgress, command::TestWait, command::TestLargeReply>;

// A command as the tools read it: the shapes of its arguments and of its reply.
struct CommandDescription {
  std::string_view name;
  CommandMode mode = CommandMode::synchronous;
  const json::Shape* arguments = nullptr;
  const json::Shape* reply = nullptr;
};

template <class Commands>
constexpr auto command_descriptions() {
  return []<class... C>(std::tuple<C...>*) {
    return std::array<CommandDescription, sizeof...(C)>{CommandDescription{
        C::name, C::mode, &json::codec::RecordCodec<typename C::Arguments>::shape,
        &C::Reply::shape}...};
  }(static_cast<Commands*>(nullptr));
}

}  // namespace veltrane
