// Opening a file that outside input names (the BIOS, the cartridge, the
// configuration, the save file, a save state) for reading only when it is a
// regular file. A FIFO would block the open or the read until some other
// process writes to it, and a folder or a device reads as nonsense sizes, so
// both are refused before anything is read.
#pragma once

#include <cstdio>
#include <string>

namespace corvane::platform {

// The descriptor (blocking, close-on-exec), or -1. When the path opened but
// is no regular file, `what` says what it is instead ("a folder", "a FIFO",
// "a device", "a socket"); when it could not be opened at all, `what` is
// empty and errno tells why.
int open_regular_file(const std::string& path, std::string* what);

// The same as a stream for binary reading.
std::FILE* fopen_regular_file(const std::string& path, std::string* what);

}  // namespace corvane::platform
