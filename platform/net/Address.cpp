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

} // namespace mx
