// Addresses as texts and numbers: what parses, in which byte order, and what is no address.
#include "platform/net/Address.h"

#include <gtest/gtest.h>

namespace mx {
namespace {

TEST(AddressTest, DottedAddressesAndTheirNumbers) {
    EXPECT_EQ(ParseIpv4Address("127.0.0.1"), std::uint32_t{0x0100007F}) << "network byte order";
    EXPECT_EQ(Ipv4AddressText(0x0100007F), "127.0.0.1");
    EXPECT_EQ(Ipv4AddressText(*ParseIpv4Address("192.168.1.5")), "192.168.1.5");
    for (const char* text : {"", "256.1.1.1", "1.2.3", "1.2.3.4 ", "host", "::1", "1.2.3.4/8"})
        EXPECT_FALSE(ParseIpv4Address(text).has_value()) << text;
}

TEST(AddressTest, BothFamiliesAreAddressesAndNamesAreNot) {
    for (const char* text : {"10.0.0.1", "::1", "fe80::1", "2001:db8::8a2e:370:7334"})
        EXPECT_TRUE(IsIpAddress(text)) << text;
    for (const char* text : {"", "localhost", "cam-2.example.org", "300.1.2.3", "1.2.3.4.5", "::g"})
        EXPECT_FALSE(IsIpAddress(text)) << text;
}

TEST(AddressTest, AddressesAreShownWithoutTheirUserNameAndPassword) {
    EXPECT_EQ(AddressForDisplay(L"rtsp://admin:S3cret@10.0.0.5:554/live"), L"rtsp://***@10.0.0.5:554/live");
    EXPECT_EQ(AddressForDisplay(L"http://a:b@c@cam/x"), L"http://***@cam/x");
    EXPECT_EQ(AddressForDisplay(L"rtsp://10.0.0.5/a@b"), L"rtsp://10.0.0.5/a@b");
    EXPECT_EQ(AddressForDisplay(L"rtp://239.1.1.1:5004"), L"rtp://239.1.1.1:5004");
    EXPECT_EQ(AddressForDisplay(L"*VIDEO:Camera@desk"), L"*VIDEO:Camera@desk");
}

} // namespace
} // namespace mx
