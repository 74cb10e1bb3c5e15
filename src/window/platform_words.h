#pragma once

namespace ostrelle {

// The computer's name in the introduction and beside the host field; never translated. Linux is named as
// itself: telling a Linux user about "this Mac" would only confuse.
#if defined(_WIN32)
inline constexpr const char* COMPUTER = "Windows";
#elif defined(__linux__)
inline constexpr const char* COMPUTER = "Linux";
#else
inline constexpr const char* COMPUTER = "Mac";
#endif

} // namespace ostrelle
