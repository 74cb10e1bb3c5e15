#pragma once

#include <stdexcept>
#include <string>

namespace ostrelle {

// The few kinds of failure the program distinguishes. Each carries the text the user or the peer will see. The names
// (ValueError, OSError, EOFError, ...) are those the system's description gives the failures, and kind() is what the
// program prints before a failure's text, so they stay as they are rather than read as C++ would name them.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* kind() const noexcept = 0;
};

// Bad input: protocol, validation, ledger misuse, pairing address.
class ValueError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "ValueError"; }
};

// A lookup by name or key that found nothing (a catalog placeholder, a desktop-copy key).
class KeyError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "KeyError"; }
};

// A broken identity, a poster that is not ready.
class RuntimeError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "RuntimeError"; }
};

// The system denied input (macOS Accessibility).
class PermissionError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "PermissionError"; }
};

// Sockets, TLS, files, a refused key event.
class OsError : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "OSError"; }
};

// A receive or send that made no progress within its time-out.
class TimeoutError : public OsError {
public:
    using OsError::OsError;
    const char* kind() const noexcept override { return "TimeoutError"; }
};

// The peer closed the connection.
class EndOfStream : public Error {
public:
    using Error::Error;
    const char* kind() const noexcept override { return "EOFError"; }
};

// An OsError whose text names the failing operation and the system's reason for errno.
OsError os_error(const std::string& what, int error_number);

} // namespace ostrelle
