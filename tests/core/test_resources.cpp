// Where the read-only files are found, run from the build tree and installed; and the
// product's identity.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app_info.hpp"
#include "resources.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

class Layout : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/tallyloom-layout-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = fs::canonical(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    static void touch(const fs::path& p) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
    }
};

TEST_F(Layout, BuildTreeUsesTheSourceResources) {
    const fs::path source = dir / "src" / "resources";
    fs::create_directories(source / "translations");
    touch(dir / "build" / "src" / "tallyloom");
    const ResourceLayout l = resolve_resource_layout(dir / "build" / "src" / "tallyloom", source);
    EXPECT_FALSE(l.installed);
    EXPECT_EQ(l.resource_root, source);
    EXPECT_EQ(l.examples, source / "Examples");

    // Without a known executable the build-tree form is the only choice.
    EXPECT_FALSE(resolve_resource_layout({}, source).installed);
    // A source path with dots and links is resolved.
    fs::create_directory_symlink(source, dir / "link");
    EXPECT_EQ(resolve_resource_layout({}, dir / "src" / ".." / "link").resource_root, source);
}

TEST_F(Layout, InstalledFormTakesEverythingFromTheDataFolder) {
    const fs::path prefix = dir / "prefix";
    const fs::path data = prefix / "share" / "tallyloom";
    fs::create_directories(data / "translations");
    touch(prefix / "bin" / "tallyloom");
    const fs::path source = dir / "src" / "resources";
    fs::create_directories(source / "translations");

    const ResourceLayout l = resolve_resource_layout(prefix / "bin" / "tallyloom", source);
    EXPECT_TRUE(l.installed);
    EXPECT_EQ(l.resource_root, data);
    // Examples are data: on Linux they sit with the other resources, never in bin/.
    EXPECT_EQ(l.examples, data / "Examples");

    // Reached through a link to its folder, the executable's real place still counts.
    fs::create_directory_symlink(prefix / "bin", dir / "shortcut");
    const ResourceLayout via_link = resolve_resource_layout(dir / "shortcut" / "tallyloom", source);
    EXPECT_TRUE(via_link.installed);
    EXPECT_EQ(via_link.examples, data / "Examples");

    // So does the real place of an executable that is itself a link, as in
    // /usr/local/bin/tallyloom -> /opt/tallyloom/bin/tallyloom.
    fs::create_directories(dir / "elsewhere");
    fs::create_symlink(prefix / "bin" / "tallyloom", dir / "elsewhere" / "tallyloom");
    EXPECT_EQ(resolve_resource_layout(dir / "elsewhere" / "tallyloom", source).resource_root, data);

    // A relative executable path is made absolute.
    const fs::path cwd = fs::current_path();
    fs::current_path(prefix);
    const ResourceLayout relative = resolve_resource_layout("bin/tallyloom", source);
    fs::current_path(cwd);
    EXPECT_TRUE(relative.installed);
    EXPECT_EQ(relative.examples, data / "Examples");

    // A prefix without the translations folder is not an installation.
    fs::remove_all(data / "translations");
    EXPECT_FALSE(resolve_resource_layout(prefix / "bin" / "tallyloom", source).installed);
}

TEST(Resources, RunningFromTheBuildTree) {
    const fs::path exe = executable_path();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_TRUE(fs::exists(exe));

    const fs::path root = resource_root();
    EXPECT_TRUE(root.is_absolute());
    EXPECT_TRUE(fs::is_directory(root / "translations")) << root;
    EXPECT_EQ(resource_path({"translations"}), root / "translations");
    EXPECT_EQ(resource_path({"assets", "tallyloom.png"}), root / "assets" / "tallyloom.png");
    EXPECT_EQ(resource_path({}), root);
    // Paths are built, not checked.
    EXPECT_EQ(resource_path({"no such folder", "x.png"}), root / "no such folder" / "x.png");
    EXPECT_EQ(examples_path(), root / "Examples");
}

TEST(AppInfo, FixedIdentity) {
    EXPECT_STREQ(APP_NAME, "Tallyloom");
    EXPECT_STREQ(APP_SLUG, "Tallyloom");
    EXPECT_STREQ(APP_VERSION, "1.0");
    EXPECT_GT(std::string(TAGLINE).size(), 0u);
    EXPECT_GT(std::string(COPYRIGHT).size(), 0u);
    EXPECT_EQ(std::string(APP_WEBSITE).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace tallyloom
