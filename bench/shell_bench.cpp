// Replies end to end through the headless shell, side by side with the tools a user would pick,
// in one interleaved run on the same files:
//   - `query_series`, one station, 100 years of daily flows and levels, from the call's POST to
//     the last byte of its reply on the page's event stream, against `sqlite3 -csv` of the same
//     rows from the same archive;
//   - `list_stations` of 10,000 stations the same way, against the same command inside the
//     process and against `sqlite3 -json` of the cache table.
// The program under test is the real `veltrane --headless --port 0`, its catalog refreshed from
// the loopback fake upstream. Each round runs every contestant once; the medians are reported.
// With --baseline, a second program (another build) answers the same calls on the same files in
// the same rounds, so that a change is measured beside what it changes.
//
// An announced body is read in large reads, as a browser reads it. The same calls with the body
// read through the HTTP library, in its 4 KiB reads each after a poll, show what such a reader
// costs on its own.
//
//   shell_bench [--veltrane PATH] [--baseline PATH] [--rounds N]

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/task_pool.hpp"
#include "century_archive.hpp"
#include "child_process.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "platform/http/client.hpp"
#include "platform/json/reader.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "storage/cache_database.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace veltrane;
using Steady = std::chrono::steady_clock;

constexpr int kFirstYear = 1925;
constexpr int kLastYear = 2024;
constexpr std::size_t kStations = 10000;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "shell_bench: %s\n", message.c_str());
  std::exit(1);
}

double ms_since(Steady::time_point start) {
  return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

// Runs a program with its standard output to /dev/null and waits for it.
void run_quietly(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) fail("cannot run " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(args[0] + " failed");
}

// The program under test, its login line read from its standard output.
class Program {
 public:
  Program(const std::string& binary, const std::vector<std::string>& options) {
    std::vector<std::string> args = {binary, "--headless", "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    const auto child = bench::spawn_with_output(binary.c_str(), std::move(args));
    if (!child) fail("cannot start " + binary);
    pid_ = child->pid;
    char c = 0;
    while (::read(child->output, &c, 1) == 1 && c != '\n')
      login_ += c;
    ::close(child->output);
    if (!login_.starts_with("http://127.0.0.1:")) fail("no login line from " + binary);
  }
  ~Program() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  int port() const { return std::stoi(login_.substr(17, login_.find('/', 17) - 17)); }
  std::string login_path() const { return login_.substr(login_.find("/__shell/")); }

 private:
  pid_t pid_ = 0;
  std::string login_;
};

// A connection to the program, with TCP_NODELAY as browsers set it.
int connect_loopback(int port, const char* purpose) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    fail(std::string("cannot open ") + purpose);
  }
  return fd;
}

bool send_all(int fd, const std::string& request) {
  return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(request.size());
}

// How an announced body is read: as a browser reads a response, in large reads straight off the
// socket, or in the HTTP library's own small reads.
enum class BodyReads { large, small };

// A page of the headless shell: its event stream read on a thread, and calls posted to it. The
// time of a call runs from its POST to the last byte of its reply frame, or of its body when the
// reply is announced.
class Page {
 public:
  explicit Page(const Program& program)
      : calls_("127.0.0.1", program.port()),
        port_(program.port()),
        host_("127.0.0.1:" + std::to_string(program.port())) {
    auto login = calls_.Get(program.login_path());
    if (!login) fail("login failed");
    std::string cookie = login->get_header_value("Set-Cookie");
    cookie_ = cookie.substr(0, cookie.find(';'));
    calls_.set_keep_alive(true);
    calls_.set_tcp_nodelay(true);  // as browsers do
    // The stream is read as a browser reads it: large reads straight off the socket.
    stream_fd_ = connect_loopback(program.port(), "the event stream");
    if (!send_all(stream_fd_, "GET /__shell/events HTTP/1.1\r\nHost: " + host_ +
                                  "\r\nCookie: " + cookie_ + "\r\n\r\n")) {
      fail("cannot ask for the event stream");
    }
    stream_thread_ = std::thread([this] {
      std::vector<char> chunk(1 << 20);
      bool in_head = true;
      for (;;) {
        ssize_t got = ::recv(stream_fd_, chunk.data(), chunk.size(), 0);
        if (got <= 0) return;
        std::string_view data(chunk.data(), static_cast<std::size_t>(got));
        if (in_head) {
          head_ += data;
          std::size_t end = head_.find("\r\n\r\n");
          if (end == std::string::npos) continue;
          in_head = false;
          data = std::string_view(head_).substr(end + 4);
        }
        feed(data);
      }
    });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !stream_.empty(); });
  }
  ~Page() {
    ::shutdown(stream_fd_, SHUT_RDWR);
    stream_thread_.join();
    ::close(stream_fd_);
    if (fetch_fd_ >= 0) ::close(fetch_fd_);
  }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Calls a command and returns its reply frame's size, failing on an error reply.
  std::size_t call(const std::string& command, const std::string& args_json,
                   BodyReads body_reads = BodyReads::large) {
    const std::uint64_t id = ++last_id_;
    const std::string body = R"({"stream":")" + stream_ + R"(","id":)" + std::to_string(id) +
                             R"(,"command":")" + command + R"(","args":)" + args_json + "}";
    auto accepted = calls_.Post("/__shell/invoke", {{"Cookie", cookie_}}, body, "application/json");
    if (!accepted || accepted->status != 202) fail(command + " was not accepted");
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return replies_.contains(id); });
    const Reply reply = replies_[id];
    replies_.erase(id);
    lock.unlock();
    if (!reply.ok) fail(command + " failed");
    if (reply.body.empty()) return reply.size;
    // A large reply is announced on the stream; its body is fetched as the page fetches it.
    const std::string target = "/__shell/reply/" + reply.body + "?stream=" + stream_;
    if (body_reads == BodyReads::large) return fetch_body(target, command);
    auto fetched = calls_.Get(target, {{"Cookie", cookie_}});
    if (!fetched || fetched->status != 200) fail(command + ": its announced body was not served");
    return fetched->body.size();
  }

 private:
  // One GET on the body connection, kept alive; never reads past the body's end.
  std::size_t fetch_body(const std::string& target, const std::string& command) {
    const std::string request =
        "GET " + target + " HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie_ + "\r\n\r\n";
    std::string body;
    // The shell closes a connection left idle too long; a browser then opens another.
    for (int attempt = 0; body.empty(); ++attempt) {
      if (fetch_fd_ < 0) fetch_fd_ = connect_loopback(port_, "a connection for the bodies");
      if (send_all(fetch_fd_, request) && receive(body, fetch_chunk_.size())) break;
      ::close(std::exchange(fetch_fd_, -1));
      if (attempt > 0) fail(command + ": its body could not be fetched");
    }
    std::size_t head_end = std::string::npos;
    while ((head_end = body.find("\r\n\r\n")) == std::string::npos)
      if (!receive(body, fetch_chunk_.size())) fail(command + ": its body's head was cut off");
    constexpr std::string_view kLength = "\r\nContent-Length: ";
    const std::size_t length_at = body.find(kLength);
    if (!body.starts_with("HTTP/1.1 200 ") || length_at > head_end) {
      fail(command + ": its announced body was not served");
    }
    const std::size_t length = std::strtoul(body.c_str() + length_at + kLength.size(), nullptr, 10);
    body.erase(0, head_end + 4);
    while (body.size() < length)
      if (!receive(body, length - body.size())) fail(command + ": its body was cut off");
    if (body.size() != length) fail(command + ": its body ran past its length");
    return body.size();
  }
  bool receive(std::string& into, std::size_t at_most) {
    const ssize_t got =
        ::recv(fetch_fd_, fetch_chunk_.data(), std::min(at_most, fetch_chunk_.size()), 0);
    if (got <= 0) return false;
    into.append(fetch_chunk_.data(), static_cast<std::size_t>(got));
    return true;
  }

  void feed(std::string_view data) {
    buffer_.append(data);
    for (;;) {
      std::size_t end = buffer_.find("\n\n", scanned_);
      if (end == std::string::npos) {
        scanned_ = buffer_.empty() ? 0 : buffer_.size() - 1;
        return;
      }
      std::string_view frame(buffer_.data(), end);
      on_frame(frame);
      buffer_.erase(0, end + 2);
      scanned_ = 0;
    }
  }
  void on_frame(std::string_view frame) {
    std::lock_guard lock(mutex_);
    constexpr std::string_view kHello = R"(data: {"type":"hello","stream":")";
    constexpr std::string_view kReply = R"(data: {"type":"reply","id":)";
    if (frame.starts_with(kHello)) {
      frame.remove_prefix(kHello.size());
      stream_ = std::string(frame.substr(0, frame.find('"')));
    } else if (frame.starts_with(kReply)) {
      frame.remove_prefix(kReply.size());
      const std::uint64_t id = std::stoull(std::string(frame.substr(0, frame.find(','))));
      const std::string_view rest = frame.substr(frame.find(',') + 1);
      Reply reply{frame.size(), rest.starts_with(R"("ok":true)"), {}};
      constexpr std::string_view kBody = R"("body":")";
      if (const std::size_t at = rest.find(kBody); at != std::string_view::npos && at < 16) {
        const std::string_view name = rest.substr(at + kBody.size());
        reply.body = std::string(name.substr(0, name.find('"')));
      }
      replies_[id] = std::move(reply);
    }
    wake_.notify_all();
  }

  httplib::Client calls_;
  int port_ = 0;
  std::string host_;
  std::string cookie_;
  int fetch_fd_ = -1;
  std::vector<char> fetch_chunk_ = std::vector<char>(1 << 20);
  int stream_fd_ = -1;
  std::thread stream_thread_;
  std::string head_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string stream_;
  struct Reply {
    std::size_t size = 0;
    bool ok = false;
    std::string body;  // the name of an announced body, else empty
  };
  std::map<std::uint64_t, Reply> replies_;
  std::uint64_t last_id_ = 0;
};

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// The same commands inside the process, on the program's own files.
class InProcess {
 public:
  explicit InProcess(const fs::path& data_dir) : dispatcher_(runtime_) {
    state_.cache_db_path = storage::cache_database_path(data_dir);
    state_.cache_connections = storage::make_cache_connections();  // as setup makes it
    state_.hydat_dir = data_dir / "hydat";
    auto client = http::Client::create();
    if (!client) fail(client.error().text());
    state_.http_client = std::make_shared<http::Client>(std::move(client).value());
    state_.services = {"http://127.0.0.1:9/collections", "http://127.0.0.1:9",
                       "http://127.0.0.1:9"};
    state_.cancelled_jobs = std::make_shared<CancelledJobs>();
    app::register_commands(dispatcher_, false);
    dispatcher_.attach(state_, host_);
  }
  std::size_t call(const std::string& command, const std::string& args_json) {
    auto size = std::make_shared<std::promise<std::size_t>>();
    dispatcher_.invoke({command, *json::parse(args_json),
                        shell::Responder([size, command](bool ok, std::string text) {
                          if (!ok) fail(command + " failed: " + text);
                          size->set_value(text.size());
                        })});
    return size->get_future().get();
  }

 private:
  AppState state_;
  QuietHost host_;
  app::TaskPool runtime_;
  app::Dispatcher dispatcher_;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string binary = VELTRANE_BINARY;
  std::string baseline_binary;
  int rounds = 15;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view arg = argv[i];
    if (arg == "--veltrane") binary = argv[i + 1];
    if (arg == "--baseline") baseline_binary = argv[i + 1];
    if (arg == "--rounds") rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);

  std::string pattern = (fs::temp_directory_path() / "veltrane-shell-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
  const fs::path folder = pattern;
  const fs::path data_dir = folder / "data" / "ca.veltrane.app";
  const fs::path archive = data_dir / "hydat" / "Hydat.sqlite3";
  bench::write_century_archive(archive, 1, kFirstYear, kLastYear);
  bench::index_century_archive(archive);
  setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);

  fake::FakeUpstream upstream(0);
  upstream.geomet().set_features("hydrometric-stations",
                                 fake::generated_hydrometric_stations(kStations));
  const std::string base = upstream.base_url();
  const std::vector<std::string> options = {"--geomet-url",      base + "/collections",
                                            "--hydat-url",       base + "/cmc/hydrometrics/www",
                                            "--wateroffice-url", base};
  Program program(binary, options);
  Page page(program);
  page.call("refresh_station_catalog", "{}");
  std::optional<Program> baseline_program;
  std::optional<Page> baseline_page;
  if (!baseline_binary.empty()) {
    baseline_program.emplace(baseline_binary, options);
    baseline_page.emplace(*baseline_program);
  }
  InProcess in_process(data_dir);

  const std::string station = bench::century_station_number(0);
  const std::string series_args =
      R"({"request":{"stationNumbers":[")" + station + R"("],"startDate":")" +
      std::to_string(kFirstYear) + R"(-01-01","endDate":")" + std::to_string(kLastYear) +
      R"(-12-31","variables":["discharge","level"],"source":"auto","recordType":"dailyMeans"}})";
  const std::string rows_sql = "SELECT * FROM DLY_FLOWS WHERE STATION_NUMBER = '" + station +
                               "'; SELECT * FROM DLY_LEVELS WHERE STATION_NUMBER = '" + station +
                               "';";
  const std::string cache = storage::cache_database_path(data_dir).string();
  const std::string list_args = R"({"query":{}})";

  struct Contestant {
    const char* name;
    std::function<std::size_t()> run;
    std::vector<double> ms = {};
    std::size_t bytes = 0;
  };
  std::vector<Contestant> contestants;
  contestants.push_back(
      {"query_series through the shell", [&] { return page.call("query_series", series_args); }});
  if (baseline_page) {
    contestants.push_back({"query_series through the baseline",
                           [&] { return baseline_page->call("query_series", series_args); }});
  }
  contestants.push_back({"query_series, body in 4 KiB reads",
                         [&] { return page.call("query_series", series_args, BodyReads::small); }});
  contestants.push_back({"query_series in the process",
                         [&] { return in_process.call("query_series", series_args); }});
  contestants.push_back({"sqlite3 -csv of the same rows", [&] {
                           run_quietly({"sqlite3", "-csv", archive.string(), rows_sql});
                           return std::size_t{0};
                         }});
  contestants.push_back(
      {"list_stations through the shell", [&] { return page.call("list_stations", list_args); }});
  if (baseline_page) {
    contestants.push_back({"list_stations through the baseline",
                           [&] { return baseline_page->call("list_stations", list_args); }});
  }
  contestants.push_back({"list_stations, body in 4 KiB reads",
                         [&] { return page.call("list_stations", list_args, BodyReads::small); }});
  contestants.push_back({"list_stations in the process",
                         [&] { return in_process.call("list_stations", list_args); }});
  contestants.push_back({"sqlite3 -json of the stations table", [&] {
                           run_quietly({"sqlite3", "-json", cache, "SELECT * FROM stations;"});
                           return std::size_t{0};
                         }});

  for (Contestant& c : contestants)
    c.run();  // warm the page cache and the allocator
  for (int round = 0; round < rounds; ++round) {
    for (Contestant& c : contestants) {
      auto start = Steady::now();
      c.bytes = c.run();
      c.ms.push_back(ms_since(start));
    }
  }

  std::printf("%d interleaved rounds, medians\n", rounds);
  for (const Contestant& c : contestants) {
    std::printf("  %-38s %8.2f ms", c.name, median(c.ms));
    if (c.bytes > 0) std::printf("  (%.2f MB reply)", static_cast<double>(c.bytes) / 1e6);
    std::printf("\n");
  }
  const auto of = [&](std::string_view name) {
    for (const Contestant& c : contestants) {
      if (c.name == name) return median(c.ms);
    }
    return 0.0;
  };
  const double series = of("query_series through the shell");
  const double own_series = of("query_series in the process");
  const double csv = of("sqlite3 -csv of the same rows");
  const double shell_list = of("list_stations through the shell");
  const double own_list = of("list_stations in the process");
  const double json_dump = of("sqlite3 -json of the stations table");
  std::printf("query_series through the shell / sqlite3 -csv:      %.2f (target 0.6 or less)\n",
              series / csv);
  std::printf("query_series through the shell / in the process:   %.2f\n", series / own_series);
  std::printf("list_stations through the shell / in the process:  %.2f (target 1.5 or less)\n",
              shell_list / own_list);
  std::printf("list_stations through the shell / sqlite3 -json:   %.2f (target 0.30 or less)\n",
              shell_list / json_dump);
  std::printf(
      "the same, body in 4 KiB reads:  query_series / sqlite3 -csv %.2f, "
      "list_stations / in the process %.2f\n",
      of("query_series, body in 4 KiB reads") / csv,
      of("list_stations, body in 4 KiB reads") / own_list);
  if (baseline_page) {
    std::printf("query_series through the shell / the baseline:     %.2f\n",
                series / of("query_series through the baseline"));
    std::printf("list_stations through the shell / the baseline:    %.2f\n",
                shell_list / of("list_stations through the baseline"));
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return 0;
}
