#pragma once

namespace ostrelle {

// The computer's name in the introduction and beside the host field; never translated.
#if defined(_WIN32)
inline constexpr const char* COMPUTER = "Windows";
#else
inline constexpr const char* COMPUTER = "Mac";
#endif

// On macOS a refused arming means a missing Accessibility permission, told by the desktop text "access".
#if defined(__APPLE__)
inline constexpr bool REFUSAL_NEEDS_ACCESS_TEXT = true;
#else
inline constexpr bool REFUSAL_NEEDS_ACCESS_TEXT = false;
#endif

} // namespace ostrelle
