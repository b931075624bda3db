/*
 * Fixes the behaviour of Url: what parses, how an address is written back, how references resolve
 * against a base, and when two addresses belong to one service or point to the local machine. Most
 * tests run a table of addresses through parsed() and compare one result per row. origin_of() is
 * the exception, as it takes plain text and must cope with input that is no address.
 */
#include "platform/http/url.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::http {
namespace {

// Uses EXPECT because the fatal ASSERT macros work only in functions that return void; the failure
// is recorded with the offending text.
Url parsed(const std::string& text) {
  auto url = Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return std::move(url).value();
}

TEST(Url, ParsesAbsoluteUrlsOnly) {
  EXPECT_EQ(parsed("https://api.weather.gc.ca/collections").text(),
            "https://api.weather.gc.ca/collections");
  // None of these has a scheme, so a relative reference fails here too; it needs resolve() and a
  // base. The error must also say something.
  for (const std::string text : {"", "not a url", "/collections/next?page=2"}) {
    SCOPED_TRACE(text);
    const auto url = Url::parse(text);
    ASSERT_FALSE(url.has_value());
    EXPECT_FALSE(url.error().empty());
  }
}

TEST(Url, WritesADefaultPortAsAskedAndKeepsCopiesApart) {
  Url url = parsed("https://example.org:443/a");
  EXPECT_EQ(url.text(), "https://example.org:443/a");
  EXPECT_EQ(url.text(Url::DefaultPort::omitted), "https://example.org/a");
  // Reassigning url afterwards shows that the copy does not share its state with the original.
  const Url copy = url;
  url = parsed("http://127.0.0.1:8/b");
  EXPECT_EQ(copy.text(), "https://example.org:443/a");
  EXPECT_EQ(url.text(), "http://127.0.0.1:8/b");
}

TEST(Url, GivesTheOriginOfAnAddress) {
  // The origin ends where the path begins, or at the query when there is no path, and keeps an
  // explicit port and IPv6 brackets. Text that is no address comes back unchanged.
  const struct {
    std::string address;
    std::string origin;
  } cases[] = {
      {"https://api.weather.gc.ca/collections", "https://api.weather.gc.ca"},
      {"https://api.weather.gc.ca", "https://api.weather.gc.ca"},
      {"http://127.0.0.1:4100/collections?f=json#top", "http://127.0.0.1:4100"},
      {"http://127.0.0.1:4100?f=json", "http://127.0.0.1:4100"},
      {"http://[::1]:9/x", "http://[::1]:9"},
      {"not an address", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(origin_of(c.address), c.origin);
  }
}

TEST(Url, TellsTheSameServiceBySchemeHostAndPort) {
  // Host case, path and query don't matter, and a missing port equals the scheme's default, 443
  // for https. Another scheme, port or host makes a different service.
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"https://api.weather.gc.ca/collections", "https://API.weather.gc.ca/x?page=2", true},
      {"https://api.weather.gc.ca/", "https://api.weather.gc.ca:443/", true},
      {"https://api.weather.gc.ca/", "http://api.weather.gc.ca/", false},
      {"https://api.weather.gc.ca/", "https://api.weather.gc.ca:8443/", false},
      {"https://api.weather.gc.ca/", "https://evil.example/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " ~ " + c.b);
    EXPECT_EQ(parsed(c.a).same_service(parsed(c.b)), c.same);
  }
}

TEST(Url, ResolvesReferencesAsRedirectsAre) {
  // The reference "c" replaces the last segment b and drops ?q=1, giving /a/c. Blanks around a
  // reference are trimmed, while one inside it becomes %20.
  const Url base = parsed("http://127.0.0.1:5/a/b?q=1");
  const struct {
    std::string reference;
    std::string resolved;
  } cases[] = {
      {"c", "http://127.0.0.1:5/a/c"},
      {"  /d?x=1 ", "http://127.0.0.1:5/d?x=1"},
      {"https://other.example/e f", "https://other.example/e%20f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    const auto target = base.resolve(c.reference);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->text(), c.resolved);
  }
  // A reference of blanks alone is an error and does not resolve to the base itself. The last
  // check shows that resolving left the base as it was.
  EXPECT_FALSE(base.resolve("   ").has_value());
  EXPECT_EQ(base.text(), "http://127.0.0.1:5/a/b?q=1");
}

TEST(Url, KnowsLoopbackHosts) {
  // The whole 127.x.x.x range counts, as does localhost in any case, but names that merely begin
  // with a loopback name or address don't.
  const struct {
    std::string url;
    bool loopback;
  } cases[] = {
      {"http://127.0.0.1/", true},
      {"http://127.45.6.7/", true},
      {"http://LocalHost:1/", true},
      {"http://[::1]/", true},
      {"http://[::2]/", false},
      {"http://localhost.invalid/", false},
      {"http://127.0.0.1.invalid/", false},
      {"https://api.weather.gc.ca/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parsed(c.url).has_loopback_host(), c.loopback);
  }
}

}  // namespace
}  // namespace veltrane::http
