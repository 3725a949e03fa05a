// Small pieces shared by the program's local stream sockets.
#pragma once

#include <sys/un.h>

#include <string>

namespace m640::platform {

// The address of the socket at `path`; false when the path does not fit.
bool FillLocalAddress(const std::string& path, sockaddr_un& addr);

// Sends every byte (no SIGPIPE when the peer went); false when the peer
// went or the socket failed.
bool SendAll(int fd, const std::string& bytes);

}  // namespace m640::platform
