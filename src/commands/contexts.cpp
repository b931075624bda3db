/*
 * Cuts the application state into the smaller contexts the command bodies take, and makes the
 * service descriptions for GeoMet and Water Office from them. The larger contexts hand the state
 * on to the ones they contain.
 */
#include "commands/contexts.hpp"

namespace veltrane::commands {

CacheContext::CacheContext(const AppState& state)
    : file(storage::cache_file(state)), now(state.now) {}

// The addresses stay a reference into the state, so the state must outlive this context and those
// that hold one, such as GeometContext and SeriesSources.
OnlineServices::OnlineServices(const AppState& state)
    : client(state.http_client), addresses(state.services), run_blocking(state.run_blocking) {}

HydatPlace::HydatPlace(const AppState& state)
    : cache(state), hydat_dir(state.hydat_dir), checked(state.hydat_checked) {}

HydatImportContext::HydatImportContext(const AppState& state)
    : place(state), cancelled_jobs(state.cancelled_jobs), free_space(state.free_space) {}

HydatInstallContext::HydatInstallContext(const AppState& state)
    : place(state),
      cancelled_jobs(state.cancelled_jobs),
      free_space(state.free_space),
      client(state.http_client),
      hydat_url(state.services.hydat_url),
      run_blocking(state.run_blocking),
      sleep(state.sleep) {}

GeometContext::GeometContext(const AppState& state) : online(state), cache(state) {}

SeriesSources::SeriesSources(const AppState& state) : hydat(state), online(state) {}

geomet::GeometService geomet_service(const OnlineServices& online) {
  // The values are positional and must follow the order of the service's fields; the empty braces
  // leave the fourth at its default.
  return {*online.client,
          online.addresses.geomet_url,
          online.run_blocking,
          {},
          online.addresses.bounds};
}

wateroffice::WaterOfficeService water_office_service(const OnlineServices& online) {
  // Of the shared bounds only the request deadline is passed on here, while GeoMet takes them
  // whole.
  return {*online.client, online.addresses.wateroffice_url,
          online.addresses.bounds.request_deadline};
}

}  // namespace veltrane::commands
