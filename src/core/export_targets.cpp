/*
 * Keeps a counted table of the file paths that exports have claimed, behind one mutex. reserve
 * turns each path into a key, then under the lock either claims all of them for one holder or
 * claims nothing. The Reservation it returns gives its claims back when it is destroyed or
 * assigned over.
 */
#include "core/export_targets.hpp"

#include <algorithm>
#include <system_error>

namespace veltrane {

struct ExportTargets::Reservation::Registry {
  struct Holding {
    std::string holder;
    // How many live reservations hold this key; the entry is erased at zero, so one that is
    // present blocks other holders.
    std::size_t count = 0;
  };
  explicit Registry(PublicationLog publication_log) : log(std::move(publication_log)) {}
  std::mutex mutex;
  std::map<std::string, Holding, std::less<>> keys;
  // Const, so publications() can hand it out without taking the mutex.
  const PublicationLog log;
};

namespace {

// One file by every spelling: the real path of its folder, links resolved, then its name.
std::string reservation_key(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) absolute = path;
  const std::filesystem::path name = absolute.filename();
  // "a/b/" has an empty file name and "a/.." no real one, so the whole path is resolved instead.
  if (name.empty() || name == "." || name == "..") {
    const std::filesystem::path whole = std::filesystem::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : whole).native();
  }
  const std::filesystem::path folder =
      std::filesystem::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return absolute.lexically_normal().native();
  return (folder / name).native();
}

}  // namespace

ExportTargets::Reservation& ExportTargets::Reservation::operator=(Reservation&& other) noexcept {
  if (this != &other) {
    // The old keys must go first: once keys_ is overwritten, nothing could lower their counts.
    release();
    registry_ = std::move(other.registry_);
    keys_ = std::move(other.keys_);
  }
  return *this;
}

ExportTargets::Reservation::~Reservation() {
  release();
}

void ExportTargets::Reservation::release() noexcept {
  // A moved-from reservation has a null registry_, so its destructor stops here.
  if (!registry_) return;
  std::lock_guard lock(registry_->mutex);
  for (const std::string& key : keys_) {
    const auto held = registry_->keys.find(key);
    if (held != registry_->keys.end() && --held->second.count == 0) registry_->keys.erase(held);
  }
  registry_.reset();
}

ExportTargets::ExportTargets() : ExportTargets(PublicationLog{}) {}

ExportTargets::ExportTargets(PublicationLog log)
    : registry_(std::make_shared<Reservation::Registry>(std::move(log))) {}

const PublicationLog& ExportTargets::publications() const {
  return registry_->log;
}

std::optional<ExportTargets::Reservation> ExportTargets::reserve(
    const std::vector<std::filesystem::path>& paths, std::string_view holder) const {
  std::vector<std::string> keys;
  keys.reserve(paths.size());
  for (const std::filesystem::path& path : paths)
    keys.push_back(reservation_key(path));
  std::ranges::sort(keys);
  // unique drops only neighbours, hence the sort; two spellings of one file then count once.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::lock_guard lock(registry_->mutex);
  // A key held by "j1" is granted again to "j1" but refused to "j2" and to an empty holder.
  const bool taken = std::ranges::any_of(keys, [&](const std::string& key) {
    const auto held = registry_->keys.find(key);
    return held != registry_->keys.end() && (holder.empty() || held->second.holder != holder);
  });
  if (taken) return std::nullopt;
  // Every key was checked under this same lock, so a refusal has nothing to undo. A second
  // reservation by the same holder raises the count to 2, and the key stays taken until both end.
  for (const std::string& key : keys) {
    auto& held = registry_->keys[key];
    held.holder = std::string(holder);
    ++held.count;
  }
  return Reservation(registry_, std::move(keys));
}

}  // namespace veltrane
