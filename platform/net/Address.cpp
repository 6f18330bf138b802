/*
 * Converts addresses between text and number through inet_pton and inet_ntop, and masks logins in
 * addresses meant for display. The functions share no state. Views are copied into strings first,
 * because inet_pton needs a terminating zero.
 */
#include "platform/net/Address.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace mx {

std::optional<std::uint32_t> ParseIpv4Address(std::string_view text) {
    const std::string address(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    return parsed.s_addr;
}

std::string Ipv4AddressText(std::uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    return dotted;
}

bool IsIpAddress(std::string_view text) {
    const std::string address(text);
    unsigned char parsed[sizeof(in6_addr)];
    return inet_pton(AF_INET, address.c_str(), parsed) == 1 ||
           inet_pton(AF_INET6, address.c_str(), parsed) == 1;
}

std::wstring AddressForDisplay(std::wstring_view address) {
    const std::size_t scheme = address.find(L"://");
    if (scheme == std::wstring_view::npos)
        return std::wstring(address);
    const std::size_t authority = scheme + 3;
    const std::size_t end = address.find_first_of(L"/?#", authority);
    const std::wstring_view hostPart =
        address.substr(authority, end == std::wstring_view::npos ? std::wstring_view::npos : end - authority);
    const std::size_t at = hostPart.rfind(L'@');
    if (at == std::wstring_view::npos)
        return std::wstring(address);
    std::wstring shown(address.substr(0, authority));
    shown += L"***";
    shown += address.substr(authority + at);
    return shown;
}

} // namespace mx
