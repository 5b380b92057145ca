/*
 * Checks that one address text splits into zone, net, node, point and domain, with the optional
 * parts present or left out.
 */
#include "frame/addresses.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quasp::frame {
namespace {

TEST(Addresses, PartsOfAddressTexts) {
  struct Case {
    const char* text;
    int16_t zone, net, node, point;
    const char* domain;
  } cases[] = {
      {"9:999/99.1@othernet", 9, 999, 99, 1, "othernet"},
      {"9:999/99@othernet", 9, 999, 99, 0, "othernet"},
      {"2:280/5.3", 2, 280, 5, 3, ""},
      {"280/5", 280, 280, 5, 0, ""},  // no zone: the net is read from the start
      {"2:280/5@fido.net", 2, 280, 5, 0, "fido.net"},
  };
  for (const Case& c : cases) {
    // Every row runs through the same checks, so a failure must name its text.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(AddrZone(c.text), c.zone);
    EXPECT_EQ(AddrNet(c.text), c.net);
    EXPECT_EQ(AddrNode(c.text), c.node);
    EXPECT_EQ(AddrPoint(c.text), c.point);
    EXPECT_EQ(AddrDomain(c.text), c.domain);
  }
}

}  // namespace
}  // namespace quasp::frame
