// The network group's address helpers: the IPv4 and IPv6 text parsers, the
// class and unicast tests, and the one's-complement sums of ICMP checksums.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "commands/network1/network1.h"

namespace {

struct Ip4Case {
  const char *Text;
  bool Valid;
  std::array<UINT8, 4> Bytes;
};

TEST(Network1Address, Ip4FromAscii) {
  const Ip4Case cases[] = {
      {"192.168.0.1", true, {0xC0, 0xA8, 0x00, 0x01}},
      {"010.1.1.1", true, {10, 1, 1, 1}},  // leading zeros are skipped: decimal
      {".1.2.3", true, {0, 1, 2, 3}},      // an empty part reads as 0
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {" 1.\t2.3.4", true, {1, 2, 3, 4}},  // blanks before a part
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"256.1.1.1", false, {}},
      {"1.2.3.4x", false, {}},  // trailing characters of any part
      {"1x.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"1.2.3.99999999999999999999", false, {}},  // no wrap to a small value
      {"", false, {}},
  };
  for (const Ip4Case &c : cases) {
    std::array<UINT8, 4> got = {0xEE, 0xEE, 0xEE, 0xEE};
    const EFI_STATUS status = Ip4FromAscii(c.Text, got.data());
    EXPECT_EQ(status == EFI_SUCCESS, c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(got, c.Bytes) << c.Text;
    } else {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER) << c.Text;
      EXPECT_EQ(got, (std::array<UINT8, 4>{0xEE, 0xEE, 0xEE, 0xEE})) << c.Text << ": written on failure";
    }
  }
  UINT8 address[4];
  EXPECT_EQ(Ip4FromAscii(nullptr, address), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Ip4FromAscii("1.2.3.4", nullptr), EFI_INVALID_PARAMETER);
}

struct Ip6Case {
  const char *Text;
  bool Valid;
  std::vector<UINT8> Bytes;  // empty: all zeros
};

std::array<UINT8, 16> Expand(const std::vector<UINT8> &bytes) {
  std::array<UINT8, 16> out{};
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i];
  return out;
}

TEST(Network1Address, Ip6FromAscii) {
  const std::vector<UINT8> one = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  const Ip6Case cases[] = {
      {"fe80::1", true, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"::", true, {}},
      {"::1", true, one},
      {"1::", true, {0, 1}},
      {"1:2:3:4:5:6:7:8", true, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"1::0:2", true, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},  // a zero group after "::"
      {"0001::2", true, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},  // leading zeros, mixed lengths
      {"FE80::ABCD", true, {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD}},
      {"1:2:3:4:5:6:7::", true, {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 0}},
      {"::ffff:10.0.0.2", true, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 10, 0, 0, 2}},
      {"1:2:3:4:5:6:7", false, {}},  // seven groups without "::"
      {"1:2:3:4:5:6:7:8:9", false, {}},
      {"1::2:3:4:5:6:7:8", false, {}},  // "::" must stand for a group
      {"1::2::3", false, {}},
      {":1::2", false, {}},
      {"1:2:", false, {}},
      {":::", false, {}},
      {"12345::1", false, {}},
      {"1::g", false, {}},
      {"fe80::1x", false, {}},
      {"::1.2.3", false, {}},
      {"::1.2.3.4:5", false, {}},
      {"", false, {}},
  };
  for (const Ip6Case &c : cases) {
    std::array<UINT8, 16> got;
    got.fill(0xEE);
    const EFI_STATUS status = Ip6FromAscii(c.Text, got.data());
    EXPECT_EQ(status == EFI_SUCCESS, c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(got, Expand(c.Bytes)) << c.Text;
    } else {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER) << c.Text;
    }
  }
  UINT8 address[16];
  EXPECT_EQ(Ip6FromAscii(nullptr, address), EFI_INVALID_PARAMETER);
}

TEST(Network1Address, ClassesAndUnicast) {
  struct Unicast {
    std::array<UINT8, 4> Address, Mask;
    BOOLEAN Expected;
  };
  const Unicast cases[] = {
      {{10, 0, 0, 1}, {0, 0, 0, 0}, TRUE},
      {{10, 255, 255, 255}, {0, 0, 0, 0}, FALSE},  // every host bit set
      {{192, 168, 1, 0}, {255, 255, 255, 0}, FALSE},
      {{192, 168, 1, 7}, {255, 255, 255, 0}, TRUE},
      {{172, 16, 0, 0}, {0, 0, 0, 0}, FALSE},  // class B default mask
      {{224, 0, 0, 1}, {0, 0, 0, 0}, FALSE},
      {{240, 0, 0, 1}, {0, 0, 0, 0}, FALSE},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, FALSE},
  };
  for (const Unicast &c : cases)
    EXPECT_EQ(Ip4UnicastCheck(Ip4HostOrder(c.Address.data()), Ip4HostOrder(c.Mask.data())), c.Expected)
        << int(c.Address[0]) << "." << int(c.Address[1]) << "." << int(c.Address[2]) << "." << int(c.Address[3]);
  const struct {
    UINT32 Address;
    UINTN Class;
  } classes[] = {{0x0A000001, 1}, {0x7FFFFFFF, 1}, {0x80000000, 2}, {0xC0A80001, 3}, {0xE0000001, 4}, {0xF0000001, 5}};
  for (const auto &c : classes) EXPECT_EQ(Ip4AddressClass(c.Address), c.Class) << std::hex << c.Address;
  EXPECT_EQ(Ip4ClassMask(1), 0xFF000000u);
  EXPECT_EQ(Ip4ClassMask(3), 0xFFFFFF00u);
  EXPECT_EQ(Ip4ClassMask(4), 0u);

  UINT8 v6[16];
  ASSERT_EQ(Ip6FromAscii("fe80::1", v6), EFI_SUCCESS);
  EXPECT_TRUE(Ip6LinkLocalTest(v6));
  ASSERT_EQ(Ip6FromAscii("fe80:0:0:1::1", v6), EFI_SUCCESS);
  EXPECT_FALSE(Ip6LinkLocalTest(v6));
  ASSERT_EQ(Ip6FromAscii("fe81::1", v6), EFI_SUCCESS);
  EXPECT_FALSE(Ip6LinkLocalTest(v6));
  ASSERT_EQ(Ip6FromAscii("::", v6), EFI_SUCCESS);
  EXPECT_TRUE(Ip6AllZero(v6));
  const UINT8 linkLocal4[][4] = {{169, 254, 1, 1}, {169, 254, 0, 1}, {169, 254, 255, 1}, {169, 253, 1, 1}};
  EXPECT_TRUE(Ip4LinkLocalTest(linkLocal4[0]));
  EXPECT_FALSE(Ip4LinkLocalTest(linkLocal4[1]));
  EXPECT_FALSE(Ip4LinkLocalTest(linkLocal4[2]));
  EXPECT_FALSE(Ip4LinkLocalTest(linkLocal4[3]));
}

TEST(Network1Address, OnesSums) {
  EXPECT_EQ(OnesSumJoin(0xFFFF, 0x0001), 0x0001);
  EXPECT_EQ(OnesSumJoin(0x1234, 0x0001), 0x1235);
  // An echo request whose checksum, stored in the processor's order, makes
  // the whole message sum to all ones: what every receiver checks.
  std::vector<UINT8> message = {8, 0, 0, 0, 0, 0, 1, 0, 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0xAB};
  const UINT16 checksum = static_cast<UINT16>(~OnesSumBlock(message.data(), static_cast<UINT32>(message.size())));
  message[2] = static_cast<UINT8>(checksum);
  message[3] = static_cast<UINT8>(checksum >> 8);
  EXPECT_EQ(OnesSumBlock(message.data(), static_cast<UINT32>(message.size())), 0xFFFF);
  // Sums of parts join to the sum of the whole (pseudo-header and message).
  const UINT16 whole = OnesSumBlock(message.data(), 16);
  EXPECT_EQ(OnesSumJoin(OnesSumBlock(message.data(), 8), OnesSumBlock(message.data() + 8, 8)), whole);
  // A long buffer of all ones never overflows the sum.
  std::vector<UINT8> ones(65536, 0xFF);
  EXPECT_EQ(OnesSumBlock(ones.data(), static_cast<UINT32>(ones.size())), 0xFFFF);
}

}  // namespace
