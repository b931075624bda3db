#pragma once

// The parts of the one state that the command bodies take. The command table makes each body's
// context from the state by name where it calls the body, and a body's signature names only what
// it uses. The constructors stay implicit so that a test may hand a body its whole test state.

#include <filesystem>
#include <memory>
#include <string>

#include "core/app_state.hpp"
#include "core/blocking.hpp"
#include "core/clock.hpp"
#include "core/disk_space.hpp"
#include "core/gate.hpp"
#include "core/jobs.hpp"
#include "core/settings.hpp"
#include "geomet/geomet.hpp"
#include "platform/http/client.hpp"
#include "storage/cache_database.hpp"
#include "wateroffice/client.hpp"

namespace veltrane::commands {

// The cache with the clock that dates what is read from it and written to it.
struct CacheContext {
  CacheContext(const AppState& state);

  storage::CacheFile file;
  Clock now;
};

// How the online services are reached: the shared client, their addresses, and where GeoMet's
// pages are decoded beside the walk. The client is dereferenced only when a service is made.
struct OnlineServices {
  OnlineServices(const AppState& state);

  std::shared_ptr<http::Client> client;
  const ServiceSettings& addresses;
  BlockingRunner run_blocking;
};

// Where the installed archive is looked for and its status kept: the HYDAT folder, the cache
// with its clock, and the gate of the start's check of the archive.
struct HydatPlace {
  HydatPlace(const AppState& state);

  // Whether the start's check has answered, and waiting until it has.
  bool check_answered() const { return !checked || checked->is_open(); }
  void wait_for_check() const {
    if (checked) checked->wait();
  }

  CacheContext cache;
  std::filesystem::path hydat_dir;
  std::shared_ptr<const Gate> checked;
};

// What importing a picked HYDAT file takes: the place, the cancelled jobs its job tests and how
// much the disk may still take.
struct HydatImportContext {
  HydatImportContext(const AppState& state);

  HydatPlace place;
  std::shared_ptr<CancelledJobs> cancelled_jobs;
  FreeSpaceReader free_space;
};

// What installing a release takes: the same, and the HYDAT server, where the blocking steps run
// and how a download pauses between attempts.
struct HydatInstallContext {
  HydatInstallContext(const AppState& state);

  HydatPlace place;
  std::shared_ptr<CancelledJobs> cancelled_jobs;
  FreeSpaceReader free_space;
  std::shared_ptr<http::Client> client;
  std::string hydat_url;
  BlockingRunner run_blocking;
  Sleeper sleep;
};

// What the GeoMet commands take: the online services, and the cache with the clock that dates
// their answers.
struct GeometContext {
  GeometContext(const AppState& state);

  OnlineServices online;
  CacheContext cache;
};

// Where a hydrometric series is read from: the installed archive, GeoMet and Water Office.
struct SeriesSources {
  SeriesSources(const AppState& state);

  HydatPlace hydat;
  OnlineServices online;
};

geomet::GeometService geomet_service(const OnlineServices& online);
wateroffice::WaterOfficeService water_office_service(const OnlineServices& online);

}  // namespace veltrane::commands
