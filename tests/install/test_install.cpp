// Installs the built program into a temporary prefix and checks what a Linux desktop
// gets: the layout, the desktop entry and AppStream data (validated by Debian's own
// tools), and an installed program that answers --version without a display and reads
// its resources from the prefix rather than from this repository.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "../core/file_test_support.hpp"
#include "resources.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::read_file;
using testing::TempDir;

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Result {
    int status = -1;
    std::string output;  // standard output and error together
};

Result run(const std::string& command) {
    Result result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// The installed program runs without a display and without the user's own folders.
std::string bare_environment(const fs::path& home) {
    return "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME=" + quoted(home.string()) +
           " XDG_CONFIG_HOME=" + quoted((home / ".config").string()) + " ";
}

Result install_into(const fs::path& prefix) {
    return run(quoted(TALLYLOOM_CMAKE_COMMAND) + " --install " + quoted(TALLYLOOM_BUILD_DIR) + " --prefix " +
               quoted(prefix.string()));
}

std::set<std::string> relative_files(const fs::path& root) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).generic_string());
    return files;
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> png_size(const fs::path& file) {
    const std::string bytes = read_file(file);
    if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
    auto word = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {word(16), word(20)};
}

class Installed : public ::testing::Test {
protected:
    static inline TempDir* dir = nullptr;
    static inline fs::path prefix;
    static inline Result install;

    static void SetUpTestSuite() {
        dir = new TempDir("tallyloom-install");
        prefix = dir->path() / "prefix";
        install = install_into(prefix);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override { ASSERT_EQ(install.status, 0) << install.output; }
};

TEST_F(Installed, StandardLayout) {
    const fs::path source(TALLYLOOM_SOURCE_RESOURCES);
    const fs::path data = prefix / "share" / "tallyloom";

    std::set<std::string> expected = {
        "bin/tallyloom",
        "share/applications/org.tallyloom.Tallyloom.desktop",
        "share/metainfo/org.tallyloom.Tallyloom.metainfo.xml",
        "share/man/man1/tallyloom.1",
        "share/tallyloom/EULA.txt",
        "share/tallyloom/THIRD_PARTY_NOTICES.txt",
    };
    // Every resource of the repository, byte for byte, under share/tallyloom.
    for (const char* folder : {"translations", "icons", "assets", "Examples"}) {
        const std::set<std::string> files = relative_files(source / folder);
        EXPECT_FALSE(files.empty()) << folder;
        for (const std::string& f : files) {
            expected.insert("share/tallyloom/" + std::string(folder) + "/" + f);
            EXPECT_EQ(read_file(data / folder / f), read_file(source / folder / f)) << folder << "/" << f;
        }
    }
    for (const int edge : {16, 32, 48, 64, 128, 256}) {
        const std::string icon = "share/icons/hicolor/" + std::to_string(edge) + "x" + std::to_string(edge) +
                                 "/apps/org.tallyloom.Tallyloom.png";
        expected.insert(icon);
        EXPECT_EQ(png_size(prefix / icon), std::make_pair(uint32_t(edge), uint32_t(edge))) << icon;
    }
    // Nothing more: no data in bin/, no examples beside the program, no build leftovers.
    EXPECT_EQ(relative_files(prefix), expected);

    const auto perms = fs::status(prefix / "bin" / "tallyloom").permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
}

TEST_F(Installed, DesktopEntryAndMetadataPassTheValidators) {
    const fs::path desktop = prefix / "share" / "applications" / "org.tallyloom.Tallyloom.desktop";
    const Result entry = run("desktop-file-validate " + quoted(desktop.string()));
    EXPECT_EQ(entry.status, 0) << entry.output;
    EXPECT_EQ(entry.output, "");
    // The file manager hands over the file that was opened with the program.
    const std::string text = read_file(desktop);
    EXPECT_NE(text.find("\nExec=tallyloom %f\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=org.tallyloom.Tallyloom\n"), std::string::npos) << text;

    const fs::path metainfo = prefix / "share" / "metainfo" / "org.tallyloom.Tallyloom.metainfo.xml";
    const Result meta = run("appstreamcli validate --no-net " + quoted(metainfo.string()));
    EXPECT_EQ(meta.status, 0) << meta.output;
    const std::string xml = read_file(metainfo);
    EXPECT_NE(xml.find("<release version=\"1.0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<screenshot type=\"default\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">https://tallyloom.org/"), std::string::npos) << xml;
}

TEST_F(Installed, ProgramAnswersWithoutADisplay) {
    const std::string program = quoted((prefix / "bin" / "tallyloom").string());
    const Result version = run(bare_environment(dir->path()) + program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, "Tallyloom 1.0\n");

    const Result help = run(bare_environment(dir->path()) + program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: tallyloom [FILE]\n", 0), 0u) << help.output;

    const Result wrong = run(bare_environment(dir->path()) + program + " --frobnicate");
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.output.find("unrecognised option '--frobnicate'"), std::string::npos) << wrong.output;
}

TEST_F(Installed, ProgramFindsItsResourcesInThePrefix) {
    const fs::path data = prefix / "share" / "tallyloom";
    const ResourceLayout layout = resolve_resource_layout(prefix / "bin" / "tallyloom", TALLYLOOM_SOURCE_RESOURCES);
    EXPECT_TRUE(layout.installed);
    EXPECT_EQ(layout.resource_root, data);
    EXPECT_EQ(layout.examples, data / "Examples");
    EXPECT_TRUE(fs::is_regular_file(layout.resource_root / "translations" / "en.json"));
    EXPECT_TRUE(fs::is_regular_file(layout.examples / "Office Move.json"));

    // The program itself takes its translations from the prefix, not from this repository:
    // without the installed English file it refuses to start, although the repository
    // has one.
    TempDir broken_dir("tallyloom-install");
    const fs::path broken = broken_dir.path() / "prefix";
    const Result again = install_into(broken);
    ASSERT_EQ(again.status, 0) << again.output;
    fs::remove(broken / "share" / "tallyloom" / "translations" / "en.json");
    const Result start = run(bare_environment(broken_dir.path()) + "QT_QPA_PLATFORM=offscreen " +
                             quoted((broken / "bin" / "tallyloom").string()));
    EXPECT_EQ(start.status, 1);
    EXPECT_NE(start.output.find("The required English translation file (en.json) is missing."), std::string::npos)
        << start.output;
}

}  // namespace
}  // namespace tallyloom
