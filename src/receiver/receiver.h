#pragma once

#include "posters/injector.h"
#include "posters/suffix.h"
#include "protocol/ledger.h"
#include "protocol/wire.h"
#include "receiver/fair_mutex.h"
#include "receiver/identity.h"
#include "receiver/socket.h"
#include "receiver/tls.h"
#include "receiver/ui_events.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

namespace ostrelle {

inline constexpr int SESSION_SLOTS = 4;

// Ties the receiver together: identity, ledger, poster, arming, the status queue and the TLS listener.
// Always held by shared_ptr: the accept thread and every session thread keep it alive while they run, so a
// background thread never touches a destroyed receiver.
class Receiver : public std::enable_shared_from_this<Receiver> {
    struct Private {};

public:
    // Makes or loads the identity, then opens the ledger. The poster is chosen by whoever assembles the program.
    static std::shared_ptr<Receiver> create(const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector,
                                            int port = PORT);
    Receiver(Private, Identity identity, const std::filesystem::path& state_dir, std::unique_ptr<Injector> injector,
             int port);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Arming asks the poster first (with `prompt`); a refusal returns false and changes nothing.
    bool set_armed(bool enabled, bool prompt = false);
    // Builds the TLS context, listens, and starts the accept thread. Called once.
    void start();
    // Stops listening, waits briefly for the accept thread, closes the ledger. Safe to call more than once.
    void close();

    const std::filesystem::path certificate;
    const std::filesystem::path key;
    const std::string token;
    const std::string fingerprint;
    Ledger ledger;
    const std::unique_ptr<Injector> injector;
    std::atomic<int> port;
    std::atomic<bool> armed{false};
    std::atomic<Suffix> suffix{Suffix::none};
    UiEvents ui_events;
    std::atomic<bool> stop_event{false};
    FairMutex input_lock;
    std::counting_semaphore<SESSION_SLOTS> clients{SESSION_SLOTS};
    std::atomic<bool> closed{false};

private:
    void accept_loop();
    void serve(Socket connection);

    TlsContext context_;
    Socket listener_;
    std::thread thread_;
    std::future<void> accept_done_;
    std::mutex close_lock_;
};

} // namespace ostrelle
