#pragma once

// A loopback stand-in for the upstream services, for tests: an HTTP server on 127.0.0.1 that
// answers through a table of routes, records every request it receives, and answers with a
// failure on demand. It runs in-process (C++ tests) or as the fake-upstream program (end-to-end
// tests).
//
// Services and their addresses, all under base_url():
//   GeoMet          geomet_url()       base + "/collections"  (routes "/collections/")
//   HYDAT server    hydat_url()        base + "/cmc/hydrometrics/www" (see hydat_server.hpp)
//   Water Office    wateroffice_url()  base                   (route
//   "/services/real_time_data/csv/inline")
//
// How a request is answered, first match wins:
//   1. an injected fault whose path prefix matches (see Fault);
//   2. an exact answer set for its target (path and query, byte for byte);
//   3. the route of its method with the longest matching path prefix;
//   4. else 404.
// Requests under "/__fake/" are the control endpoints and are not recorded:
//   GET /__fake/requests   the recorded requests as JSON [{method, target, accept, userAgent,
//                          range}]
//   DELETE /__fake/requests, DELETE /__fake/faults   forget them
//   POST /__fake/faults?pathPrefix=P&kind=K[&status=N][&skip=N][&times=N]   inject a fault

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake-upstream/geomet_collections.hpp"
#include "fake-upstream/hydat_server.hpp"
#include "fake-upstream/water_office.hpp"

namespace veltrane::fake {

struct RecordedRequest {
  std::string method{};
  std::string target{};  // path and query exactly as sent
  std::string path{};    // decoded
  std::string accept{};
  std::string user_agent{};
  std::string range{};
};

enum class FaultKind {
  status,    // an error status with a small JSON body
  stall,     // the head and half the body, then silence until the server stops
  trickle,   // a head declaring 6 MB, then a byte every 20 ms until the client leaves
  cut_body,  // the head and half the declared body, then the connection closes
  bad_json,  // 200 with a body that is not complete JSON
  html,      // 200 with an HTML page
};

// Fails the requests whose path starts with `path_prefix`: after `skip` of them were answered
// normally, the next `times` ones (all, when absent).
struct Fault {
  std::string path_prefix{};
  FaultKind kind = FaultKind::status;
  int status = 503;
  std::size_t skip = 0;
  std::optional<std::size_t> times{};
};

// A fixed answer; every "{base}" in the body becomes base_url(), so pages can link to each other.
struct Answer {
  std::string body{};
  int status = 200;
  std::string content_type = "application/json";
};

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

struct Route {
  std::string method{};       // "GET"
  std::string path_prefix{};  // "/collections/"
  Handler handler{};
};

class FakeUpstream {
 public:
  // Listens on 127.0.0.1:`port`; 0 picks a free port.
  explicit FakeUpstream(int port = 0);
  ~FakeUpstream();
  FakeUpstream(const FakeUpstream&) = delete;
  FakeUpstream& operator=(const FakeUpstream&) = delete;

  int port() const { return port_; }
  std::string base_url() const;
  std::string geomet_url() const;
  std::string hydat_url() const;
  std::string wateroffice_url() const;

  GeometCollections& geomet() { return geomet_; }
  WaterOfficeData& water_office() { return water_office_; }
  HydatServer& hydat() { return hydat_; }

  // Adds a route; a later route with the same method and prefix replaces the earlier one.
  void add_route(Route route);
  void set_answer(const std::string& target, Answer answer);
  void add_fault(Fault fault);
  void clear_faults();

  std::vector<RecordedRequest> requests() const;
  // base_url() followed by each recorded target, in arrival order.
  std::vector<std::string> request_urls() const;
  void clear_requests();

  // Releases stalled answers and stops listening; the destructor does it too.
  void stop();

 private:
  struct ActiveFault {
    Fault fault;
    std::size_t seen = 0;
  };

  httplib::Server::HandlerResponse handle(const httplib::Request& request,
                                          httplib::Response& response);
  std::optional<FaultKind> take_fault(const std::string& path, int& status);
  void answer_with_fault(FaultKind kind, int status, httplib::Response& response);
  void add_control_routes();

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  GeometCollections geomet_;
  WaterOfficeData water_office_;
  HydatServer hydat_;

  mutable std::mutex mutex_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<RecordedRequest> requests_;
  std::vector<ActiveFault> faults_;
  std::map<std::string, Answer> answers_;
  std::vector<Route> routes_;
};

}  // namespace veltrane::fake
