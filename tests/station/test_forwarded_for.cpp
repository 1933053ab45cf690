// The client address taken from X-Forwarded-For behind trusted proxies: only what they appended counts.
#include <gtest/gtest.h>

#include "station/forwarded_for.h"

namespace vormika::station {
namespace {

// The fields stand in the order received. The views point at string literals, which live as long
// as the program.
struct ForwardedCase {
  const char* label;
  std::vector<std::string_view> fields;
  int hops;
  std::string client;
};

TEST(ForwardedFor, OnlyTheEntryTheTrustedProxyAppendedIsTaken) {
  const std::string peer = "127.0.0.1";
  const ForwardedCase cases[] = {
      {"no field: the proxy itself", {}, 1, peer},
      {"one entry", {"192.0.2.7"}, 1, "192.0.2.7"},
      {"the client's own values stand left of the proxy's", {"203.0.113.5, 198.51.100.1, 192.0.2.7"}, 1, "192.0.2.7"},
      {"a forged field first, the proxy's own field after (HAProxy adds a field)",
       {"203.0.113.5", "192.0.2.7"}, 1, "192.0.2.7"},
      {"a fresh junk value each time gets no allowance of its own", {"junk-1"}, 1, peer},
      {"junk to the left is never read", {"junk, 192.0.2.7"}, 1, "192.0.2.7"},
      {"blanks and empty entries", {"  , 192.0.2.7 ,  "}, 1, "192.0.2.7"},
      {"two proxies in a row: the one before the inner proxy's entry", {"203.0.113.5, 192.0.2.7, 10.0.0.2"}, 2,
       "192.0.2.7"},
      {"two hops over two fields", {"203.0.113.5, 192.0.2.7", "10.0.0.2"}, 2, "192.0.2.7"},
      {"fewer entries than hops: the farthest known", {"192.0.2.7"}, 2, "192.0.2.7"},
      {"IPv6, written one way", {"2001:DB8:0:0::1"}, 1, "2001:db8::1"},
      {"IPv6 in brackets with a port", {"[2001:db8::1]:4711"}, 1, "2001:db8::1"},
      {"IPv4 with a port", {"192.0.2.7:4711"}, 1, "192.0.2.7"},
      {"a port and nothing else", {"192.0.2.7:"}, 1, peer},
      {"an unclosed bracket", {"[2001:db8::1"}, 1, peer},
      {"a host name is not an address", {"example.org"}, 1, peer},
      {"a long value is not an address", {std::string_view("1111111111111111111111111111111111111111111111111111111111111111111")}, 1, peer},
  };
  for (const ForwardedCase& c : cases) EXPECT_EQ(ForwardedClient(c.fields, c.hops, peer), c.client) << c.label;
}

}  // namespace
}  // namespace vormika::station
