# The version of project() as the C++ header "version.hpp", reachable from every layer.
set(VELTRANE_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in ${VELTRANE_GENERATED_DIR}/version.hpp @ONLY)
