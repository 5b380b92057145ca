// Appending a message to a base: the one way the tosser, the netmail import
// and the maintenance commands add mail, so the order of its writes (text
// before the header that points at it) is decided in one place.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quasp::msgbase {

// Whether the stored TextLength counts the closing NUL. Imported netmail
// counts it, tossed echomail does not.
enum class NulCounted { kNo, kYes };

// Makes base `n` current and appends a message to it: the pieces of `text`
// one after another, a NUL, then the current header, with TextStart and
// TextLength set, as the base's new last record. The text is handed to the
// system before the header, so a run stopped in between never leaves a
// header without its text. Returns the new record's number.
int32_t AppendMessage(int n, std::initializer_list<std::string_view> text, NulCounted nul);

// Makes the current base's text and header files durable.
void SyncCurrentBase();

}  // namespace quasp::msgbase
