/*
 * Performs streaming HTTP GET requests over libcurl with its own rules on URLs, redirects and time
 * limits. Client::get collects a body through get_stream, which leases an easy handle from a pool
 * and runs one transfer per hop. The libcurl callbacks all work on the Hop of that transfer: they
 * build the head, pass data to the caller's handlers and record why a transfer was cut short.
 * After each transfer get_stream reads those records to finish, fail or follow a redirect.
 * Handles, DNS cache and TLS sessions live in Client::Shared, whose member order makes teardown
 * work.
 */
#include "platform/http/client.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "platform/http/url.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/number_text.hpp"

namespace veltrane::http {
namespace {

using SteadyClock = std::chrono::steady_clock;

// RAII owners of the libcurl handles.
struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ShareCleanup {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using ShareHandle = std::unique_ptr<CURLSH, ShareCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

// The static runs libcurl's global set-up once, even when several threads create clients together,
// and a failure is remembered for later calls.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// For failures found before anything is sent. The URL stays empty where there is no parsed one to
// show.
Error builder_error(std::string message, std::string url = {}) {
  return Error{.kind = Error::Kind::builder, .url = std::move(url), .message = std::move(message)};
}

// --- URLs and the safe form ------------------------------------------------------------------

std::string url_text(const Url& url) {
  return url.text(Url::DefaultPort::omitted);
}

// Why a URL may not be requested, or nothing when it may.
std::optional<std::string> refusal(const Url& url) {
  const std::string scheme = url.scheme();
  if (scheme == "https") return std::nullopt;
  if (scheme != "http") return "only https and loopback http URLs are allowed";
  if (url.has_loopback_host()) return std::nullopt;
  return "plain http is allowed only for loopback hosts";
}

// A redirect keeps the request on https: plain http is followed only when the request itself
// was loopback http, whatever the target's host.
std::optional<std::string> redirect_refusal(const Url& request, const Url& target) {
  // The target must first pass the rules for any request. From an https request a loopback http
  // target passes here and is then refused below, while loopback http may lead to https.
  if (auto reason = refusal(target)) return reason;
  if (target.scheme() == "http" && request.scheme() != "http")
    return "a redirect from https may not lead to plain http";
  return std::nullopt;
}

Result<Url> parse_request_url(const std::string& text) {
  auto url = Url::parse(text);
  if (!url) return unexpected(builder_error(std::move(url).error()));
  if (auto reason = refusal(*url)) {
    return unexpected(builder_error(std::move(*reason), url_text(*url)));
  }
  return std::move(url).value();
}

bool is_redirect_status(int status) {
  // Other 3xx answers, such as 304, reach the caller as final answers.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// --- Handles shared by every copy of the client ----------------------------------------------

// Idle easy handles. Each keeps its own open connections, so handing a handle back keeps its
// connections for the next request. libcurl's shared connection cache is not safe across
// concurrent threads; one handle per thread at a time is. A reaper closes a handle, and with it
// its connections, once it has been idle for the lifetime, whether or not another request comes.
class HandlePool {
 public:
  // The thread starts inside this constructor and uses the mutex, the condition and the list at
  // once, so those members must already exist.
  explicit HandlePool(std::chrono::milliseconds idle_lifetime)
      : idle_lifetime_(idle_lifetime), reaper_([this](std::stop_token stop) { reap(stop); }) {}
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;

  // Takes the handle used last, so the older ones stay at the front and can reach their expiry. A
  // new handle is made outside the lock; if libcurl cannot make one the result is empty, which
  // Lease and get_stream check for.
  EasyHandle take() {
    EasyHandle handle;
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        handle = std::move(idle_.back().handle);
        idle_.pop_back();
      }
    }
    return handle ? std::move(handle) : EasyHandle(curl_easy_init());
  }

  void give_back(EasyHandle handle) {
    curl_easy_reset(handle.get());  // drops every option, keeps the connections
    const std::lock_guard lock(mutex_);
    // The time is read under the lock, so entries are added in time order and the list stays
    // oldest first, as reap relies on.
    idle_.push_back({std::move(handle), SteadyClock::now()});
    wake_.notify_all();
  }

 private:
  struct Idle {
    EasyHandle handle;
    SteadyClock::time_point since;
  };

  // Sleeps until there is an idle handle, then until the oldest one expires, and looks at the list
  // afresh after every wait, since take may have emptied it meanwhile. The stop token ends either
  // wait, so destroying the pool does not have to sit out the lifetime.
  void reap(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (idle_.empty()) {
        wake_.wait(lock, stop, [this] { return !idle_.empty(); });
        continue;
      }
      const auto expiry = idle_.front().since + idle_lifetime_;
      if (SteadyClock::now() < expiry) {
        // The predicate stays false on purpose: a handle given back now is younger than the front
        // one and cannot bring the expiry forward.
        wake_.wait_until(lock, stop, expiry, [] { return false; });
        continue;
      }
      EasyHandle expired = std::move(idle_.front().handle);
      idle_.erase(idle_.begin());
      lock.unlock();
      // The handle has already left the list, so no other thread can take it while the lock is
      // released.
      expired.reset();  // closes its connections without holding up take() and give_back()
      lock.lock();
    }
  }

  std::chrono::milliseconds idle_lifetime_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::vector<Idle> idle_;  // oldest first
  std::jthread reaper_;     // declared last: it starts after the rest and stops before it goes
};

}  // namespace

// One instance serves every copy of a Client. libcurl holds its address as the callbacks' user
// data, so it must not move once the share is made.
struct Client::Shared {
  explicit Shared(Settings s) : settings(std::move(s)), pool(settings.idle_connection_lifetime) {}

  Settings settings;
  // One mutex for each kind of data libcurl may lock, indexed by curl_lock_data. It is declared
  // before the share, so the mutexes outlive it.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  ShareHandle share;  // DNS cache and TLS sessions
  HandlePool pool;    // declared last: its handles go before the share they use
};

namespace {

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
  // Shared and exclusive access are treated alike: either one takes the mutex alone.
  static_cast<Client::Shared*>(user)->locks[data].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
  static_cast<Client::Shared*>(user)->locks[data].unlock();
}

// Returns an empty handle if any option fails. A half-configured share could otherwise be used
// from several threads without its lock functions.
ShareHandle make_share(Client::Shared& shared) {
  ShareHandle share(curl_share_init());
  if (!share) return share;
  const CURLSHcode results[] = {
      curl_share_setopt(share.get(), CURLSHOPT_USERDATA, &shared),
      curl_share_setopt(share.get(), CURLSHOPT_LOCKFUNC, lock_share),
      curl_share_setopt(share.get(), CURLSHOPT_UNLOCKFUNC, unlock_share),
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
      curl_share_setopt(share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
  };
  for (const CURLSHcode rc : results) {
    if (rc != CURLSHE_OK) return nullptr;
  }
  return share;
}

// Holds one handle for the length of a request and gives it back on every way out, errors
// included. Being the only holder, it keeps a handle to one thread at a time.
class Lease {
 public:
  explicit Lease(HandlePool& pool) : pool_(pool), handle_(pool.take()) {}
  ~Lease() {
    if (handle_) pool_.give_back(std::move(handle_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  CURL* get() const { return handle_.get(); }

 private:
  HandlePool& pool_;
  EasyHandle handle_;
};

// --- One request and its answer, redirects being separate hops --------------------------------

// The bytes that arrived within the last `span`, kept in slots of a sixteenth of it. A slot
// counts while any part of it lies in the span, so the count is never below what arrived.
class RecentBytes {
 public:
  explicit RecentBytes(std::chrono::milliseconds span)
      : span_(span), slot_(std::max(span / 16, std::chrono::milliseconds(1))) {}

  // Opens a new slot once the last one is a slot length old, then drops the slots that have left
  // the span. The slot just filled is still recent, so the loop stops before the list is empty.
  void add(SteadyClock::time_point now, std::size_t bytes) {
    if (slots_.empty() || now - slots_.back().start >= slot_) slots_.push_back({now, 0});
    slots_.back().bytes += bytes;
    while (!is_recent(slots_.front(), now))
      slots_.pop_front();
  }

  std::uint64_t within(SteadyClock::time_point now) const {
    std::uint64_t total = 0;
    for (const Slot& slot : slots_) {
      if (is_recent(slot, now)) total += slot.bytes;
    }
    return total;
  }

 private:
  struct Slot {
    SteadyClock::time_point start;
    std::uint64_t bytes;
  };

  bool is_recent(const Slot& slot, SteadyClock::time_point now) const {
    // Measured from the slot's end, not its start. With a span of 16 seconds and slots of one
    // second, a slot begun at 0 counts until 17.
    return now - (slot.start + slot_) < span_;
  }

  std::chrono::milliseconds span_;
  std::chrono::milliseconds slot_;
  std::deque<Slot> slots_;
};

// State of a single transfer, handed to the callbacks as their user pointer. The references are
// borrowed from get_stream's frame and must outlive the transfer. A redirect gets a new Hop, so
// only the deadline carries over.
struct Hop {
  const Settings& settings;
  const Request& request;
  const HeadHandler& on_head;
  const ChunkHandler& on_chunk;
  const Url& url;
  std::optional<SteadyClock::time_point> deadline{};  // the request's, over every hop

  // Filled line by line and shown to the caller only when complete, and only if the answer is not
  // a redirect to follow.
  ResponseHead head{};
  bool head_done = false;
  std::optional<Url>
      redirect{};  // set when this answer is a redirect to follow; its body is dropped
  bool connected = false;
  std::optional<std::string> stalled{};  // why the read time-out, the floor or the deadline struck
  // This and overdue make transfer_error fill in the error's reason as well as its message; a
  // plain read time-out sets neither.
  bool below_floor = false;
  bool overdue = false;
  // Set when one of the caller's handlers asked to stop, which get_stream treats as success
  // although libcurl reports a failed write.
  bool stopped = false;
  SteadyClock::time_point connected_at{};
  // Restarted by on_connected and by every piece received; the read time-out is measured from
  // here.
  SteadyClock::time_point last_data{};
  // Built from settings, which is why settings has to be declared earlier.
  RecentBytes recent{settings.low_speed_span};
  std::array<char, CURL_ERROR_SIZE> error_buffer{};

  // Header bytes count as well as body bytes, so a slow head also resets the read time-out and
  // feeds the speed floor.
  SteadyClock::time_point received(std::size_t bytes) {
    last_data = settings.clock();
    recent.add(last_data, bytes);
    return last_data;
  }
};

// How the texts of the limits name the answer: "the GeoMet answer", or "the answer".
std::string answer_name(const Request& request) {
  return request.service.empty() ? "the answer" : "the " + request.service + " answer";
}

// Whether the request's deadline has come by `now`, which then ends the transfer. Looked at as
// each piece arrives, and between pieces.
bool past_deadline(Hop& hop, SteadyClock::time_point now) {
  // The deadline is a fixed point in time, so a steady trickle of data cannot push it back as it
  // does the read time-out.
  if (!hop.deadline || now < *hop.deadline) return false;
  hop.overdue = true;
  hop.stalled = answer_name(hop.request) + " did not end within " +
                text::duration_text(hop.request.deadline.value_or(std::chrono::milliseconds(0)));
  return true;
}

int parse_status_line(std::string_view line) {
  const auto space = line.find(' ');
  int status = 0;
  if (space == std::string_view::npos) return status;
  // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" and "HTTP/2 404"
  // both give 404. Without a space, or without digits there, the status stays 0.
  const auto code = line.substr(space + 1, 3);
  std::from_chars(code.data(), code.data() + code.size(), status);
  return status;
}

void add_header_line(ResponseHead& head, std::string_view line) {
  // The line must not be empty, since front() is read; on_header_line handles blank lines before
  // calling this.
  if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
    head.headers.back().value += ' ';  // a folded continuation of the previous header
    head.headers.back().value += text::trim_ascii_whitespace(line);
    return;
  }
  const auto colon = line.find(':');
  // A line without a colon is skipped rather than failing the whole answer.
  if (colon == std::string_view::npos) return;
  head.headers.push_back({std::string(text::trim_ascii_whitespace(line.substr(0, colon))),
                          std::string(text::trim_ascii_whitespace(line.substr(colon + 1)))});
}

// The head of an answer is complete. Returns false when the caller asked to stop.
bool finish_head(Hop& hop) {
  hop.head_done = true;
  hop.head.url = url_text(hop.url);
  if (is_redirect_status(hop.head.status)) {
    if (const auto location = hop.head.header("Location")) {
      // A Location that does not resolve leaves the answer as the final one.
      if (auto target = hop.url.resolve(*location)) {
        // on_head is not called for a followed redirect, so the caller sees only the final answer.
        // The redirect's body still arrives, and on_body drops it.
        hop.redirect = std::move(*target);
        return true;
      }
    }
  }
  hop.stopped = hop.on_head(hop.head) == Flow::stop;
  return !hop.stopped;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  if (past_deadline(hop, hop.received(length))) return CURL_WRITEFUNC_ERROR;
  if (hop.head_done) return length;  // trailers
  const std::string_view raw(data, length);
  // For a bare line end find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an
  // empty line: the end of the head.
  const std::string_view line = raw.substr(0, raw.find_last_not_of("\r\n") + 1);
  if (line.starts_with("HTTP/")) {
    // One transfer can bring several heads, such as a 103 before a 200. Clearing here keeps the
    // headers of the first out of the second.
    hop.head.headers.clear();
    hop.head.status = parse_status_line(line);
  } else if (text::trim_ascii_whitespace(line).empty()) {
    // An informational answer is followed by the real one.
    if (hop.head.status / 100 != 1 && !finish_head(hop)) return CURL_WRITEFUNC_ERROR;
  } else {
    add_header_line(hop.head, line);
  }
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  // The arrival is recorded before the redirect check, so dropped bodies are under the same limits
  // as wanted ones.
  if (past_deadline(hop, hop.received(length))) return CURL_WRITEFUNC_ERROR;
  if (hop.redirect) return length;
  if (hop.on_chunk(std::string_view(data, length)) == Flow::stop) {
    hop.stopped = true;
    // Any return value other than the length makes libcurl end the transfer with a write error;
    // the flags on the Hop tell the caller's stop from a real failure.
    return CURL_WRITEFUNC_ERROR;
  }
  return length;
}

std::string floor_text(const Hop& hop) {
  return answer_name(hop.request) + " came at less than " +
         std::to_string(hop.settings.low_speed_floor) + " bytes a second for " +
         text::duration_text(hop.settings.low_speed_span);
}

bool is_below_floor(const Hop& hop, SteadyClock::time_point now) {
  const std::chrono::milliseconds span = hop.settings.low_speed_span;
  const std::uint64_t floor = hop.settings.low_speed_floor;
  // The floor applies only to requests that ask for it, and not before a whole span has passed
  // since connecting, when too few bytes would prove nothing.
  if (!hop.request.low_speed_floor || floor == 0 || now - hop.connected_at < span) return false;
  // bytes / seconds < floor, without a division
  return hop.recent.within(now) * 1000 < floor * static_cast<std::uint64_t>(span.count());
}

// A request with a deadline ends by it, connecting or not. Once connected, every wait for more
// data is limited, and so is a transfer that asked for the floor and stays below it for a whole
// span.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  const auto now = hop.settings.clock();
  if (past_deadline(hop, now)) return 1;
  // Until then libcurl's connect time-out is the limit, and last_data has no meaningful value yet.
  if (!hop.connected) return 0;
  if (now - hop.last_data >= hop.settings.read_timeout) {
    hop.stalled = "no data for " + text::duration_text(hop.settings.read_timeout);
  } else if (is_below_floor(hop, now)) {
    hop.below_floor = true;
    hop.stalled = floor_text(hop);
  }
  // A nonzero return makes libcurl abort the transfer; transfer_error then reports the text in
  // stalled instead of libcurl's own code.
  return hop.stalled ? 1 : 0;
}

// libcurl calls this once a connection is ready, new or reused, and before the request is sent.
// Both clocks therefore start anew on each hop and leave out the time spent connecting.
int on_connected(void* user, char*, char*, int, int) {
  auto& hop = *static_cast<Hop*>(user);
  hop.connected = true;
  hop.connected_at = hop.settings.clock();
  hop.last_data = hop.connected_at;
  return CURL_PREREQFUNC_OK;
}

// libcurl 7.88 has no option for the number of keep-alive probes.
int on_socket(void* user, curl_socket_t socket, curlsocktype purpose) {
  // Only sockets for outgoing connections get the option. A failed setsockopt is not treated as an
  // error, so the connection goes ahead with the system's own probe count.
  if (purpose == CURLSOCKTYPE_IPCXN) {
    const int probes = static_cast<const Settings*>(user)->keepalive_probes;
    setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
  }
  return CURL_SOCKOPT_OK;
}

// The list has to stay alive for as long as the handle may use it, because libcurl keeps the
// pointer and does not copy the headers.
Result<HeaderList> header_list(const Request& request) {
  HeaderList list;
  const auto append = [&list](const std::string& line) {
    // A null result leaves the old list untouched, and its owner still frees it on the way out.
    curl_slist* head = curl_slist_append(list.get(), line.c_str());
    if (head == nullptr) return false;
    if (!list) list.reset(head);  // later appends keep the same head
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    // libcurl removes a header written "Name:"; "Name;" sends it empty.
    if (!append(value.empty() ? name + ";" : name + ": " + value)) {
      return unexpected(builder_error("out of memory"));
    }
  }
  if (request.range_start &&
      !append("Range: bytes=" + std::to_string(*request.range_start) + "-")) {
    return unexpected(builder_error("out of memory"));
  }
  return list;
}

// Sets everything again for each hop, since the URL and the callback pointers belong to the new
// Hop. The first option that fails stops the request before it is sent.
Status configure(CURL* easy, CURLSH* share, Hop& hop, curl_slist* headers) {
  const Settings& s = hop.settings;
  // With no file given, libcurl's default certificate store stays in use.
  if (!s.ca_file.empty()) {
    if (const CURLcode rc = curl_easy_setopt(easy, CURLOPT_CAINFO, s.ca_file.c_str());
        rc != CURLE_OK)
      return unexpected(builder_error(curl_easy_strerror(rc), url_text(hop.url)));
  }
  // Some options carry rules of their own. NOSIGNAL is needed because requests run on several
  // threads. Suppressing CONNECT headers keeps a proxy's reply from being taken for the head of
  // the answer. NOPROGRESS must be 0 or on_progress is never called. The connection age takes
  // whole seconds and is rounded up, so 1500 ms becomes 2.
  const CURLcode results[] = {
      curl_easy_setopt(easy, CURLOPT_CURLU, hop.url.native_handle()),
      curl_easy_setopt(easy, CURLOPT_SHARE, share),
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L),
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https"),
      curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L),  // followed here, each target checked
      curl_easy_setopt(easy, CURLOPT_USERAGENT, s.user_agent.c_str()),
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers),
      curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(s.connect_timeout.count())),
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L),
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(s.keepalive_idle.count())),
      curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL,
                       static_cast<long>(s.keepalive_interval.count())),
      curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, on_socket),
      curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, &s),
      curl_easy_setopt(
          easy, CURLOPT_MAXAGE_CONN,
          static_cast<long>(
              std::chrono::ceil<std::chrono::seconds>(s.idle_connection_lifetime).count())),
      curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L),
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header_line),
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, &hop),
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body),
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &hop),
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L),
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, on_progress),
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &hop),
      curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, on_connected),
      curl_easy_setopt(easy, CURLOPT_PREREQDATA, &hop),
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, hop.error_buffer.data()),
  };
  for (const CURLcode rc : results) {
    if (rc != CURLE_OK) return unexpected(builder_error(curl_easy_strerror(rc), url_text(hop.url)));
  }
  return Ok{};
}

// Failures that come before the request could be sent, including TLS set-up and certificate
// checks. A connect time-out is not among them: transfer_error tests for time-outs first.
bool is_connect_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

Error transfer_error(const Hop& hop, CURLcode rc) {
  Error error{.url = url_text(hop.url), .in_body = hop.head_done};
  // Looked at first, because a transfer ended by our own limits reaches libcurl as a callback
  // abort or write error, which would hide the real cause.
  if (hop.stalled) {
    error.kind = Error::Kind::timeout;
    error.message = *hop.stalled;
    if (hop.below_floor || hop.overdue) error.reason = *hop.stalled;
    return error;
  }
  // The buffer starts out zeroed, so an empty first character means libcurl left no detail and the
  // general text for the code is used.
  error.message = hop.error_buffer[0] != '\0' ? hop.error_buffer.data() : curl_easy_strerror(rc);
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    error.kind = Error::Kind::timeout;
  } else if (is_connect_failure(rc)) {
    error.kind = Error::Kind::connect;
  } else {
    // Whether the head was complete decides the blame: before it the request failed, after it the
    // body was cut off.
    error.kind = hop.head_done ? Error::Kind::body : Error::Kind::request;
  }
  return error;
}

Error redirect_error(const Hop& hop, std::string message) {
  return Error{.kind = Error::Kind::redirect, .url = hop.head.url, .message = std::move(message)};
}

}  // namespace

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    // The first header of that name wins. The view points into this head and is valid only while
    // its headers stay unchanged.
    if (text::equals_ascii_ignoring_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  const auto text = header("Content-Length");
  // With Transfer-Encoding the framing comes from the encoding, so a length beside it says nothing
  // reliable about the body.
  if (!text || text->empty() || header("Transfer-Encoding")) return std::nullopt;
  std::uint64_t length = 0;
  const char* const end = text->data() + text->size();
  const auto [stop, ec] = std::from_chars(text->data(), end, length);
  // The whole value must be one number that fits: "12, 12" stops at the comma and 2^64 is out of
  // range, and both count as no length.
  if (ec != std::errc() || stop != end) return std::nullopt;
  return length;
}

Status error_for_status(const ResponseHead& head) {
  // Only 400 to 599 are errors here; an unfollowed 3xx such as 304 passes as Ok.
  if (head.status < 400 || head.status > 599) return Ok{};
  return unexpected(Error{.kind = Error::Kind::status, .status = head.status, .url = head.url});
}

std::optional<std::string> redirect_refusal(const std::string& request_url,
                                            const std::string& target_url) {
  auto request = parse_request_url(request_url);
  // A request URL that may not be requested itself is reported with its own reason, before the
  // target is looked at.
  if (!request) return request.error().message;
  auto target = Url::parse(target_url);
  if (!target) return std::move(target).error();
  return redirect_refusal(*request, *target);
}

std::optional<std::string> url_refusal(const std::string& url) {
  auto parsed = parse_request_url(url);
  if (parsed) return std::nullopt;
  return parsed.error().message.empty() ? parsed.error().text() : parsed.error().message;
}

Result<Client> Client::create(Settings settings) {
  if (!global_init()) return unexpected(builder_error("libcurl could not be initialised"));
  // Created before the share, because make_share stores this object's address for the lock
  // callbacks. The shared_ptr keeps that address fixed as Clients are copied.
  auto shared = std::make_shared<Shared>(std::move(settings));
  shared->share = make_share(*shared);
  if (!shared->share) return unexpected(builder_error("libcurl share handle could not be set up"));
  return Client(std::move(shared));
}

const Settings& Client::settings() const {
  return shared_->settings;
}

Error body_limit_error(const Request& request, std::string url, std::uint64_t limit) {
  return Error{.kind = Error::Kind::body,
               .url = std::move(url),
               .in_body = true,
               .reason = answer_name(request) + " is larger than " + text::byte_count_text(limit)};
}

// Collects the body under the size limit by stopping the stream from inside a handler. That stop
// comes back from get_stream as Ok, so too_large is what turns it into an error.
Result<Response> Client::get(const Request& request) const {
  const std::uint64_t limit = shared_->settings.max_body_bytes;
  Response response;
  bool too_large = false;
  VELTRANE_TRY(get_stream(
      request,
      [&](const ResponseHead& head) {
        static_cast<ResponseHead&>(response) = head;
        // An unknown length compares as less than any limit, so such an answer goes on and is
        // measured chunk by chunk.
        too_large = head.content_length() > limit;
        return too_large ? Flow::stop : Flow::proceed;
      },
      [&](std::string_view chunk) {
        // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 100
        // and 90 bytes held, a chunk of 10 fits and one of 11 stops the transfer.
        too_large = chunk.size() > limit - response.body.size();
        if (too_large) return Flow::stop;
        response.body.append(chunk);
        return Flow::proceed;
      }));
  if (too_large) return unexpected(body_limit_error(request, response.url, limit));
  return response;
}

Status Client::get_stream(const Request& request, const HeadHandler& on_head,
                          const ChunkHandler& on_chunk) const {
  VELTRANE_ASSIGN(const Url requested, parse_request_url(request.url));
  Url url = requested;
  VELTRANE_ASSIGN(HeaderList headers, header_list(request));
  // Declared after the URL and the headers, so it is destroyed first: giving the handle back
  // resets it while the objects it points to still exist.
  const Lease lease(shared_->pool);
  if (!lease.get()) return unexpected(builder_error("libcurl handle could not be created"));
  std::optional<SteadyClock::time_point> deadline;
  // Fixed once before the loop, so redirects share the time and do not each get a full allowance.
  if (request.deadline) deadline = shared_->settings.clock() + *request.deadline;
  for (int redirects = 0;; ++redirects) {
    Hop hop{.settings = shared_->settings,
            .request = request,
            .on_head = on_head,
            .on_chunk = on_chunk,
            .url = url,
            .deadline = deadline};
    VELTRANE_TRY(configure(lease.get(), shared_->share.get(), hop, headers.get()));
    const CURLcode rc = curl_easy_perform(lease.get());
    // Must come before the check of rc, since a stop asked for by the caller also makes libcurl
    // return an error.
    if (hop.stopped) return Ok{};
    if (rc != CURLE_OK || hop.stalled) return unexpected(transfer_error(hop, rc));
    if (!hop.redirect) return Ok{};
    // redirects counts those already followed. With a maximum of 5 the sixth redirect fails here,
    // and with 0 the first one does.
    if (redirects >= shared_->settings.max_redirects) {
      return unexpected(redirect_error(
          hop, "more than " + std::to_string(shared_->settings.max_redirects) + " redirects"));
    }
    // Compared with the URL first requested, not with the previous hop, so a request that began on
    // https stays on https through the whole chain.
    if (auto reason = redirect_refusal(requested, *hop.redirect)) {
      return unexpected(
          redirect_error(hop, "redirect to " + url_text(*hop.redirect) + " refused: " + *reason));
    }
    url = std::move(*hop.redirect);
  }
}

}  // namespace veltrane::http
