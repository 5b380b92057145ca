// DOS paths as the program forms them ("C:\FIDO\IN\X.PKT", "AREA1\MSGH001.BBS",
// "/HOME/FIDO/TEMP\") resolved to host paths. "\" and "/" both separate; a
// drive X: maps to $QUASP_DRIVE_X; each component matches the existing entry
// case-insensitively (an exact-case match wins), and a component that does not
// exist keeps the case it was given.
#pragma once

#include <string>
#include <string_view>

namespace quasp::platform {

// The host path for `dos_path`. Throws RuntimeError 76 for an unmapped drive.
// An empty path resolves to "." (the working directory).
std::string HostPath(std::string_view dos_path);

// The host path of the directory `dos_dir` with "/" separators and a trailing
// "/", for files read by Linux programs (GoldED+, a Linux mailer).
std::string HostDirectoryForOthers(std::string_view dos_dir);

// True when a configured path is in Linux form (begins with "/").
bool IsHostForm(std::string_view setting);

// The directory holding a host path ("." when it names none, "/" for the root).
std::string HostParentDirectory(const std::string& host_path);

// Quotes `text` for /bin/sh ('...' with embedded quotes escaped).
std::string ShellQuote(std::string_view text);

}  // namespace quasp::platform
