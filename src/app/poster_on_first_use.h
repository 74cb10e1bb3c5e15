#pragma once

#include "posters/injector.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrelle {

// A poster made when it is first asked to do anything, so that a receiver that never arms input never makes one (nor
// loads what making one loads). When it cannot be made, `trusted` answers false with the reason as the refusal, and
// `ready` and `post` fail with it; a later call tries again.
class PosterOnFirstUse : public Injector {
public:
    explicit PosterOnFirstUse(std::function<std::unique_ptr<Injector>()> make);

    bool trusted(bool prompt) override;
    void ready() override;
    void post(std::u32string_view text, Suffix suffix) override;
    void give_back() override;
    std::string refusal() const override;

private:
    Injector& poster();
    Injector* made() const;

    std::function<std::unique_ptr<Injector>()> make_;
    mutable std::mutex lock_; // guards the two members below; the poster, once made, is never replaced
    std::unique_ptr<Injector> poster_;
    std::string failure_;
};

} // namespace ostrelle
