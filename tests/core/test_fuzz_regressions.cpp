// The fuzz targets' property checks, run on their seeds and on every input that ever
// broke one of them (fuzz/regressions), so that a fault once found stays mended.
#include <gtest/gtest.h>

#include <filesystem>

#include "file_test_support.hpp"
#include "fuzz_checks.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::read_file;
using testing::TempDir;

// Every file of fuzz/seeds/TARGET and fuzz/regressions/TARGET.
std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* kind : {"seeds", "regressions"}) {
        const fs::path folder = fs::path(TALLYLOOM_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
}

TEST(FuzzRegressions, EveryTargetHasRegressionInputs) {
    for (const char* target : {"portfolio", "recovery", "settings", "translations"}) {
        EXPECT_TRUE(fs::is_directory(fs::path(TALLYLOOM_FUZZ_DIR) / "regressions" / target)) << target;
        EXPECT_FALSE(inputs_of(target).empty()) << target;
    }
}

TEST(FuzzRegressions, PortfolioReader) {
    for (const fs::path& file : inputs_of("portfolio")) {
        EXPECT_EQ(fuzz::check_portfolio_text(read_file(file)), "") << file;
    }
}

TEST(FuzzRegressions, RecoveryStore) {
    for (const fs::path& file : inputs_of("recovery")) {
        TempDir scratch;
        EXPECT_EQ(fuzz::check_recovery_file(read_file(file), scratch.path()), "") << file;
    }
}

TEST(FuzzRegressions, SettingsStore) {
    for (const fs::path& file : inputs_of("settings")) {
        TempDir scratch;
        EXPECT_EQ(fuzz::check_settings_file(read_file(file), scratch.path()), "") << file;
    }
}

TEST(FuzzRegressions, TranslationLoader) {
    ::testing::internal::CaptureStdout();  // the loader's diagnostic lines
    for (const fs::path& file : inputs_of("translations")) {
        TempDir scratch;
        EXPECT_EQ(fuzz::check_translation_file(read_file(file), scratch.path()), "") << file;
    }
    ::testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace tallyloom
