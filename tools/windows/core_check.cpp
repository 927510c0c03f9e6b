// A console program over the core library's platform code: the per-user folders, the
// system locale, the executable's place and the resource layout, and one write and
// read of each file the program keeps. Built by `make check-windows`, where linking it
// proves that every Windows call of the core resolves; copied to a Windows machine (or
// run under Wine) it prints what the program would use and exits 0 when each step works.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "app_info.hpp"
#include "command_line.hpp"
#include "models.hpp"
#include "recovery.hpp"
#include "resources.hpp"
#include "settings.hpp"
#include "translations.hpp"

namespace fs = std::filesystem;
using namespace tallyloom;

namespace {

void show(const char* what, const fs::path& value) {
    std::printf("%-22s %s\n", what, reinterpret_cast<const char*>(value.u8string().c_str()));
}

}  // namespace

int main() {
    std::printf("%s", version_text().c_str());
    show("executable", executable_path());
    show("resource root", resource_root());
    show("examples", examples_path());
    show("configuration folder", user_config_directory(APP_SLUG));
    show("documents folder", user_documents_directory());
    const auto locale = detected_system_locale();
    std::printf("%-22s %s\n", "system locale", locale ? locale->c_str() : "(none)");

    try {
        const fs::path dir = fs::temp_directory_path() / "tallyloom-core-check";
        fs::create_directories(dir);
        Portfolio portfolio("Check");
        portfolio.save_to_json((dir / "check.json").string());
        const auto loaded = Portfolio::load_from_json((dir / "check.json").string());
        SettingsStore settings(APP_SLUG, dir / "settings.json");
        settings.save({"en", 12});
        RecoveryStore(dir).save(*loaded, false);
        const bool ok = loaded->name == "Check" && settings.load("en", 10, {"en"}).font_size == 12 &&
                        RecoveryStore(dir).load().has_value();
        fs::remove_all(dir);
        std::printf("%-22s %s\n", "files", ok ? "written and read back" : "read back differently");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::printf("%-22s failed: %s\n", "files", e.what());
        return 1;
    }
}
