/*
 * Checks where single messages go under one fixed route and two own addresses, then the order in
 * which the sources of a route are tried.
 */
#include "bso/netmail_route.h"

#include <gtest/gtest.h>

#include "fido/stored_message.h"

namespace quasp::bso {
namespace {

fido::Address A(const char* text) { return fido::ParseAddress(text); }

TEST(NetmailRoute, FlavourAndNodeOfEachMessage) {
  // The second address lies in another zone, so 1:123/9.2 is known as an own point only if the
  // whole list is searched, not just its front.
  const std::vector<fido::Address> own = {A("2:280/5555"), A("1:123/9")};
  const std::optional<fido::Address> route = A("2:280/5");
  struct Case {
    const char* to;
    uint16_t attribute;
    const char* node;  // "" when it has nowhere to go
    Flavour flavour;
  } cases[] = {
      {"2:280/7", 0, "2:280/5", Flavour::kNormal},
      {"1:123/4567", fido::kMsgPrivate, "2:280/5", Flavour::kNormal},
      {"2:280/7", fido::kMsgCrash, "2:280/7", Flavour::kCrash},
      {"2:280/7.3", fido::kMsgCrash, "2:280/7.3", Flavour::kCrash},
      {"2:280/7", fido::kMsgHold, "2:280/7", Flavour::kHold},
      {"2:280/7", fido::kMsgHold | fido::kMsgCrash, "2:280/7", Flavour::kHold},
      {"2:280/5555.1", 0, "2:280/5555.1", Flavour::kNormal},  // our own point
      {"1:123/9.2", 0, "1:123/9.2", Flavour::kNormal},        // a point of an AKA
      {"2:280/7.1", 0, "2:280/5", Flavour::kNormal},          // someone else's point
  };
  for (const Case& c : cases) {
    const std::optional<NetmailTarget> t = TargetOf(A(c.to), c.attribute, route, own);
    ASSERT_TRUE(t.has_value()) << c.to;
    EXPECT_EQ(fido::NodeText(t->node), c.node) << c.to;
    EXPECT_EQ(t->flavour, c.flavour) << c.to;
  }
  // Without a route normal mail has no target, while crash mail still goes straight to its
  // destination.
  EXPECT_FALSE(TargetOf(A("2:280/7"), 0, std::nullopt, own).has_value());
  EXPECT_TRUE(TargetOf(A("2:280/7"), fido::kMsgCrash, std::nullopt, own).has_value());
}

TEST(NetmailRoute, RouteSettingThenBossThenFirstUplink) {
  config::AreaTable areas;
  areas.Allocate(3);
  // Keeps no uplink, so the search has to pass over the first area.
  config::AreaRecord local;
  local.AreaTag = "LOCAL";
  areas.Add(local);
  config::AreaRecord echo;
  echo.AreaTag = "FIDO.TEST";
  echo.Uplink = A("2:280/5@fidonet");
  areas.Add(echo);
  // A later uplink, which must lose to the 2:280/5 of the area before it.
  echo.Uplink = A("2:280/6");
  areas.Add(echo);

  config::OutboundSettings settings;
  const std::vector<fido::Address> node = {A("2:280/5555")};
  // The domain given with the uplink is gone from the result.
  EXPECT_EQ(fido::AddressText(*ChooseRoute(settings, areas, node)), "2:280/5.0");
  const std::vector<fido::Address> point = {A("2:280/5555.1")};
  // The only own address is point 1 of 2:280/5555, so its boss, point 0, wins over the uplinks.
  EXPECT_EQ(fido::AddressText(*ChooseRoute(settings, areas, point)), "2:280/5555.0");
  // The setting wins even for a point, ahead of its boss.
  settings.route = A("2:280/9");
  EXPECT_EQ(fido::AddressText(*ChooseRoute(settings, areas, point)), "2:280/9.0");
  EXPECT_FALSE(ChooseRoute({}, config::AreaTable{}, node).has_value());
}

}  // namespace
}  // namespace quasp::bso
