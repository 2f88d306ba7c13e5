// The user profile file: a JSON object of applications, each an object of
// keys (private).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace pmwp {

// $PICMOOR_PROFILE, else $XDG_CONFIG_HOME/picmoor/profile.json, else
// ~/.config/picmoor/profile.json.
std::string ProfilePath();

// The profile's content; an empty object when the file is missing, empty,
// unreadable or not a JSON object.
nlohmann::json ReadProfile(const std::string& path);

// Replaces the file atomically (a temporary file in the same folder,
// fsync, rename), making its folder if needed. False when it cannot.
bool WriteProfile(const std::string& path, const nlohmann::json& profile);

}  // namespace pmwp
