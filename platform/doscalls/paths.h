// Platform paths (C:\home\ann\Pictures) and the Linux paths behind them,
// for the services that hand files to Linux (image I/O, sessions, drag).
#pragma once

#include <string>

#include "os2types.h"

namespace dos {

// Resolves a platform path, absolute or relative to the current drive and
// its folder, to a Linux path. Returns NO_ERROR or the platform's code
// (ERROR_INVALID_DRIVE, ERROR_FILENAME_EXCED_RANGE, ...). The path need
// not exist.
APIRET ToLinuxPath(const std::string& platformPath, std::string& linuxPath);

// The full platform path of an absolute Linux path: the drive with the
// longest matching root holds it. False when no drive holds it or a name
// on the way cannot be spelled on the platform.
bool ToPlatformPath(const std::string& linuxPath, std::string& platformPath);

// Reads the drive map (PICMOOR_DRIVES or the mounted file systems) and the
// current folders again, as at process start.
void ReloadDriveMap();

}  // namespace dos

namespace dos {

// The Linux file that a program name denotes: a name without a separator is
// looked up through PATH; one with a drive or "\" is a platform path; one
// beginning with "/" is a Linux path. It must be an executable regular
// file. NO_ERROR or ERROR_FILE_NOT_FOUND.
APIRET ResolveProgram(const std::string& name, std::string& linuxPath);

}  // namespace dos

namespace dos {

// The executable's Linux path (symbolic links resolved); empty when Linux
// does not tell it.
std::string ExecutablePath();

// $XDG_CONFIG_HOME/picmoor, or ~/.config/picmoor when XDG_CONFIG_HOME is
// unset or not absolute: where the user's own files of Picmoor lie.
std::string UserConfigFolder();

}  // namespace dos
