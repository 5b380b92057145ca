// Flow files (nnnnffff.flo): one file to send a line, "#" before a path
// that the mailer truncates once sent, "^" for one it deletes, "~" in front
// of a line the mailer has sent already. The mailer rewrites the file while
// it sends, so lines are only ever appended whole, never rewritten.
#pragma once

#include <string>
#include <string_view>

namespace quasp::bso {

// Appends `line` and a line end to the flow file `path` (created when
// missing) in one write, after a line end when the file's last line has
// none, and makes it durable.
void AppendFlowLine(const std::string& path, std::string_view line);

// Whether the flow file `path` holds `line` still to be sent (a line marked
// "~" does not count); false when there is no such file.
bool FlowHoldsLine(const std::string& path, std::string_view line);

// AppendFlowLine unless FlowHoldsLine: a step that a killed run may have
// done already adds its line once. True when it added the line.
bool AppendFlowLineOnce(const std::string& path, std::string_view line);

}  // namespace quasp::bso
