#include "posters/injector.h"

#include "errors.h"
#include "localization/messages.h"

namespace ostrelle {
namespace {

// Where no poster can type, arming is refused: nothing may pretend to type.
class UnavailablePoster : public Injector {
public:
    bool trusted(bool) override { return false; }
    void ready() override { throw RuntimeError(t("T1041")); }
    void post(const std::string&, std::string_view) override { throw RuntimeError(t("T1041")); }
};

} // namespace

std::unique_ptr<Injector> platform_injector() { return std::make_unique<UnavailablePoster>(); }

} // namespace ostrelle
