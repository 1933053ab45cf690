/*
 * Splits the forwarded fields into one list of entries, counts back from its right end by the
 * number of trusted hops, and reduces the chosen entry to a bare IP address. When the list is
 * empty or the entry does not parse, the peer's address is returned unchanged.
 */
#include "station/forwarded_for.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace vormika::station {

namespace {

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// "192.0.2.1", "192.0.2.1:4711", "2001:db8::1", "[2001:db8::1]:4711": the address, written the one way.
bool IsPort(std::string_view text) {
  return !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string Address(std::string_view entry) {
  std::string_view host = entry;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !IsPort(after.substr(1)))) return {};
    // "[2001:db8::1]:4711" leaves 2001:db8::1.
    host = host.substr(1, close - 1);
  } else if (host.find(':') != std::string_view::npos && host.find(':') == host.rfind(':')) {
    // A single colon can only precede a port; with two or more, the text is left whole as bare
    // IPv6.
    if (!IsPort(host.substr(host.find(':') + 1))) return {};
    host = host.substr(0, host.find(':'));  // IPv4 with a port
  }
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(std::string(host), ec);
  if (ec) return {};
  // Printing the parsed address gives different spellings one form, so "2001:DB8:0::1" and
  // "2001:db8::1" name the same client.
  return address.to_string();
}

}  // namespace

std::string ForwardedClient(const std::vector<std::string_view>& fields, int trustedHops, const std::string& peer) {
  std::vector<std::string_view> entries;
  for (const std::string_view field : fields) {
    for (std::size_t start = 0;;) {
      const std::size_t comma = field.find(',', start);
      entries.push_back(Trim(field.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  // Blank entries go before counting, or "a,,b" would shift the hops.
  std::erase_if(entries, [](std::string_view e) { return e.empty(); });
  if (entries.empty()) return peer;
  const std::size_t hops = static_cast<std::size_t>(std::max(1, trustedHops));
  // With entries a, b, c and two hops, index 3 - 2 = 1 picks b.
  const std::string_view chosen = entries.size() >= hops ? entries[entries.size() - hops] : entries.front();
  std::string address = Address(chosen);
  return address.empty() ? peer : address;
}

}  // namespace vormika::station
