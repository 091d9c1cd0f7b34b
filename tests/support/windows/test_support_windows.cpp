// The file helpers of test_support.h for the Windows build, on the
// standard library. The child-process helpers have no counterpart there:
// the tests that need them are left out of that build.
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "test_support.h"

namespace f05test {
namespace {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return {text.begin(), text.end()};
}

fs::path native(const std::string& path) {
  return fs::path(std::u8string(path.begin(), path.end()));
}

}  // namespace

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = fs::temp_directory_path() / ("f05test." + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      path_ = utf8(candidate);
      return;
    }
  }
  throw std::runtime_error("no temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // Read-only files would stop the removal.
  for (const auto& entry : fs::recursive_directory_iterator(native(path_), error)) {
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, error);
  }
  fs::remove_all(native(path_), error);
}

std::string read_file(const std::string& path) {
  std::ifstream in(native(path), std::ios::binary);
  std::string bytes;
  char chunk[65536];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
  }
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(native(path), error));
}

// Windows knows only the read-only attribute: no write bit for the owner
// sets it.
void set_mode(const std::string& path, unsigned mode) {
  std::error_code error;
  const fs::perms write = fs::perms::owner_write;
  fs::permissions(native(path), write,
                  (mode & 0200) != 0 ? fs::perm_options::add : fs::perm_options::remove, error);
  if (error) throw std::runtime_error("cannot set the mode of " + path);
}

}  // namespace f05test
