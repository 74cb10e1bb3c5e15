#pragma once

#include "localization/messages.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ostrelle::testing {

// Loads the English catalogs for the whole test program: status texts are then real catalog texts, so that a wrong
// message or a missing parameter shows.
class EnglishCatalogs : public ::testing::Environment {
public:
    void SetUp() override { load_catalogs(std::filesystem::path(OSTRELLE_BUILD_DIR) / "locales", "en"); }
};

// Once per test program, however many of its files include this header.
inline const ::testing::Environment* const english_catalogs = ::testing::AddGlobalTestEnvironment(new EnglishCatalogs);

} // namespace ostrelle::testing
