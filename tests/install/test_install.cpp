// Installs the built program into a temporary prefix and checks what a Linux desktop
// gets: the layout, the desktop entry and AppStream data (validated by Debian's own
// tools), the portfolio file type, Debian's copyright and changelog, and an installed
// program that answers --version without a display and reads its resources from the
// prefix rather than from this repository.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../core/file_test_support.hpp"
#include "resources.hpp"

namespace fs = std::filesystem;

namespace tallyloom {
namespace {

using testing::read_file;
using testing::write_file;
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
        "share/man/man1/tallyloom.1.gz",
        "share/doc/tallyloom/copyright",
        "share/doc/tallyloom/changelog.Debian.gz",
        "share/mime/packages/org.tallyloom.Tallyloom.xml",
        "share/lintian/overrides/tallyloom",
        "share/tallyloom/EULA.txt",
        "share/tallyloom/THIRD_PARTY_NOTICES.txt",
        "share/tallyloom/manual.html",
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
    // It claims the portfolio file type only, never every JSON file.
    EXPECT_NE(text.find("\nMimeType=application/x-tallyloom-portfolio;\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("application/json"), std::string::npos) << text;

    const fs::path metainfo = prefix / "share" / "metainfo" / "org.tallyloom.Tallyloom.metainfo.xml";
    const Result meta = run("appstreamcli validate --no-net " + quoted(metainfo.string()));
    EXPECT_EQ(meta.status, 0) << meta.output;
    const std::string xml = read_file(metainfo);
    EXPECT_NE(xml.find("<release version=\"1.0\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("<screenshot type=\"default\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">https://tallyloom.org/"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<mediatype>application/x-tallyloom-portfolio</mediatype>"), std::string::npos) << xml;
}

// Debian wants the man page and the changelog compressed, reproducibly, and the licences in
// a machine-readable copyright file.
TEST_F(Installed, DebianDocumentation) {
    const fs::path source(TALLYLOOM_SOURCE_RESOURCES);
    const fs::path packaging = source.parent_path() / "packaging" / "linux";
    const std::pair<fs::path, fs::path> compressed[] = {
        {prefix / "share" / "man" / "man1" / "tallyloom.1.gz", packaging / "tallyloom.1"},
        {prefix / "share" / "doc" / "tallyloom" / "changelog.Debian.gz", packaging / "changelog"},
    };
    for (const auto& [file, original] : compressed) {
        SCOPED_TRACE(file.string());
        const std::string bytes = read_file(file);
        ASSERT_GE(bytes.size(), 10u);
        EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3));  // gzip, deflate
        EXPECT_EQ(bytes[3] & 0x08, 0) << "the original file name is kept in the header";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << "the header has a time stamp";
        const Result unpacked = run("gzip -dc " + quoted(file.string()));
        EXPECT_EQ(unpacked.status, 0);
        EXPECT_EQ(unpacked.output, read_file(original));
    }
    const Result changelog = run("gzip -dc " + quoted(compressed[1].first.string()));
    EXPECT_EQ(changelog.output.rfind("tallyloom (1.0-1) unstable; urgency=medium\n", 0), 0u) << changelog.output;

    // The copyright file: paragraphs of fields, each continuation line indented, blank
    // lines inside a field written " .", every licence named in a Files paragraph given.
    const std::string copyright = read_file(prefix / "share" / "doc" / "tallyloom" / "copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    std::vector<std::vector<std::string>> paragraphs(1);
    std::istringstream lines(copyright);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) {
            paragraphs.emplace_back();
            continue;
        }
        EXPECT_EQ(line.find_last_not_of(" \t"), line.size() - 1) << "trailing space: " << line;
        if (line[0] == ' ') {
            ASSERT_FALSE(paragraphs.back().empty()) << "continuation without a field: " << line;
            EXPECT_NE(line.find_first_not_of(" "), std::string::npos) << "an empty continuation line";
        } else {
            EXPECT_NE(line.find(": "), std::string::npos) << "not a field: " << line;
            paragraphs.back().push_back(line.substr(0, line.find(':')));
        }
    }
    std::set<std::string> named, given;
    std::istringstream fields(copyright);
    for (std::string line; std::getline(fields, line);) {
        if (line.rfind("License: ", 0) == 0) {
            const std::string name = line.substr(9);
            std::string next;
            const auto at = fields.tellg();
            std::getline(fields, next);
            // A licence with its text below it is given; a bare name is a reference.
            (next.rfind(" ", 0) == 0 ? given : named).insert(name);
            fields.seekg(at);
        }
    }
    EXPECT_EQ(paragraphs.size(), 4u);
    EXPECT_EQ(named, (std::set<std::string>{"Tallyloom-EULA"}));
    EXPECT_EQ(given, (std::set<std::string>{"Tallyloom-EULA", "Expat"}));
    // The licence and the notices are there in full, line by line.
    for (const char* document : {"EULA.txt", "THIRD_PARTY_NOTICES.txt"}) {
        std::istringstream text(read_file(source / document));
        for (std::string line; std::getline(text, line);) {
            while (!line.empty() && line.back() == ' ') line.pop_back();
            const std::string expected = line.empty() ? " .\n" : " " + line + "\n";
            EXPECT_NE(copyright.find(expected), std::string::npos) << document << ": " << line;
        }
    }
}

// The names in a MIME database that Qt gives each file: looked up in a child process, as
// Qt reads the database folders of its environment once per process.
std::map<std::string, std::string> qt_types(const std::string& data_dirs, const std::string& data_home,
                                            const fs::path& folder, const std::vector<std::string>& names) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::setenv("XDG_DATA_DIRS", data_dirs.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        std::string lines;
        {
            const QMimeDatabase database;
            for (const std::string& name : names) {
                const QString file = QString::fromStdString((folder / name).string());
                lines += database.mimeTypeForFile(file).name().toStdString() + "\n";
            }
        }
        const ssize_t written = ::write(out[1], lines.data(), lines.size());
        ::_exit(written == static_cast<ssize_t>(lines.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;) text.append(buffer.data(), n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::map<std::string, std::string> types;
    std::istringstream lines(text);
    std::string type;
    for (const std::string& name : names) {
        if (std::getline(lines, type)) types[name] = type;
    }
    return types;
}

// The type GLib gives a file, from `gio info` in the given environment.
std::string glib_type(const std::string& environment, const fs::path& file) {
    const Result info = run(environment + "gio info -a standard::content-type " + quoted(file.string()));
    const std::string key = "standard::content-type: ";
    const auto at = info.output.find(key);
    if (at == std::string::npos) return info.output;
    const auto start = at + key.size();
    return info.output.substr(start, info.output.find('\n', start) - start);
}

// The portfolio file type: valid for the MIME database, and recognised by its content both
// by Qt (on KDE) and by GLib (on GNOME), while other JSON files stay JSON, in both kinds
// of install: the package's, whose type joins the system's own database, and one into a
// prefix of its own (~/.local), whose database is built beside the system's, as the
// README says, and looked up before it.
TEST_F(Installed, PortfolioFileTypeIsRecognisedByContent) {
    const fs::path system_types = "/usr/share/mime/packages/freedesktop.org.xml";
    if (!fs::is_regular_file(system_types) || std::system("command -v update-mime-database >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "shared-mime-info is not installed";
    }
    const bool have_gio = std::system("command -v gio >/dev/null 2>&1") == 0;
    // The package's files: installed under /usr into a staging folder, as the package is made.
    const fs::path stage = dir->path() / "package-stage";
    const Result staged = run("env DESTDIR=" + quoted(stage.string()) + " " + quoted(TALLYLOOM_CMAKE_COMMAND) +
                              " --install " + quoted(TALLYLOOM_BUILD_DIR) + " --prefix /usr");
    ASSERT_EQ(staged.status, 0) << staged.output;
    const fs::path package_xml = stage / "usr" / "share" / "mime" / "packages" / "org.tallyloom.Tallyloom.xml";
    const fs::path own_xml = prefix / "share" / "mime" / "packages" / "org.tallyloom.Tallyloom.xml";
    for (const fs::path& xml : {package_xml, own_xml}) {
        ASSERT_TRUE(fs::is_regular_file(xml)) << xml;
        if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
            const Result lint = run("xmllint --noout " + quoted(xml.string()));
            EXPECT_EQ(lint.status, 0) << lint.output;
            EXPECT_EQ(lint.output, "");
        }
    }
    // The name rule goes into the system's database only.
    EXPECT_NE(read_file(package_xml).find("<glob pattern=\"*.json\"/>"), std::string::npos);
    EXPECT_EQ(read_file(own_xml).find("<glob"), std::string::npos);

    auto build_database = [&](const fs::path& share, const std::vector<fs::path>& packages, const std::string& dirs) {
        fs::create_directories(share / "mime" / "packages");
        for (const fs::path& xml : packages) fs::copy_file(xml, share / "mime" / "packages" / xml.filename());
        const Result update =
            run("env XDG_DATA_DIRS=" + quoted(dirs) + " update-mime-database " + quoted((share / "mime").string()));
        EXPECT_EQ(update.status, 0) << update.output;
        return update.output;
    };
    // The package: one database of the standard types and ours, as /usr/share/mime is.
    const fs::path system_share = dir->path() / "mime-system";
    fs::create_directories(system_share / "mime" / "packages");
    fs::copy_file(package_xml, system_share / "mime" / "packages" / "org.tallyloom.Tallyloom.xml");
    EXPECT_EQ(build_database(system_share, {system_types}, system_share.string()), "");
    EXPECT_NE(read_file(system_share / "mime" / "application" / "x-tallyloom-portfolio.xml").find("Tallyloom"),
              std::string::npos);
    // A prefix of its own: the standard types alone in the system's database, ours in the
    // prefix's, built with the README's command (update-mime-database PREFIX/share/mime).
    const fs::path standard_share = dir->path() / "mime-standard";
    build_database(standard_share, {system_types}, standard_share.string());
    const Result update = run("env XDG_DATA_DIRS=" + quoted(standard_share.string()) + " update-mime-database " +
                              quoted((prefix / "share" / "mime").string()));
    ASSERT_EQ(update.status, 0) << update.output;

    const fs::path files = dir->path() / "mime-files";
    fs::create_directories(files);
    const std::string example = read_file(fs::path(TALLYLOOM_SOURCE_RESOURCES) / "Examples" / "Office Move.json");
    write_file(files / "Office Move.json", example);
    write_file(files / "plan", example);  // no name to go by
    write_file(files / "compact.json", R"({"format_version":1,"name":"P","projects":[]})");
    write_file(files / "package.json", "{\n  \"name\": \"web\",\n  \"version\": \"1.0.0\"\n}\n");
    write_file(files / "config.json", "{\"format_version\": 3}");  // a key alone is not enough
    write_file(files / "list.json", "[1, 2, 3]\n");
    const std::string portfolio = "application/x-tallyloom-portfolio";
    const std::string json = "application/json";
    const struct {
        const char* name;
        std::string package_type;  // Qt and GLib alike
        std::string own_qt;        // Qt goes by the name when one database matches it
        std::string own_glib;
    } expected[] = {
        {"Office Move.json", portfolio, json, portfolio},
        {"plan", portfolio, portfolio, portfolio},
        {"compact.json", portfolio, json, portfolio},
        {"package.json", json, json, json},
        {"config.json", json, json, json},
        {"list.json", json, json, json},
    };
    std::vector<std::string> names;
    for (const auto& e : expected) names.push_back(e.name);

    const std::string no_user_data = (dir->path() / "no-user-data").string();
    const auto package_qt = qt_types(system_share.string(), no_user_data, files, names);
    const auto own_qt = qt_types(standard_share.string(), (prefix / "share").string(), files, names);
    const std::string package_env = "env XDG_DATA_DIRS=" + quoted(system_share.string()) +
                                    " XDG_DATA_HOME=" + quoted(no_user_data) + " ";
    const std::string own_env = "env XDG_DATA_DIRS=" + quoted(standard_share.string()) +
                                " XDG_DATA_HOME=" + quoted((prefix / "share").string()) + " ";
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(package_qt.count(e.name) ? package_qt.at(e.name) : "", e.package_type) << "Qt, package";
        EXPECT_EQ(own_qt.count(e.name) ? own_qt.at(e.name) : "", e.own_qt) << "Qt, own prefix";
        if (have_gio) {
            EXPECT_EQ(glib_type(package_env, files / e.name), e.package_type) << "GLib, package";
            EXPECT_EQ(glib_type(own_env, files / e.name), e.own_glib) << "GLib, own prefix";
        }
    }
}

// Built with Debian's hardening: position-independent, relocations read-only and bound at
// start, a stack protector and the checked variants of the C library's functions.
TEST_F(Installed, ProgramIsHardened) {
    if (!TALLYLOOM_HARDENED) GTEST_SKIP() << "configured without TALLYLOOM_HARDENING";
    const std::string program = quoted((prefix / "bin" / "tallyloom").string());
    const Result header = run("readelf -W --file-header --program-headers --dynamic " + program);
    ASSERT_EQ(header.status, 0) << header.output;
    EXPECT_NE(header.output.find("DYN (Position-Independent Executable file)"), std::string::npos);
    EXPECT_NE(header.output.find("GNU_RELRO"), std::string::npos);
    EXPECT_NE(header.output.find("BIND_NOW"), std::string::npos);
    const Result symbols = run("readelf -W --dyn-syms " + program);
    EXPECT_NE(symbols.output.find("__stack_chk_fail"), std::string::npos);
    // Fortified only where it works: optimised builds without a sanitizer.
    if (TALLYLOOM_FORTIFIED) {
        EXPECT_NE(symbols.output.find("_chk@"), std::string::npos) << "no fortified function";
    }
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
