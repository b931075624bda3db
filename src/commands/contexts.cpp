#include "commands/contexts.hpp"

namespace veltrane::commands {

CacheContext::CacheContext(const AppState& state)
    : file(storage::cache_file(state)), now(state.now) {}

OnlineServices::OnlineServices(const AppState& state)
    : client(state.http_client), addresses(state.services), run_blocking(state.run_blocking) {}

geomet::GeometService geomet_service(const OnlineServices& online) {
  return {*online.client, online.addresses.geomet_url, online.run_blocking};
}

wateroffice::WaterOfficeService water_office_service(const OnlineServices& online) {
  return {*online.client, online.addresses.wateroffice_url};
}

}  // namespace veltrane::commands
