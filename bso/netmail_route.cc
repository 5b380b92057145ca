/*
 * Chooses the node whose packet a netmail goes into. ChooseRoute finds one route from the
 * settings, the own addresses and the areas. TargetOf takes that route with one message's
 * attribute and destination, and falls back on it only when neither sends the message direct.
 */
#include "bso/netmail_route.h"

#include "fido/stored_message.h"

namespace quasp::bso {
namespace {

fido::Address Plain(fido::Address a) {
  a.domain.clear();
  return a;
}

// A point of one of the node's own addresses (which are no points).
bool IsOwnPoint(const fido::Address& a, const std::vector<fido::Address>& own) {
  if (a.point == 0) return false;
  for (const fido::Address& o : own) {
    // An own address that is itself a point has no points: with own 2:280/5555.1, mail to
    // 2:280/5555.2 takes the route.
    if (o.point == 0 && o.zone == a.zone && o.net == a.net && o.node == a.node) return true;
  }
  return false;
}

}  // namespace

std::optional<fido::Address> ChooseRoute(const config::OutboundSettings& settings,
                                         const config::AreaTable& areas,
                                         const std::vector<fido::Address>& own) {
  if (settings.route) return Plain(*settings.route);
  if (!own.empty() && own.front().point != 0) {
    fido::Address boss = Plain(own.front());
    boss.point = 0;
    return boss;
  }
  // Areas count from 1, and an uplink of 0:0/0 means the area has none.
  for (int i = 1; i <= areas.count(); ++i) {
    const fido::Address& uplink = areas.area(i).Uplink;
    if (uplink.zone != 0 || uplink.net != 0 || uplink.node != 0) return Plain(uplink);
  }
  return std::nullopt;
}

std::optional<NetmailTarget> TargetOf(const fido::Address& destination, uint16_t attribute,
                                      const std::optional<fido::Address>& route,
                                      const std::vector<fido::Address>& own) {
  // Tested before crash, so a message marked both ways is held.
  if (attribute & fido::kMsgHold) return NetmailTarget{Plain(destination), Flavour::kHold};
  if (attribute & fido::kMsgCrash) return NetmailTarget{Plain(destination), Flavour::kCrash};
  // Stands before the route check, so mail for an own point needs no route.
  if (IsOwnPoint(destination, own)) return NetmailTarget{Plain(destination), Flavour::kNormal};
  if (!route) return std::nullopt;
  return NetmailTarget{*route, Flavour::kNormal};
}

}  // namespace quasp::bso
