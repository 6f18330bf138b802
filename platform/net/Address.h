// Internet addresses as texts and numbers, for the system's own links and for checking the hosts it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mx {

// An IPv4 address in dotted form ("192.168.1.5"), in network byte order; nothing for any other text.
std::optional<std::uint32_t> ParseIpv4Address(std::string_view text);
// The dotted form of an IPv4 address given in network byte order.
std::string Ipv4AddressText(std::uint32_t networkOrder);
// Whether the text is an IPv4 or an IPv6 address (not a host name).
bool IsIpAddress(std::string_view text);
// The address with the user name and password of its authority replaced by "***", for logs, error texts and
// anything else that others may read; a text without "://" stays as it is.
std::wstring AddressForDisplay(std::wstring_view address);

} // namespace mx
