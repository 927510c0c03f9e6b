// Paths in the interface keep their bytes: names that are not UTF-8 travel through
// QString and back unchanged, and such a name chosen in Qt's file dialog is found again.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <filesystem>

#include "../core/file_test_support.hpp"
#include "path_text.hpp"

using namespace tallyloom;
using namespace tallyloom::testing;
namespace fs = std::filesystem;

namespace {

TEST(PathText, EveryByteStringComesBackUnchanged) {
    const std::string cases[] = {
        "",
        "/home/anna/plan.json",
        "/data/Büro – 计划 🚀.json",
        "Pl\xe4n.json",           // Latin-1
        "\xff\xfe\x80",           // bytes that start nothing
        "\xe2\x82",               // a sequence cut short
        "\xed\xa0\x80.json",      // an encoded surrogate, which UTF-8 forbids
        "\xc0\xaf",               // an overlong slash
    };
    for (const std::string& bytes : cases) {
        EXPECT_EQ(path_bytes(path_text(bytes)), bytes) << bytes;
    }
    // Well-formed names read as their letters.
    EXPECT_EQ(path_text("/data/Büro – 计划 🚀.json"), QString::fromUtf8("/data/Büro – 计划 🚀.json"));
    EXPECT_EQ(path_bytes(QString::fromUtf8("Büro 🚀")), "Büro 🚀");
    // A name that is not UTF-8 differs from every decoded one.
    EXPECT_NE(path_text("Pl\xe4n.json"), QFile::decodeName("Pl\xe4n.json"));
}

TEST(PathText, ANameTheFileDialogDecodedLossilyIsFoundInItsFolder) {
    TempDir dir("tallyloom-path");
    const std::string folder = dir.path().string();
    fs::create_directory(dir.path() / "Alt\xe9");
    write_file(dir.path() / "Alt\xe9" / "Pl\xe4n.json", "{}");
    const std::string file = folder + "/Alt\xe9/Pl\xe4n.json";
    // What Qt's dialog hands back for that file: every odd byte became U+FFFD.
    const QString shown = QFile::decodeName(QByteArray::fromStdString(file));
    ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(path_bytes(resolve_dialog_path(shown)), file);

    // Paths that need no look-up, or that it cannot settle, come back as they are.
    const QString plain = QString::fromStdString(folder + "/plan.json");
    EXPECT_EQ(resolve_dialog_path(plain), plain);
    const QString missing = QFile::decodeName(QByteArray::fromStdString(folder + "/Alt\xe9/Gon\xe9.json"));
    EXPECT_EQ(path_bytes(resolve_dialog_path(missing)), folder + "/Alt\xe9/Gon\xef\xbf\xbd.json");
    // Two names that read alike: which one was meant cannot be told.
    write_file(dir.path() / "Alt\xe9" / "Pl\xf6n.json", "{}");
    EXPECT_TRUE(resolve_dialog_path(shown).contains(QChar::ReplacementCharacter));
}

}  // namespace
