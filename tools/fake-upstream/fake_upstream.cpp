/*
 * Runs an HTTP server on its own thread and passes requests through one pre-routing hook,
 * handle(). The constructor installs the hook and the routes, binds the port, then starts the
 * thread and waits until it is running. handle() records a request, lets an injected fault claim
 * it, then tries an exact answer and last the route table. One mutex guards those lists and the
 * stopping flag; the condition variable beside it lets stop() wake answers that are held open.
 * Route handlers run without that mutex, because the control handlers call methods that lock it
 * themselves.
 */
#include "fake-upstream/fake_upstream.hpp"

#include <charconv>
#include <chrono>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::fake {
namespace {

constexpr std::string_view kControlPrefix = "/__fake/";
constexpr std::string_view kCollectionsControl = "/__fake/collections/";
constexpr std::string_view kHydatPath = "/cmc/hydrometrics/www";

// What a client has read by the time a stalled or cut answer stops.
constexpr std::string_view kPartialBody = R"({"type":"FeatureCollection","features":[{"type":)";
// Far more than kPartialBody holds, so a client that goes by the declared length keeps waiting for
// the rest.
constexpr std::size_t kDeclaredLength = 4096;
// One byte every 20 ms makes this about 120,000 seconds of body, so a client's own limit on total
// time is reached long before the end.
constexpr std::size_t kTrickleLength = 6'000'000;
constexpr std::chrono::milliseconds kTrickleGap{20};

// The match is exact and case-sensitive; the control route turns an unknown name into a 400.
std::optional<FaultKind> fault_kind(std::string_view text) {
  if (text == "status") return FaultKind::status;
  if (text == "stall") return FaultKind::stall;
  if (text == "trickle") return FaultKind::trickle;
  if (text == "cut_body") return FaultKind::cut_body;
  if (text == "bad_json") return FaultKind::bad_json;
  if (text == "html") return FaultKind::html;
  return std::nullopt;
}

// Gives nothing for an absent key and for text that is not wholly a number in range: "5x" stops at
// the x, and "-1" is refused because the target type is unsigned. Callers fall back to their
// default in both cases.
std::optional<std::size_t> count_param(const httplib::Request& request, const char* key) {
  if (!request.has_param(key)) return std::nullopt;
  const std::string text = request.get_param_value(key);
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The search goes on after the inserted text, so a replacement that itself contains `from` is not
// expanded again. `from` must not be empty, since an empty one matches everywhere and the loop
// would not end.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string requests_json(const std::vector<RecordedRequest>& requests) {
  json::Writer writer;
  writer.begin_array();
  for (const RecordedRequest& r : requests) {
    writer.begin_object();
    writer.key("method");
    writer.string(r.method);
    writer.key("target");
    writer.string(r.target);
    writer.key("accept");
    writer.string(r.accept);
    writer.key("userAgent");
    writer.string(r.user_agent);
    writer.key("range");
    writer.string(r.range);
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

}  // namespace

FakeUpstream::FakeUpstream(int port) {
  server_.set_tcp_nodelay(true);  // Nagle would add 40 ms to every loopback answer
  // Returning Handled ends the request in the hook; Unhandled passes it on to the server's own
  // routing, which just the collection upload uses.
  server_.set_pre_routing_handler(
      [this](const httplib::Request& request, httplib::Response& response) {
        return handle(request, response);
      });
  add_route({"GET", "/collections/",
             [this](const httplib::Request& request, httplib::Response& response) {
               geomet_.serve(request, response, base_url());
             }});
  add_route({"GET", "/services/real_time_data/csv/inline",
             [this](const httplib::Request& request, httplib::Response& response) {
               water_office_.serve(request, response);
             }});
  // The data server's whole tree, so that a test's own route under it takes precedence.
  add_route({"GET", "/cmc/", [this](const httplib::Request& request, httplib::Response& response) {
               hydat_.serve(request, response, std::string(kHydatPath));
             }});
  // Must come before the thread starts, because the Post route goes into the server's own table,
  // which mutex_ does not guard.
  add_control_routes();

  // Binding apart from listening makes the port known before the thread starts, so base_url() is
  // right for the first request.
  port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1")
                    : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
  // After a failed bind port() stays at zero or below, which is how a caller can tell, and stop()
  // finds no thread to join.
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The thread uses the members and a joinable std::thread must not be destroyed, so it has to end
// before they go.
FakeUpstream::~FakeUpstream() {
  stop();
}

std::string FakeUpstream::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

std::string FakeUpstream::geomet_url() const {
  return base_url() + "/collections";
}

std::string FakeUpstream::hydat_url() const {
  return base_url() + std::string(kHydatPath);
}

std::string FakeUpstream::wateroffice_url() const {
  return base_url();
}

// Replacing in place keeps one route per method and prefix, which handle() relies on when it picks
// the longest match.
void FakeUpstream::add_route(Route route) {
  const std::lock_guard lock(mutex_);
  for (Route& known : routes_) {
    if (known.method == route.method && known.path_prefix == route.path_prefix) {
      known = std::move(route);
      return;
    }
  }
  routes_.push_back(std::move(route));
}

// The method is not part of the key, so the answer serves any method. Parameter order counts:
// "/a?x=1&y=2" and "/a?y=2&x=1" are two targets.
void FakeUpstream::set_answer(const std::string& target, Answer answer) {
  const std::lock_guard lock(mutex_);
  answers_[target] = std::move(answer);
}

void FakeUpstream::add_fault(Fault fault) {
  const std::lock_guard lock(mutex_);
  // The count of seen requests starts at zero here, so requests that came earlier do not use up
  // `skip`.
  faults_.push_back({std::move(fault)});
}

// The counters go with the faults. An answer already stalled or trickling carries on, as it
// watches just the stopping flag.
void FakeUpstream::clear_faults() {
  const std::lock_guard lock(mutex_);
  faults_.clear();
}

std::vector<RecordedRequest> FakeUpstream::requests() const {
  const std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeUpstream::request_urls() const {
  std::vector<std::string> urls;
  // requests() takes the lock and returns a copy, so this method must not hold the non-recursive
  // mutex itself.
  for (const RecordedRequest& request : requests())
    urls.push_back(base_url() + request.target);
  return urls;
}

void FakeUpstream::clear_requests() {
  const std::lock_guard lock(mutex_);
  requests_.clear();
}

// The flag is set under the mutex so that an answer about to wait cannot miss it. Held answers
// must be woken before the join, because the listening thread waits for its workers and a stalled
// one would block it for good.
void FakeUpstream::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopping_cv_.notify_all();
  hydat_.stop();
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

httplib::Server::HandlerResponse FakeUpstream::handle(const httplib::Request& request,
                                                      httplib::Response& response) {
  const bool control = request.path.starts_with(kControlPrefix);
  // The hook runs before the body is read, so the upload has to go on to the Post route to get its
  // content.
  if (request.method == "POST" && request.path.starts_with(kCollectionsControl)) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  Handler handler;
  {
    const std::lock_guard lock(mutex_);
    if (!control) {
      // Recorded ahead of the fault check, so requests that are made to fail are listed too.
      requests_.push_back(
          {request.method, request.target, request.path, request.get_header_value("Accept"),
           request.get_header_value("User-Agent"), request.get_header_value("Range")});
    }
  }
  int status = 0;
  if (!control) {
    if (const auto kind = take_fault(request.path, status)) {
      answer_with_fault(*kind, status, response);
      return httplib::Server::HandlerResponse::Handled;
    }
  }
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = answers_.find(request.target); found != answers_.end() && !control) {
      std::string body = found->second.body;
      // Filled in on a copy, so the stored answer keeps its placeholder for the next request.
      replace_all(body, "{base}", base_url());
      response.status = found->second.status;
      response.set_content(body, found->second.content_type);
      return httplib::Server::HandlerResponse::Handled;
    }
    // A test's "/cmc/hydrometrics/www" (21 characters) beats the built-in "/cmc/" (5), whichever
    // was added first. Starting at 0 with >= lets an empty prefix serve as a catch-all.
    std::size_t longest = 0;
    for (const Route& route : routes_) {
      if (route.method == request.method && request.path.starts_with(route.path_prefix) &&
          route.path_prefix.size() >= longest) {
        longest = route.path_prefix.size();
        // Copied out so that it can run after the lock is released, even if the route is replaced
        // meanwhile.
        handler = route.handler;
      }
    }
  }
  if (handler) {
    handler(request, response);
  } else {
    response.status = 404;
    response.set_content(R"({"code":"NotFound","description":"no such endpoint"})",
                         "application/json");
  }
  return httplib::Server::HandlerResponse::Handled;
}

// Each fault whose prefix matches counts the request, even when an earlier one has already been
// chosen; the first added that fires wins. With skip 1 and times 2, request 1 passes, 2 and 3
// fail, and 4 passes again. `status` is written just when a fault fires.
std::optional<FaultKind> FakeUpstream::take_fault(const std::string& path, int& status) {
  const std::lock_guard lock(mutex_);
  std::optional<FaultKind> chosen;
  for (ActiveFault& active : faults_) {
    if (!path.starts_with(active.fault.path_prefix)) continue;
    const std::size_t seen = ++active.seen;
    // The test against skip comes first, so the unsigned subtraction cannot wrap.
    const bool fires = seen > active.fault.skip &&
                       (!active.fault.times || seen - active.fault.skip <= *active.fault.times);
    if (fires && !chosen) {
      chosen = active.fault.kind;
      status = active.fault.status;
    }
  }
  return chosen;
}

void FakeUpstream::answer_with_fault(FaultKind kind, int status, httplib::Response& response) {
  switch (kind) {
    case FaultKind::status:
      response.status = status;
      response.set_content(R"({"code":"ServerError","description":"injected failure"})",
                           "application/json");
      return;
    case FaultKind::stall:
      // The server calls the provider again and again with the bytes sent so far: the first call
      // sends the partial body, the next one blocks.
      response.set_content_provider(
          kDeclaredLength, "application/geo+json",
          [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0) return sink.write(kPartialBody.data(), kPartialBody.size());
            std::unique_lock lock(mutex_);
            // Waiting releases mutex_, so other requests are still answered while this one hangs.
            stopping_cv_.wait(lock, [this] { return stopping_; });
            return false;
          });
      return;
    case FaultKind::trickle:
      // Never a whole read time-out without data, and never the end.
      response.set_content_provider(
          kTrickleLength, "application/geo+json",
          [this](std::size_t, std::size_t, httplib::DataSink& sink) {
            std::unique_lock lock(mutex_);
            // True means the server is stopping; a plain time-out gives false and one more space
            // is sent.
            if (stopping_cv_.wait_for(lock, kTrickleGap, [this] { return stopping_; }))
              return false;
            return sink.write(" ", 1);
          });
      return;
    case FaultKind::cut_body:
      response.set_content_provider(
          kDeclaredLength, "application/geo+json",
          [](std::size_t, std::size_t, httplib::DataSink& sink) {
            sink.write(kPartialBody.data(), kPartialBody.size());
            return false;  // the connection closes short of the declared length
          });
      return;
    case FaultKind::bad_json:
      // The declared length is the true one here, so the transfer succeeds and the failure shows
      // first in the JSON parser.
      response.set_content(std::string(kPartialBody), "application/geo+json");
      return;
    case FaultKind::html:
      response.set_content(
          "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>"
          "<body><h1>The service is down for maintenance</h1></body></html>\n",
          "text/html");
      return;
  }
}

void FakeUpstream::add_control_routes() {
  const std::string prefix(kControlPrefix);
  add_route(
      {"GET", prefix + "requests", [this](const httplib::Request&, httplib::Response& response) {
         response.set_content(requests_json(requests()), "application/json");
       }});
  add_route(
      {"DELETE", prefix + "requests", [this](const httplib::Request&, httplib::Response& response) {
         clear_requests();
         response.status = 204;
       }});
  add_route({"POST", prefix + "faults",
             [this](const httplib::Request& request, httplib::Response& response) {
               // The parameters come from the query string, as this handler runs inside the hook,
               // before a body is read.
               const auto kind = fault_kind(request.get_param_value("kind"));
               if (!kind || !request.has_param("pathPrefix")) {
                 response.status = 400;
                 response.set_content("pathPrefix and a known kind are required", "text/plain");
                 return;
               }
               // An absent or unreadable status becomes 503.
               // "kind=status&pathPrefix=/collections/&skip=1" lets one request through and then
               // fails the rest with 503.
               const auto status = count_param(request, "status");
               add_fault({.path_prefix = request.get_param_value("pathPrefix"),
                          .kind = *kind,
                          .status = status ? static_cast<int>(*status) : 503,
                          .skip = count_param(request, "skip").value_or(0),
                          .times = count_param(request, "times")});
               response.status = 204;
             }});
  add_route(
      {"DELETE", prefix + "faults", [this](const httplib::Request&, httplib::Response& response) {
         clear_faults();
         response.status = 204;
       }});
  // Replaces one GeoMet collection with the features of the FeatureCollection posted, so that a
  // test can serve items dated relative to its own clock. Routed by the server itself, which
  // reads the body first.
  server_.Post(std::string(kCollectionsControl) + "([^/]+)", [this](const httplib::Request& request,
                                                                    httplib::Response& response) {
    // Unreadable JSON, a top level that is not an object, and a missing or non-array "features"
    // all end in the same 400, with the collection left as it was.
    auto parsed = json::parse(request.body);
    const json::Value* features =
        parsed && parsed->kind() == json::Value::Kind::object ? parsed->find("features") : nullptr;
    if (features == nullptr || features->kind() != json::Value::Kind::array) {
      response.status = 400;
      response.set_content("a FeatureCollection is required", "text/plain");
      return;
    }
    // The captured path segment is the collection name: posting to
    // "/__fake/collections/climate-daily" replaces the whole of "climate-daily" and merges
    // nothing.
    geomet_.set_features(request.matches[1], features->as_array());
    response.status = 204;
  });
}

}  // namespace veltrane::fake
