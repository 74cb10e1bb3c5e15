#include "posters/browser_page.h"

#include "support/temp_dir.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace ostrelle::testing {
namespace {

constexpr auto SERVER_START = std::chrono::seconds(30);
constexpr auto BROWSER_END = std::chrono::seconds(20);

std::string program_of(Browser browser) {
    return browser == Browser::chromium ? "chromium" : "firefox-esr";
}

// A first start that asks nothing, opens nothing besides the page and reaches for no network.
constexpr const char* FIREFOX_PREFERENCES = R"(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("browser.startup.firstrunSkipsHomepage", true);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("datareporting.healthreport.uploadEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.auto", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.translations.automaticallyPopup", false);
user_pref("extensions.autoDisableScopes", 15);
user_pref("network.captive-portal-service.enabled", false);
user_pref("network.connectivity-service.enabled", false);
user_pref("browser.safebrowsing.update.enabled", false);
)";

} // namespace

std::string browser_name(Browser browser) {
    constexpr std::array names{"Chromium", "Firefox"};
    return names[static_cast<std::size_t>(browser)];
}

std::optional<std::string> browser_missing(Browser browser) {
    const std::string program = program_of(browser);
    if (!on_path(program))
        return program + " is not installed (package " + (browser == Browser::chromium ? "chromium" : program) + ")";
    return std::nullopt;
}

BrowserPage::BrowserPage(Browser browser, Platform platform, const std::string& title,
                         const std::filesystem::path& profile, const std::map<std::string, std::string>& environment)
    : browser_kind_(browser) {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/python3", OSTRELLE_TEXT_PAGE, title});
    const auto address = server_->read_line(SERVER_START);
    if (!address || !address->starts_with("http://"))
        throw std::runtime_error("the page server did not start: " + server_->standard_error());
    std::filesystem::create_directories(profile);
    std::map<std::string, std::string> browser_environment = environment;
    std::vector<std::string> arguments;
    if (browser == Browser::chromium) {
        // As root Chromium runs only without its sandbox; the rest keeps it from the network and from first-run pages.
        arguments = {"chromium",
                     "--no-sandbox",
                     "--disable-gpu",
                     "--disable-background-networking",
                     "--disable-component-update",
                     "--disable-sync",
                     "--no-first-run",
                     "--no-default-browser-check",
                     "--password-store=basic",
                     "--user-data-dir=" + profile.string(),
                     platform == Platform::x11 ? "--ozone-platform=x11" : "--ozone-platform=wayland",
                     "--app=" + *address};
    } else {
        write_file(profile / "user.js", FIREFOX_PREFERENCES);
        arguments = {"firefox-esr", "--no-remote", "--new-instance", "--profile", profile.string(), *address};
        browser_environment["MOZ_ENABLE_WAYLAND"] = platform == Platform::wayland ? "1" : "0";
        browser_environment["GDK_BACKEND"] = platform == Platform::wayland ? "wayland" : "x11";
    }
    browser_ = std::make_unique<ChildProcess>(arguments, browser_environment);
}

BrowserPage::~BrowserPage() {
    // Asked to end, a browser ends the processes it started too.
    browser_->send(ChildSignal::terminate);
    if (!browser_->wait(BROWSER_END))
        browser_->send(ChildSignal::kill);
}

void BrowserPage::wait_until_loaded(std::chrono::milliseconds timeout) {
    const auto line = server_->read_line(timeout);
    if (line != "ready")
        throw std::runtime_error(browser_name(browser_kind_) + " did not show the page: " + browser_->standard_error());
}

std::string BrowserPage::reports(std::size_t size, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string result;
    while (result.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const auto line = server_->read_line(std::max(left, std::chrono::milliseconds(0)));
        if (!line)
            break;
        result += *line + "\n";
    }
    return result;
}

} // namespace ostrelle::testing
