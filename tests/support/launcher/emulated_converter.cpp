// The converter of a build for another processor, started under its
// emulator: a program of the build machine that tests run in its place.
// It execs the emulator at once and changes nothing on the way: the
// environment (names that no shell would keep included), the descriptors,
// closed ones too, and the signal dispositions stay as the test set them.
//
// The converter it starts lies beside it, named as it is with "-target"
// added (in the build tree a link to the converter), so that a copy of the
// two in a directory anyone may enter runs for an unprivileged user too.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "emulated_words.h"

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) {
    std::perror("/proc/self/exe");
    return 127;
  }
  const std::string converter = std::string(self, static_cast<std::size_t>(length)) + "-target";
  std::vector<const char*> words(std::begin(kEmulatorWords), std::end(kEmulatorWords));
  words.push_back(converter.c_str());
  for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
  words.push_back(nullptr);
  ::execvp(words[0], const_cast<char* const*>(words.data()));
  std::perror(words[0]);
  return 127;
}
