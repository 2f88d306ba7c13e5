// Opening desktop objects with the desktop's own services.
#pragma once

#include <string>
#include <vector>

#include "os2types.h"

namespace display::native {

// The file manager method that shows a view, or empty for the default view.
std::string FileManagerMethod(ULONG view);

// The argument vector of the gdbus child that calls the file manager.
std::vector<std::string> FileManagerCall(const std::string& method, const std::string& path);

// Opens path in view; a view the file manager cannot show, or a session
// without a file manager, gets the default application. False when path
// does not exist.
bool OpenDesktopObject(const std::string& path, ULONG view);

}  // namespace display::native
