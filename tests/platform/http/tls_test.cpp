// Redirects that start on https, against a TLS server on the loopback interface whose
// certificate the test makes itself.

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/http/client.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::http {
namespace {

using namespace std::chrono_literals;

// The ASSERT macros below return from the function on failure, so these deleters let unique_ptr
// release the OpenSSL objects and files on every way out.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
  void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
// Closing also flushes the buffered PEM text, so the files are complete only once
// write_loopback_certificate has returned.
struct FileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Builds the extension from its text form and appends it (-1 means at the end). Subject and issuer
// are the same certificate in the context because it signs itself. X509_add_ext stores a copy, so
// the local extension is still freed here. Text that OpenSSL can't parse gives a null extension
// and so false.
bool add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  const std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(
      X509V3_EXT_conf_nid(nullptr, &context, nid, value));
  return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// A self-signed certificate for 127.0.0.1 and its key, written as PEM files; the certificate is
// also the authority the client trusts.
void write_loopback_certificate(const std::string& certificate_path, const std::string& key_path) {
  const std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_EC_gen("P-256"));
  const std::unique_ptr<X509, CertificateFree> certificate(X509_new());
  ASSERT_TRUE(key && certificate);
  X509* cert = certificate.get();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the
  // extensions added below.
  ASSERT_EQ(X509_set_version(cert, 2), 1);
  ASSERT_EQ(ASN1_INTEGER_set(X509_get_serialNumber(cert), 1), 1);
  // Valid from a minute ago until an hour from now, so the certificate is already in force when
  // the first handshake takes place.
  ASSERT_TRUE(X509_gmtime_adj(X509_getm_notBefore(cert), -60));
  ASSERT_TRUE(X509_gmtime_adj(X509_getm_notAfter(cert), 3600));
  ASSERT_EQ(X509_set_pubkey(cert, key.get()), 1);
  // This pointer belongs to the certificate: adding an entry edits the subject in place, and the
  // name must not be freed here.
  X509_NAME* name = X509_get_subject_name(cert);
  ASSERT_EQ(
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                 reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0),
      1);
  // An issuer equal to the subject makes the certificate its own root, which is why one file can
  // serve both the server and the client.
  ASSERT_EQ(X509_set_issuer_name(cert, name), 1);
  ASSERT_TRUE(add_extension(cert, NID_basic_constraints, "critical,CA:TRUE"));
  // The test URLs name the host by its address, and TLS clients match an address against an IP
  // entry here, not against a DNS entry.
  ASSERT_TRUE(add_extension(cert, NID_subject_alt_name, "IP:127.0.0.1"));
  // Signing comes last because the signature covers the fields and extensions set above; a later
  // change would invalidate it. The call returns the signature's length, or 0 on failure, hence
  // the check for more than 0.
  ASSERT_GT(X509_sign(cert, key.get(), EVP_sha256()), 0);
  const std::unique_ptr<std::FILE, FileClose> cert_file(std::fopen(certificate_path.c_str(), "w"));
  const std::unique_ptr<std::FILE, FileClose> key_file(std::fopen(key_path.c_str(), "w"));
  ASSERT_TRUE(cert_file && key_file);
  ASSERT_EQ(PEM_write_X509(cert_file.get(), cert), 1);
  // No cipher and no passphrase: the key is written unencrypted, so the server can load it without
  // a prompt.
  ASSERT_EQ(PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr),
            1);
}

// A server on 127.0.0.1, with TLS when given a certificate, that counts its requests.
template <class Server>
class Loopback {
 public:
  template <class... Args>
  explicit Loopback(std::string scheme, Args&&... args)
      : server_(std::forward<Args>(args)...), scheme_(std::move(scheme)) {
    // This handler runs before a route is looked up, so requests for unknown paths count too.
    // Returning Unhandled passes the request on to the routes.
    server_.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
      ++requests_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // The system picks a free port, and binding before the thread starts means url() is right as
    // soon as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the listening loop to start, so that requests and the stop() in the destructor
    // meet a running server.
    while (!server_.is_running())
      std::this_thread::sleep_for(1ms);
  }
  ~Loopback() {
    // stop() makes listen_after_bind() return; only then can join() finish. Destroying a thread
    // that is still joinable would end the program.
    server_.stop();
    thread_.join();
  }
  // The thread and the handler both hold this, so the object must stay where it was built;
  // deleting the copies rules out implicit moves as well.
  Loopback(const Loopback&) = delete;
  Loopback& operator=(const Loopback&) = delete;

  Server& server() { return server_; }
  std::string url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  Server server_;
  std::string scheme_;
  int port_ = 0;
  // Raised on the server's threads and read on the test's thread, hence atomic.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

TEST(ClientTls, ARedirectFromHttpsStaysOnHttps) {
  const test_support::TempFolder folder;
  const std::string certificate = (folder.path() / "loopback.pem").string();
  const std::string key = (folder.path() / "loopback.key").string();
  write_loopback_certificate(certificate, key);
  // A failed ASSERT in the helper leaves only the helper, so the test has to stop itself before
  // using incomplete files.
  ASSERT_FALSE(testing::Test::HasFatalFailure());

  Loopback<httplib::SSLServer> secure("https", certificate.c_str(), key.c_str());
  Loopback<httplib::Server> plain("http");
  secure.server().Get("/data", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("over tls", "text/plain");
  });
  plain.server().Get("/data", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("in clear", "text/plain");
  });

  const struct {
    std::string name;
    std::string target;
    std::optional<std::string> body;  // none when the redirect is refused
  } cases[] = {
      {"to https", secure.url("/data"), "over tls"},
      {"to loopback http", plain.url("/data"), std::nullopt},
  };
  // The handler captures this by reference and reads it per request, so one /start route serves
  // both cases. Set it before the request goes out.
  std::string redirect_target;
  secure.server().Get("/start",
                      [&redirect_target](const httplib::Request&, httplib::Response& res) {
                        res.set_redirect(redirect_target);
                      });
  const auto client = Client::create({.ca_file = certificate});
  ASSERT_TRUE(client.has_value()) << client.error().text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    redirect_target = c.target;
    // The count must stay the same in both cases. For the refused redirect this shows that the
    // plain server was not contacted at all, which the error alone would not prove.
    const int plain_before = plain.requests();
    const auto response = client->get({.url = secure.url("/start")});
    if (c.body) {
      ASSERT_TRUE(response.has_value()) << response.error().text() << response.error().message;
      EXPECT_EQ(response->body, *c.body);
    } else {
      ASSERT_FALSE(response.has_value());
      EXPECT_EQ(response.error().kind, Error::Kind::redirect);
      // The text names the address first asked for, while the refused target appears only in
      // message.
      EXPECT_EQ(response.error().text(),
                "error following redirect for url (" + secure.url("/start") + ")");
      EXPECT_EQ(response.error().message, "redirect to " + c.target +
                                              " refused: a redirect from https may not lead to "
                                              "plain http");
    }
    EXPECT_EQ(plain.requests(), plain_before);
  }
}

}  // namespace
}  // namespace veltrane::http
