/*
 * Answers the catalog commands by handing each read to the storage layer and shaping what comes
 * back. The climate list is streamed: storage visits the records one by one and each is written at
 * once into a single JSON buffer. Both status commands share one step that attaches the startup
 * notice, and the coverage lookup turns an absent station into an error.
 */
#include "commands/catalog_commands.hpp"

#include <algorithm>
#include <optional>

#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::commands {
namespace {

// About the size of a national catalog. It only sizes the reply buffer, so that a full list is
// written without its text being copied as it grows.
constexpr std::uint64_t kCatalogSizeHint = 10000;
// Bytes set aside per climate station; without a limit the buffer starts at 10000 * 640 = 6400000
// bytes.
constexpr std::size_t kClimateStationReplyBytes = 640;

std::size_t expected_reply_bytes(const std::optional<std::uint64_t>& limit,
                                 std::size_t bytes_each) {
  // The limit is capped before the multiplication, so a huge one can neither overflow the product
  // nor ask for more than a full catalog: 50 stations give 50 * 640 = 32000 bytes, 1000000 give
  // the same 6400000 as no limit.
  return std::min(limit.value_or(kCatalogSizeHint), kCatalogSizeHint) * bytes_each;
}

// A short list does not keep the buffer sized for a long one.
std::string fitted(std::string reply) {
  // Shrinking may copy the text, so up to twice its size is tolerated: of 32000 bytes, a 10000
  // byte reply is trimmed and a 20000 byte one is left alone.
  if (reply.capacity() > 2 * reply.size()) reply.shrink_to_fit();
  return reply;
}

// The JSON array of the records that `walk` visits, as reply_text writes a list.
template <class Record, class Walk>
Result<std::string> list_reply(const std::optional<std::uint64_t>& limit, std::size_t bytes_each,
                               Walk&& walk) {
  json::Writer writer(expected_reply_bytes(limit, bytes_each));
  writer.begin_array();
  // An error in the walk returns here, before the array is closed, so a half-written list is never
  // the reply.
  VELTRANE_TRY(walk([&](const Record& record) { write_json(writer, record); }));
  writer.end_array();
  return fitted(writer.take());
}

}  // namespace

Result<std::string> list_stations(const storage::CacheFile& cache, const StationQuery& query) {
  return storage::list_stations_json(cache, query);
}

namespace {

Result<CatalogStatus> with_startup_notice(const std::optional<std::string>& startup_notice,
                                          Result<CatalogStatus> status) {
  // A failed read has no status to carry the notice, so its error passes through untouched.
  if (status) status->notice = startup_notice;
  return status;
}

}  // namespace

Result<CatalogStatus> catalog_status(const CacheContext& context,
                                     const std::optional<std::string>& startup_notice) {
  return with_startup_notice(startup_notice,
                             storage::station_catalog_status(context.file, context.now()));
}

Result<std::string> list_climate_stations(const CacheContext& context,
                                          const ClimateStationQuery& query) {
  return list_reply<ClimateStationRecord>(
      query.limit, kClimateStationReplyBytes, [&](const auto& visit) {
        return storage::visit_climate_stations_cached(context.file, query, context.now(), visit);
      });
}

Result<CatalogStatus> climate_catalog_status(const CacheContext& context,
                                             const std::optional<std::string>& startup_notice) {
  return with_startup_notice(startup_notice,
                             storage::climate_catalog_status_cached(context.file, context.now()));
}

AppError missing_climate_station(std::int64_t stn_id) {
  return AppError::plain("climate station STN_ID " + std::to_string(stn_id) +
                         " is not in the local catalog");
}

Result<ClimateStationCoverage> climate_station_coverage(const storage::CacheFile& cache,
                                                        std::int64_t stn_id) {
  VELTRANE_ASSIGN(auto coverage, storage::climate_station_coverage_cached(cache, stn_id));
  // An empty value means the read worked but found no station; a failed read has already returned
  // above.
  if (!coverage) return unexpected(missing_climate_station(stn_id));
  return std::move(*coverage);
}

}  // namespace veltrane::commands
