#pragma once

// The files that the exports of this process are writing. Two exports that write one file (the
// same target, or targets whose twins or sidecars coincide, as X.csv and X.CSV do) would corrupt
// each other, so an export reserves every path it writes before it creates any of them. An export
// command reserves its paths for its job as it starts, before it retrieves anything, and its
// writer takes them again for the same job once it writes. The registry also carries where the
// exports record the publication they are making, so that a kill between its two moves is mended
// at the next start.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"

namespace veltrane {

// The two moves that put a finished export in place: its data twin onto the target, then its
// sidecar twin onto the sidecar.
struct Publication {
  std::filesystem::path target;
  std::filesystem::path twin;
  std::filesystem::path sidecar;
  std::filesystem::path sidecar_twin;
  bool operator==(const Publication&) const = default;
};

// Where a publication is recorded while it is under way: `begin` before the first move (a
// failure stops the publication with nothing moved), `end` once it has ended, moved or not. Each
// may be left empty. `between` runs after the first move, for tests that stop there as a kill
// would.
struct PublicationLog {
  std::function<Status(const Publication&)> begin;
  std::function<void(const Publication&)> end;
  std::function<void(const Publication&)> between;
};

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
  explicit ExportTargets(PublicationLog log);

  // Reserves all of `paths`, or none of them when any is reserved already by another holder (a
  // job id; an empty holder shares with no one). A path is known by the real path of its folder
  // and its name, so every spelling of one file (a linked folder, "a/./b", "a//b") is the same.
  // A path is free once every reservation of its holder has ended.
  std::optional<Reservation> reserve(const std::vector<std::filesystem::path>& paths,
                                     std::string_view holder = {}) const;

  // Where the publications of these exports are recorded.
  const PublicationLog& publications() const;

 private:
  // Copies of the application state share one registry.
  std::shared_ptr<Reservation::Registry> registry_;
};

}  // namespace veltrane
