#pragma once

// The parts of the one state that the command bodies take. The command table hands out the whole
// state; each context is made from it where a body is called (the constructors are implicit, so a
// call passes the state as it always did), and a body's signature names only what it uses.

#include <memory>

#include "core/app_state.hpp"
#include "core/blocking.hpp"
#include "core/clock.hpp"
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

geomet::GeometService geomet_service(const OnlineServices& online);
wateroffice::WaterOfficeService water_office_service(const OnlineServices& online);

}  // namespace veltrane::commands
