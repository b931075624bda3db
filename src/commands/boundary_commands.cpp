#include "commands/boundary_commands.hpp"

#include "boundary/boundary.hpp"

namespace veltrane::commands {

Result<std::string> load_watershed_boundary(const std::string& path) {
  VELTRANE_ASSIGN(const boundary::LoadedBoundary loaded, boundary::load_boundary_file(path));
  return boundary::boundary_reply_text(loaded);
}

}  // namespace veltrane::commands
