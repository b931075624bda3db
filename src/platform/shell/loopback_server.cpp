#include "platform/shell/loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <deque>
#include <exception>
#include <thread>
#include <type_traits>

#include "platform/text/ascii.hpp"

namespace veltrane::shell {

namespace {

using Clock = std::chrono::steady_clock;

// A refused request's answer may still be read for this long before its connection is closed.
constexpr std::chrono::milliseconds kLinger{2'000};
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kMaxIov = 64;
// A body's buffer starts at most this large and grows with what arrives, whatever the head says.
constexpr std::size_t kBodyReserve = 16 * 1024;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

std::string_view reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

bool token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// The request line and header fields; false when they are not well formed.
bool parse_head(std::string_view head, HttpRequest& request, bool& keep_alive) {
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first = line.find(' ');
  std::size_t last = line.rfind(' ');
  if (first == std::string_view::npos || first == last) return false;
  request.method = std::string(line.substr(0, first));
  std::string_view target = line.substr(first + 1, last - first - 1);
  std::string_view version = line.substr(last + 1);
  if (request.method.empty() ||
      !std::all_of(request.method.begin(), request.method.end(), token_char))
    return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  if (target.empty() || target.find(' ') != std::string_view::npos) return false;
  if (target.starts_with("http://")) {
    target.remove_prefix(7);
    std::size_t slash = target.find('/');
    if (slash == 0 || slash == std::string_view::npos) return false;
    request.authority = std::string(target.substr(0, slash));
    target.remove_prefix(slash);
  }
  if (!target.starts_with('/')) return false;
  std::size_t question = target.find('?');
  request.path = std::string(target.substr(0, question));
  request.query =
      question == std::string_view::npos ? "" : std::string(target.substr(question + 1));

  keep_alive = version == "HTTP/1.1";
  std::string_view rest = line_end == std::string_view::npos ? "" : head.substr(line_end + 2);
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n");
    std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 2);
    std::size_t colon = field.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string_view name = field.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), token_char)) return false;  // also folded lines
    std::string_view value = text::trim_ascii_whitespace(field.substr(colon + 1));
    request.headers.emplace_back(text::ascii_lower(name), std::string(value));
    if (request.headers.back().first == "connection") {
      std::string option = text::ascii_lower(value);
      if (option == "close") keep_alive = false;
      if (option == "keep-alive") keep_alive = true;
    }
  }
  return true;
}

// The body length a head announces: 0 without one, nothing when it is not a plain number.
std::optional<std::size_t> body_length(const HttpRequest& request) {
  std::optional<std::size_t> length;
  for (const auto& [name, value] : request.headers) {
    if (name != "content-length") continue;
    std::size_t parsed = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) return {};
    if (length && *length != parsed) return {};
    length = parsed;
  }
  return length.value_or(0);
}

// A handler that throws fails its request, not the server.
template <class Handle>
auto guarded(Handle handle) -> decltype(handle()) {
  try {
    return handle();
  } catch (const std::exception&) {
    using Answer = decltype(handle());
    if constexpr (std::is_same_v<Answer, Admission>) {
      return Admission{text_response(500, "internal error")};
    } else {
      return text_response(500, "internal error");
    }
  }
}

struct Piece {
  Buffer data;
  std::size_t offset = 0;
};

// What a queued piece holds: its unsent bytes and its own place in the queue, so that a stream of
// many small frames counts for what it keeps.
constexpr std::size_t kPieceCost = sizeof(Piece);

enum class Phase { head, body, answer, stream, lingering };

struct Connection {
  explicit Connection(UniqueFd socket) : fd(std::move(socket)) {}

  UniqueFd fd;
  Phase phase = Phase::head;
  bool signed_in = false;
  Clock::time_point head_started;
  Clock::time_point deadline;
  std::string in;  // read, not yet parsed
  HttpRequest request;
  std::size_t body_length = 0;  // announced; request.body grows towards it
  bool keep_alive = false;
  std::deque<Piece> out;
  std::size_t unsent = 0;  // what `out` holds, by kPieceCost per piece and its unsent bytes
  std::unique_ptr<StreamFeed> feed;
  bool feed_ended = false;
  bool closed = false;
};

}  // namespace

Buffer make_buffer(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

const std::string* HttpRequest::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers) {
    if (name == lower_name) return &value;
  }
  return nullptr;
}

std::size_t HttpRequest::header_count(std::string_view lower_name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(),
                    [&](const auto& field) { return field.first == lower_name; }));
}

std::string HttpRequest::media_type() const {
  const std::string* type = header("content-type");
  if (type == nullptr) return {};
  return text::ascii_lower(
      text::trim_ascii_whitespace(std::string_view(*type).substr(0, type->find(';'))));
}

std::vector<std::string_view> HttpRequest::cookies(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const auto& [field, header] : headers) {
    if (field != "cookie") continue;
    std::string_view rest = header;
    while (!rest.empty()) {
      std::size_t end = rest.find(';');
      std::string_view pair = text::trim_ascii_whitespace(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      std::size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        values.push_back(pair.substr(equals + 1));
      }
    }
  }
  return values;
}

std::string_view HttpRequest::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    std::size_t end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? "" : rest.substr(end + 1);
    std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) == name) {
      return equals == std::string_view::npos ? "" : pair.substr(equals + 1);
    }
  }
  return {};
}

HttpResponse text_response(int status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.body = make_buffer(std::move(text));
  return response;
}

struct LoopbackServer::Impl {
  Impl(UniqueFd listening, UniqueFd wake_fd, std::uint16_t bound, HttpHandler& http_handler,
       ServerLimits server_limits)
      : listener(std::move(listening)),
        waker(std::move(wake_fd)),
        port(bound),
        handler(http_handler),
        limits(server_limits) {}

  struct Census {
    std::size_t signed_in = 0;
    std::size_t unauthenticated = 0;
    std::size_t total() const { return signed_in + unauthenticated; }
  };

  void serve();
  Census census() const;
  bool can_accept() const;
  bool shed_oldest_unauthenticated();
  void make_room();
  void accept_all();
  void await_head(Connection& connection, Clock::time_point now);
  void queue(Connection& connection, Buffer buffer);
  void on_ready(Connection& connection, short events);
  void read_from(Connection& connection);
  void advance(Connection& connection);
  void take_head(Connection& connection, std::size_t head_end);
  void answer(Connection& connection, HttpResponse response, bool keep_alive);
  void write_to(Connection& connection);
  void pull_feeds();
  void pull_feed(Connection& connection);
  void bound_all_streams();
  void check_time(Connection& connection, Clock::time_point now);
  short interest(const Connection& connection) const;

  UniqueFd listener;
  UniqueFd waker;
  std::uint16_t port;
  HttpHandler& handler;
  ServerLimits limits;
  std::atomic<std::size_t> answers_given_up{0};
  std::atomic<bool> stopping{false};
  Clock::time_point accept_paused_until;
  std::vector<std::unique_ptr<Connection>> connections;
  std::vector<Buffer> drained;  // a feed's buffers on their way to its connection
  std::thread thread;
};

void LoopbackServer::Impl::serve() {
  std::vector<pollfd> polled;
  while (!stopping) {
    polled.clear();
    polled.push_back({waker.get(), POLLIN, 0});
    const Clock::time_point now = Clock::now();
    const bool room = can_accept() && now >= accept_paused_until;
    polled.push_back({room ? listener.get() : -1, POLLIN, 0});
    Clock::time_point next = now + limits.heartbeat;
    if (now < accept_paused_until) next = std::min(next, accept_paused_until);
    for (const auto& connection : connections) {
      polled.push_back({connection->fd.get(), interest(*connection), 0});
      next = std::min(next, connection->deadline);
    }
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<long>(wait, 0)));
    if (ready < 0 && errno != EINTR) break;
    if (stopping) break;

    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] auto got = ::read(waker.get(), &count, sizeof count);
      pull_feeds();
    }
    // The connections polled this round; those accepted now come after them.
    const std::size_t polled_count = polled.size() - 2;
    for (std::size_t i = 0; i < polled_count; ++i) {
      if (polled[i + 2].revents != 0) on_ready(*connections[i], polled[i + 2].revents);
    }
    if (polled[1].revents != 0) accept_all();
    const Clock::time_point after = Clock::now();
    for (const auto& connection : connections) {
      if (!connection->closed) check_time(*connection, after);
    }
    std::erase_if(connections, [](const auto& connection) { return connection->closed; });
  }
  connections.clear();
}

short LoopbackServer::Impl::interest(const Connection& connection) const {
  switch (connection.phase) {
    case Phase::head:
    case Phase::body:
    case Phase::lingering:
      return POLLIN;
    case Phase::answer:
      return POLLOUT;
    // Reading a stream's socket only finds out when its page goes away.
    case Phase::stream:
      return static_cast<short>(POLLIN | (connection.out.empty() ? 0 : POLLOUT));
  }
  return 0;
}

LoopbackServer::Impl::Census LoopbackServer::Impl::census() const {
  Census counted;
  for (const auto& connection : connections) {
    if (connection->closed) continue;
    ++(connection->signed_in ? counted.signed_in : counted.unauthenticated);
  }
  return counted;
}

// A newcomer takes a free slot, or the slot of a connection not signed in; never a page's.
bool LoopbackServer::Impl::can_accept() const {
  Census counted = census();
  return counted.total() < limits.connections || counted.unauthenticated > 0;
}

// Closes the connection not signed in that has waited longest; at once, so that its descriptor
// is free for the next accept.
bool LoopbackServer::Impl::shed_oldest_unauthenticated() {
  for (const auto& connection : connections) {
    if (connection->closed || connection->signed_in) continue;
    connection->closed = true;
    connection->fd = UniqueFd();
    return true;
  }
  return false;
}

void LoopbackServer::Impl::make_room() {
  const std::size_t share = std::max<std::size_t>(limits.unauthenticated_connections, 1);
  for (Census counted = census();
       counted.unauthenticated > share || counted.total() > limits.connections;
       counted = census()) {
    if (!shed_oldest_unauthenticated()) return;
  }
}

void LoopbackServer::Impl::accept_all() {
  // At most half the share at a time: a connection accepted now is polled at least once before
  // newer ones can push it out.
  const std::size_t batch = std::max<std::size_t>(limits.unauthenticated_connections / 2, 1);
  for (std::size_t taken = 0; taken < batch && can_accept(); ++taken) {
    int fd = ::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EMFILE && errno != ENFILE) return;
      // Out of descriptors: a stranger's gives way; without one, the waiting connection stays
      // queued and is not polled for a while.
      if (shed_oldest_unauthenticated()) continue;
      accept_paused_until = Clock::now() + kAcceptPause;
      return;
    }
    // Frames and answers go out as soon as they are written, not after the peer's next ACK.
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    connections.push_back(std::make_unique<Connection>(UniqueFd(fd)));
    Connection& fresh = *connections.back();
    await_head(fresh, Clock::now());
    // A head already sent is taken now, so that the page's call is signed in before any newer
    // connection could push it out.
    on_ready(fresh, POLLIN);
    make_room();
  }
}

void LoopbackServer::Impl::await_head(Connection& connection, Clock::time_point now) {
  connection.phase = Phase::head;
  connection.head_started = now;
  connection.deadline =
      now + (connection.signed_in
                 ? limits.head_deadline
                 : std::min(limits.head_deadline, limits.unauthenticated_head_deadline));
}

void LoopbackServer::Impl::queue(Connection& connection, Buffer buffer) {
  connection.unsent += buffer->size() + kPieceCost;
  connection.out.push_back({std::move(buffer)});
}

void LoopbackServer::Impl::on_ready(Connection& connection, short events) {
  if ((events & (POLLOUT | POLLERR)) != 0 && !connection.out.empty()) write_to(connection);
  if (connection.closed) return;
  if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) read_from(connection);
  if (connection.closed) return;
  if ((connection.phase == Phase::head || connection.phase == Phase::body)) advance(connection);
}

void LoopbackServer::Impl::read_from(Connection& connection) {
  char chunk[kReadChunk];
  for (;;) {
    std::size_t room = sizeof chunk;
    Connection& c = connection;
    // Never past the body's end: what follows is the next request's.
    if (c.phase == Phase::body) {
      room = std::min(room, c.body_length - c.request.body.size());
      if (room == 0) return;
    } else if (c.phase == Phase::head && c.in.size() > limits.head_bytes) {
      return;
    }
    ssize_t got = ::recv(c.fd.get(), chunk, room, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.closed = true;
      return;
    }
    if (got < 0) return;
    if (c.phase == Phase::body) {
      c.request.body.append(chunk, static_cast<std::size_t>(got));
    } else if (c.phase == Phase::head) {
      c.in.append(chunk, static_cast<std::size_t>(got));
    }  // a stream's or a refused request's further bytes are dropped
  }
}

void LoopbackServer::Impl::advance(Connection& connection) {
  if (connection.phase == Phase::head) {
    std::size_t head_end = connection.in.find("\r\n\r\n");
    if (head_end == std::string::npos || head_end + 4 > limits.head_bytes) {
      if (connection.in.size() > limits.head_bytes) {
        answer(connection, text_response(431, "request head too large"), false);
      }
      return;
    }
    take_head(connection, head_end);
  }
  if (connection.phase == Phase::body && connection.request.body.size() == connection.body_length) {
    answer(connection, guarded([&] { return handler.on_body(connection.request); }),
           connection.keep_alive);
  }
}

void LoopbackServer::Impl::take_head(Connection& connection, std::size_t head_end) {
  connection.request = HttpRequest();
  bool keep_alive = false;
  bool parsed = parse_head(std::string_view(connection.in).substr(0, head_end), connection.request,
                           keep_alive);
  connection.in.erase(0, head_end + 4);
  if (!parsed) return answer(connection, text_response(400, "malformed request"), false);
  if (connection.request.header("transfer-encoding") != nullptr) {
    return answer(connection, text_response(411, "a body needs a Content-Length"), false);
  }
  std::optional<std::size_t> length = body_length(connection.request);
  if (!length) return answer(connection, text_response(400, "malformed Content-Length"), false);

  Admission admission = guarded([&] { return handler.on_head(connection.request); });
  if (admission.signed_in && !connection.signed_in) {
    // The page's from now on: its head and body get the whole deadline.
    connection.signed_in = true;
    connection.deadline = connection.head_started + limits.head_deadline;
  }
  // An unread body would be taken for the next request, so the connection ends with the answer.
  if (admission.answer)
    return answer(connection, std::move(*admission.answer), keep_alive && *length == 0);
  if (*length > admission.body_limit) {
    return answer(connection, text_response(413, "request body too large"), false);
  }
  connection.keep_alive = keep_alive;
  connection.phase = Phase::body;
  connection.body_length = *length;
  std::size_t early = std::min(*length, connection.in.size());
  connection.request.body.reserve(std::min(*length, kBodyReserve));
  connection.request.body.assign(connection.in, 0, early);
  connection.in.erase(0, early);
}

void LoopbackServer::Impl::answer(Connection& connection, HttpResponse response, bool keep_alive) {
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
  head += reason(response.status);
  head += "\r\n";
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
  }
  const bool stream = response.stream != nullptr;
  // A 304's length would be that of the body it stands for, which it does not carry.
  if (!stream && response.status != 304) {
    head += "Content-Length: " + std::to_string(response.body ? response.body->size() : 0) + "\r\n";
  }
  connection.keep_alive = keep_alive && !stream;
  if (!connection.keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  queue(connection, make_buffer(std::move(head)));
  if (response.body && !response.body->empty()) queue(connection, std::move(response.body));
  if (stream) {
    // A reply of megabytes then goes into the socket in a write or two, rather than in the many
    // small ones a send buffer still growing from its first size takes, each waiting on the page.
    constexpr int kStreamSendBuffer = 4 * 1024 * 1024;
    ::setsockopt(connection.fd.get(), SOL_SOCKET, SO_SNDBUF, &kStreamSendBuffer,
                 sizeof kStreamSendBuffer);
    connection.phase = Phase::stream;
    connection.feed = std::move(response.stream);
    connection.deadline = Clock::now() + limits.heartbeat;
    connection.in.clear();
    pull_feeds();
  } else {
    connection.phase = Phase::answer;
    connection.deadline = Clock::now() + limits.answer_stall;
  }
  write_to(connection);
}

void LoopbackServer::Impl::write_to(Connection& connection) {
  while (!connection.out.empty()) {
    iovec parts[kMaxIov];
    int count = 0;
    for (auto it = connection.out.begin(); it != connection.out.end() && count < kMaxIov; ++it) {
      parts[count].iov_base = const_cast<char*>(it->data->data() + it->offset);
      parts[count].iov_len = it->data->size() - it->offset;
      ++count;
    }
    ssize_t sent = ::writev(connection.fd.get(), parts, count);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      connection.closed = true;
      return;
    }
    auto left = static_cast<std::size_t>(sent);
    if (connection.phase == Phase::answer) connection.deadline = Clock::now() + limits.answer_stall;
    while (left > 0) {
      Piece& front = connection.out.front();
      std::size_t rest = front.data->size() - front.offset;
      if (left < rest) {
        front.offset += left;
        connection.unsent -= left;
        break;
      }
      left -= rest;
      connection.unsent -= rest + kPieceCost;
      connection.out.pop_front();
    }
  }
  if (connection.phase == Phase::answer) {
    if (connection.keep_alive) {
      await_head(connection, Clock::now());
      advance(connection);  // a request that came right behind this one
    } else {
      ::shutdown(connection.fd.get(), SHUT_WR);
      connection.phase = Phase::lingering;
      connection.deadline = Clock::now() + kLinger;
    }
  }
}

void LoopbackServer::Impl::pull_feeds() {
  for (const auto& connection : connections)
    pull_feed(*connection);
  bound_all_streams();
}

void LoopbackServer::Impl::pull_feed(Connection& connection) {
  if (connection.phase != Phase::stream || connection.feed_ended || connection.closed) return;
  drained.clear();
  connection.feed_ended = !connection.feed->drain(drained);
  for (Buffer& buffer : drained)
    queue(connection, std::move(buffer));
  // A feed ends as the server stops or as its own bounds end it: either way its reader is done.
  if (connection.feed_ended) {
    connection.closed = true;
    return;
  }
  if (!drained.empty()) connection.deadline = Clock::now() + limits.heartbeat;
  // A reader that takes nothing would have the server keep every frame; past the bound its
  // stream ends, and what its page was owed goes with it. Counted before the frames are written,
  // so that how fast the reader happens to be at this moment does not decide.
  if (connection.unsent > limits.stream_unread_bytes) {
    connection.closed = true;
    return;
  }
  write_to(connection);
}

// Many streams may each keep just under their own bound: together they are held to one, and the
// streams furthest behind give way first, so that a page that reads keeps its stream.
void LoopbackServer::Impl::bound_all_streams() {
  std::vector<Connection*> streams;
  std::size_t unsent = 0;
  for (const auto& connection : connections) {
    if (connection->closed || connection->phase != Phase::stream) continue;
    streams.push_back(connection.get());
    unsent += connection->unsent;
  }
  if (unsent <= limits.all_streams_unread_bytes) return;
  std::sort(streams.begin(), streams.end(),
            [](const Connection* a, const Connection* b) { return a->unsent > b->unsent; });
  for (Connection* stream : streams) {
    if (unsent <= limits.all_streams_unread_bytes) break;
    unsent -= stream->unsent;
    stream->closed = true;
  }
}

void LoopbackServer::Impl::check_time(Connection& connection, Clock::time_point now) {
  if (now < connection.deadline) return;
  if (connection.phase == Phase::stream) {
    if (connection.out.empty()) {
      static const Buffer beat = make_buffer(": keep-alive\n\n");
      queue(connection, beat);
      write_to(connection);
    }
    connection.deadline = now + limits.heartbeat;
    return;
  }
  // A head or body that took too long, an idle connection, an answer its reader stopped taking,
  // or a refused one that lingered.
  if (connection.phase == Phase::answer) ++answers_given_up;
  connection.closed = true;
}

Expected<std::unique_ptr<LoopbackServer>, std::string> LoopbackServer::start(std::uint16_t port,
                                                                             HttpHandler& handler,
                                                                             ServerLimits limits) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener) return unexpected(std::string(std::strerror(errno)));
  // Only SO_REUSEADDR: SO_REUSEPORT would let a second instance share the port.
  int yes = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), SOMAXCONN) != 0) {
    return unexpected(std::string(std::strerror(errno)));
  }
  socklen_t size = sizeof address;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size);
  UniqueFd waker(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!waker) return unexpected(std::string(std::strerror(errno)));

  auto impl = std::make_unique<Impl>(std::move(listener), std::move(waker), ntohs(address.sin_port),
                                     handler, limits);
  Impl& running = *impl;
  impl->thread = std::thread([&running] { running.serve(); });
  return std::make_unique<LoopbackServer>(std::move(impl));
}

LoopbackServer::LoopbackServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LoopbackServer::~LoopbackServer() {
  stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::uint16_t LoopbackServer::port() const {
  return impl_->port;
}

std::size_t LoopbackServer::answers_given_up() const {
  return impl_->answers_given_up.load();
}

void LoopbackServer::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(impl_->waker.get(), &one, sizeof one);
}

void LoopbackServer::stop() {
  impl_->stopping = true;
  wake();
}

}  // namespace veltrane::shell
