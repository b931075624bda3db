// The parts of the window transport that need no display: the dialog filters' patterns, the
// paths of dropped files, the loopback test endpoint, and a large text laid out as GLib's
// function arguments.

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/file_drop.hpp"
#include "platform/shell/gtk_native.hpp"
#include "platform/shell/test_endpoint.hpp"
#include "platform/shell/text_argument.hpp"

namespace veltrane::shell {
namespace {

TEST(ExtensionGlob, MatchesTheExtensionInAnyCase) {
  struct Case {
    const char* extension;
    const char* glob;
  };
  // Each letter becomes a bracket pair, lower case first, while digits and dots stay as they are:
  // "sqlite3" ends in a bare 3. A lone "*" is the one input that passes through as a wildcard.
  const Case cases[] = {
      {"csv", "*.[cC][sS][vV]"},
      {"GeoJSON", "*.[gG][eE][oO][jJ][sS][oO][nN]"},
      {"sqlite3", "*.[sS][qQ][lL][iI][tT][eE]3"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"*", "*"},
      {"a*b", "*.[aA][*][bB]"},  // a wildcard in a name is taken literally
      {"", "*."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(extension_glob(c.extension), c.glob) << c.extension;
}

// The bytes are what GLib itself serializes for {"text": <text>}, at every width of its framing
// offsets, and GLib reads the text back from them; only a well-formed text is marked so.
TEST(TextArgument, IsTheDictionaryGLibWouldSerialize) {
  struct Case {
    std::string text;
    bool well_formed;
  };
  // In the third text 0xC3 announces a second byte that 0x28 cannot be. The fourth needs its
  // explicit length of 3, since a string built from the pointer alone would end at the null byte.
  std::vector<Case> cases = {
      {"", true},
      {R"({"a":[1,2.5,null],"b":"été"})", true},
      {"\xC3\x28 is no UTF-8", false},
      {std::string("a\0b", 3), false},
  };
  // Around each change of offset width: 1 to 2 bytes, then 2 to 4.
  for (std::size_t size : {240u, 241u, 242u, 243u, 244u, 245u, 246u, 247u, 250u, 65515u, 65516u,
                           65517u, 65518u, 65519u, 65520u, 65521u, 65522u, 65530u, 1u << 20})
    cases.push_back({std::string(size, 'x'), true});
  // With 242 bytes of text the key takes 5 bytes padded to 8, the value 242 + 3, and the entry's
  // offset 1, which makes 254; the outer offset brings it to 255, the largest size that one-byte
  // offsets can frame. At 243 the outer offset grows to two bytes, so the sizes tested lie close
  // around that step and the one near 65535.
  for (const Case& c : cases) {
    const std::string label = "size " + std::to_string(c.text.size());
    const TextArgument argument(c.text);
    EXPECT_EQ(argument.text(), c.text) << label;
    EXPECT_EQ(argument.well_formed(), c.well_formed) << label;
    GBytes* bytes = g_bytes_new(argument.bytes().data(), argument.bytes().size());
    // FALSE tells GLib not to take the bytes on faith, so g_variant_is_normal_form really examines
    // them; with TRUE it would say yes without looking. The new variant is floating, and sinking
    // it gives this test the reference released at the end of the loop.
    GVariant* laid_out =
        g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, bytes, FALSE));
    EXPECT_EQ(g_variant_is_normal_form(laid_out), c.well_formed ? TRUE : FALSE) << label;
    // Only well-formed texts can be compared this way: g_variant_new_string demands UTF-8 and
    // would stop at an inner null byte.
    if (c.well_formed) {
      GVariantDict dict;
      g_variant_dict_init(&dict, nullptr);
      // The dictionary takes over the floating string, so it needs no unref here.
      g_variant_dict_insert_value(&dict, "text", g_variant_new_string(c.text.c_str()));
      GVariant* expected = g_variant_ref_sink(g_variant_dict_end(&dict));
      // This view points into the memory of expected and must be compared before that variant is
      // released.
      const std::string_view serialized(static_cast<const char*>(g_variant_get_data(expected)),
                                        g_variant_get_size(expected));
      EXPECT_EQ(argument.bytes(), serialized) << label;
      const char* read = nullptr;
      // "&s" lends a pointer into laid_out instead of a copy, so the text is read before the unref
      // below.
      EXPECT_TRUE(g_variant_lookup(laid_out, "text", "&s", &read)) << label;
      EXPECT_EQ(read != nullptr ? std::string(read) : "", c.text) << label;
      g_variant_unref(expected);
    }
    g_variant_unref(laid_out);
    g_bytes_unref(bytes);
  }
}

// Within the capacity the text has, its bytes are laid out where they lie.
TEST(TextArgument, LaysOutTheTextInItsOwnBuffer) {
  std::string text(1 << 20, 'y');
  // At this size the key, padding, terminators and offsets add 19 bytes, well within the 64 spare
  // ones. Without the reserve the string might have to move to a larger buffer, and the address
  // check would fail.
  text.reserve(text.size() + 64);
  const char* made = text.data();
  const TextArgument argument(std::move(text));
  EXPECT_EQ(argument.bytes().data(), made);
  EXPECT_EQ(argument.text(), std::string(1 << 20, 'y'));
}

TEST(BorderEdge, FindsTheEdgeOrCornerUnderAPoint) {
  struct Case {
    double x;
    double y;
    std::optional<GdkWindowEdge> edge;
  };
  // The border is 5 units deep: x = 4.9 is on it and x = 5 is not, and on the right it starts at
  // 1480 - 5 = 1475. A point on one border counts as a corner when it is less than 16 units from
  // the next side, so (15, 2) is north-west and (16, 2) only north. Width and height themselves
  // lie outside.
  const Case cases[] = {
      {740, 450, std::nullopt},  // inside
      {0, 450, GDK_WINDOW_EDGE_WEST},
      {4.9, 450, GDK_WINDOW_EDGE_WEST},
      {5, 450, std::nullopt},
      {1479, 450, GDK_WINDOW_EDGE_EAST},
      {1475, 450, GDK_WINDOW_EDGE_EAST},
      {740, 0, GDK_WINDOW_EDGE_NORTH},
      {740, 899, GDK_WINDOW_EDGE_SOUTH},
      {0, 0, GDK_WINDOW_EDGE_NORTH_WEST},
      {15, 2, GDK_WINDOW_EDGE_NORTH_WEST},  // corners reach along the edges
      {2, 15, GDK_WINDOW_EDGE_NORTH_WEST},
      {16, 2, GDK_WINDOW_EDGE_NORTH},
      {1479, 0, GDK_WINDOW_EDGE_NORTH_EAST},
      {0, 899, GDK_WINDOW_EDGE_SOUTH_WEST},
      {1478, 898, GDK_WINDOW_EDGE_SOUTH_EAST},
      {1470, 897, GDK_WINDOW_EDGE_SOUTH_EAST},
      {-1, 450, std::nullopt},  // outside
      {1480, 450, std::nullopt},
      {740, 900, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(border_edge(c.x, c.y, 1480, 900), c.edge) << c.x << "," << c.y;
  }
  EXPECT_STREQ(edge_cursor(GDK_WINDOW_EDGE_SOUTH_EAST), "se-resize");
  EXPECT_STREQ(edge_cursor(GDK_WINDOW_EDGE_NORTH), "n-resize");
}

TEST(FilePaths, KeepsTheLocalFilesOfAUriList) {
  // Entries that are not local files are skipped without an error, and the rest keep their order.
  // Percent escapes are decoded as bytes, so %C3%A9 becomes the two bytes of "é"; the host
  // "localhost" counts as local, another host does not.
  EXPECT_EQ(file_paths({"file:///home/u/Watershed%20A.shp", "https://example.org/x.zip",
                        "file:///tmp/caf%C3%A9.geojson", "file://remote-host/share/x.shp",
                        "file://localhost/tmp/local.zip", "not a uri", "file:///tmp/b.gpkg"}),
            (std::vector<std::string>{"/home/u/Watershed A.shp", "/tmp/café.geojson",
                                      "/tmp/local.zip", "/tmp/b.gpkg"}));
  EXPECT_TRUE(file_paths({}).empty());
}

TEST(DragDropPayload, HasPathsOnlyWhenEnteringAndDropping) {
  const std::vector<std::string> paths = {"/tmp/a \"b\".shp"};
  // The comparison is of exact text, so it also fixes that "type" comes before "paths" and that
  // quotes inside a path are escaped.
  EXPECT_EQ(drag_drop_payload("enter", &paths), R"({"type":"enter","paths":["/tmp/a \"b\".shp"]})");
  EXPECT_EQ(drag_drop_payload("over", nullptr), R"({"type":"over"})");
  EXPECT_EQ(drag_drop_payload("leave", nullptr), R"({"type":"leave"})");
  EXPECT_EQ(drag_drop_payload("drop", &paths), R"({"type":"drop","paths":["/tmp/a \"b\".shp"]})");
}

// The endpoint with a page that answers each request on a thread of its own.
class TestEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system choose a free port; the real one is read back from the endpoint's URL
    // below.
    auto started = TestEndpoint::start(
        0, [this](json::Value request, std::function<void(json::Value)> settle) {
          // The command can be read without a check because the endpoint answers 400 by itself
          // when it is absent or not a string.
          const std::string command = request.find("command")->as_string();
          if (command == "never") return;  // the page never settles this one
          pages_.emplace_back([request, settle = std::move(settle)] {
            settle(json::Value::object({{"ok", request}, {"events", json::Value::Array{}}}));
          });
        });
    ASSERT_TRUE(started) << started.error();
    endpoint_ = std::move(*started);
    url_ = endpoint_->url();
    const std::string prefix = "http://127.0.0.1:";
    ASSERT_TRUE(url_.starts_with(prefix)) << url_;
    port_ = std::stoi(url_.substr(prefix.size()));
    path_ = url_.substr(url_.find('/', prefix.size()));
  }

  void TearDown() override {
    // Stopping comes first, so that no further request adds a thread while the threads are being
    // joined. GoogleTest runs this even after a failed SetUp, when endpoint_ may still be null.
    if (endpoint_) endpoint_->stop();
    for (std::thread& page : pages_)
      page.join();
  }

  httplib::Result post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", port_);
    return client.Post(path, headers, body, "application/json");
  }

  std::unique_ptr<TestEndpoint> endpoint_;
  std::vector<std::thread> pages_;
  std::string url_;
  std::string path_;
  int port_ = 0;
};

TEST_F(TestEndpointTest, AnswersWithWhatThePageSettled) {
  EXPECT_EQ(path_.substr(0, path_.find('?')), "/__shell/test/invoke");
  // Taking off the 6 characters of "token=" leaves the token's own length, which also shows that
  // nothing follows it in the query.
  EXPECT_EQ(path_.size() - path_.find("token=") - 6, 32u);
  auto result = post(path_, R"({"command":"shell:window.close","args":{"a":1}})");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  // Object keys come back sorted, so "args" precedes "command" although the request had them the
  // other way round.
  EXPECT_EQ(result->body, R"({"events":[],"ok":{"args":{"a":1},"command":"shell:window.close"}})");
}

TEST_F(TestEndpointTest, RefusesWithoutTheTokenTheHostOrACommand) {
  struct Case {
    std::string path;
    std::string body;
    httplib::Headers headers;
    int status;
  };
  const std::string no_token = path_.substr(0, path_.find('?'));
  // The rows with 400 carry the right token, so their body alone is refused; the row with a
  // foreign Host has the right token and a good body and still gets 403.
  const Case cases[] = {
      {no_token, R"({"command":"x"})", {}, 403},
      {no_token + "?token=00000000000000000000000000000000", R"({"command":"x"})", {}, 403},
      {path_, R"({"command":"x"})", {{"Host", "evil.example:80"}}, 403},
      {path_, R"({"args":{}})", {}, 400},
      {path_, R"({"command":5})", {}, 400},
      {path_, "not json", {}, 400},
  };
  for (const Case& c : cases) {
    auto result = post(c.path, c.body, c.headers);
    ASSERT_TRUE(result) << c.path;
    EXPECT_EQ(result->status, c.status) << c.path << " " << c.body;
  }
}

TEST_F(TestEndpointTest, AnswersClosedWhenTheWindowGoesFirst) {
  auto waiting =
      std::async(std::launch::async, [this] { return post(path_, R"({"command":"never"})"); });
  // The pause gives the request time to reach the page, so that stop() finds it waiting. TearDown
  // then calls stop() a second time, which has to be harmless.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  endpoint_->stop();
  auto result = waiting.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, R"({"closed":true})");
}

}  // namespace
}  // namespace veltrane::shell
