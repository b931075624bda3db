/*
 * Refuses a path with a NUL anywhere in it and accepts all others, an empty one included.
 */
#include "core/user_paths.hpp"

namespace veltrane {

Status check_user_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return unexpected(AppError::invalid_input("the path must not contain a NUL character"));
  }
  return {};
}

}  // namespace veltrane
