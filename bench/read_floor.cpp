// The floor for reading a file: read() it once from start to end in
// 64 KiB blocks and do nothing with the bytes. The converter reads the
// same file as a whole process; its time beside this one says how far it
// is from what reading alone costs. Usage: read_floor FILE
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: read_floor FILE\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  static char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got > 0) continue;
    if (got == 0) break;
    if (errno == EINTR) continue;
    std::perror(argv[1]);
    return 2;
  }
  ::close(fd);
  return 0;
}
