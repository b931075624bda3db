#pragma once

// The files that the exports of this process are writing. Two exports that write one file (the
// same target, or targets whose twins or sidecars coincide, as X.csv and X.CSV do) would corrupt
// each other, so an export reserves every path it writes before it creates any of them. An export
// command reserves its paths for its job as it starts, before it retrieves anything, and its
// writer takes them again for the same job once it writes.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

class ExportTargets {
 public:
  // Holds its paths until it ends.
  class Reservation {
   public:
    Reservation(Reservation&&) noexcept = default;
    Reservation& operator=(Reservation&&) noexcept;
    ~Reservation();

   private:
    friend class ExportTargets;
    struct Registry;
    Reservation(std::shared_ptr<Registry> registry, std::vector<std::string> keys)
        : registry_(std::move(registry)), keys_(std::move(keys)) {}
    void release() noexcept;

    std::shared_ptr<Registry> registry_;
    std::vector<std::string> keys_;
  };

  ExportTargets();

  // Reserves all of `paths`, or none of them when any is reserved already by another holder (a
  // job id; an empty holder shares with no one). A path is known by the real path of its folder
  // and its name, so every spelling of one file (a linked folder, "a/./b", "a//b") is the same.
  // A path is free once every reservation of its holder has ended.
  std::optional<Reservation> reserve(const std::vector<std::filesystem::path>& paths,
                                     std::string_view holder = {}) const;

 private:
  // Copies of the application state share one registry.
  std::shared_ptr<Reservation::Registry> registry_;
};

}  // namespace veltrane
