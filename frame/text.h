// Texts in memory: case, trimming and the bytes other programs must not
// see. Texts are raw CP437 bytes.
#pragma once

#include <string>
#include <string_view>

namespace quasp::frame {

std::string UpperCase(std::string_view text);
void MakeUpperCase(std::string& text);  // the same, in place
// Control characters (below 0x20, and 0x7F) replaced by "?": for texts from
// outside that go into a line of a text file other programs read.
std::string WithoutControls(std::string_view text);
std::string RightTrim(std::string_view text);  // trailing blanks removed
std::string Trim(std::string_view text);       // blanks at both ends
std::string StripSoftReturns(std::string_view text);
std::string StripLineFeeds(std::string_view text);

}  // namespace quasp::frame
