/*
 * Passes the path straight to the boundary loader and returns its reply or error unchanged.
 */
#include "commands/boundary_commands.hpp"

#include "boundary/boundary.hpp"

namespace veltrane::commands {

Result<std::string> load_watershed_boundary(const std::string& path) {
  return boundary::load_boundary_reply(path);
}

}  // namespace veltrane::commands
