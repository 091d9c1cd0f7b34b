// The converter of a build for another processor, started under its
// emulator: a program of the build machine that tests run in its place.
// It execs the emulator at once and changes nothing on the way: the
// environment (names that no shell would keep included), the descriptors,
// closed ones too, and the signal dispositions stay as the test set them.
#include <unistd.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "emulated_words.h"

int main(int argc, char** argv) {
  std::vector<const char*> words(std::begin(kEmulatedConverter), std::end(kEmulatedConverter));
  for (int i = 1; i < argc; ++i) words.push_back(argv[i]);
  words.push_back(nullptr);
  ::execvp(words[0], const_cast<char* const*>(words.data()));
  std::perror(words[0]);
  return 127;
}
