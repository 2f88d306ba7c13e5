/*
 * Finds, loads and replaces the JSON profile as a whole; changing one entry means reading
 * everything, editing it in memory and writing everything back. Nothing here locks, so callers
 * must keep other threads out for that whole sequence.
 */
#include "profile_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "doscalls/paths.h"

namespace pmwp {

namespace {

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A write may take fewer bytes than asked: if 60 of 100 go out, the next round asks for the
    // remaining 40.
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string ProfilePath() {
  if (const char* own = getenv("PICMOOR_PROFILE"); own && *own) return own;
  return dos::UserConfigFolder() + "/profile.json";
}

nlohmann::json ReadProfile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return nlohmann::json::object();
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text gives a discarded value, which fails is_object below.
  auto profile = nlohmann::json::parse(text.str(), nullptr, false);
  return profile.is_object() ? profile : nlohmann::json::object();
}

bool WriteProfile(const std::string& path, const nlohmann::json& profile) {
  namespace fs = std::filesystem;
  fs::path target(path);
  fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);

  std::string temp = (folder / (target.filename().string() + ".XXXXXX")).string();
  // Fills in the X's within temp, so later steps use the real name.
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, profile.dump(2) + "\n") && fsync(fd) == 0;
  // close comes first in the expression so that the descriptor is released even after a failed
  // write.
  ok = close(fd) == 0 && ok;
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the folder.
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

}  // namespace pmwp
