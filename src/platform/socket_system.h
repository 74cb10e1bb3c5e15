#pragma once

// The system's socket interface, for the sources of this folder that use it the same way on every system.
#include "platform/socket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace ostrelle {

// A UDP socket; an empty one when the system gives none.
Socket datagram_socket();

} // namespace ostrelle
