// The About window: its items, its sizing rule, the document viewers and the website.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "../core/file_test_support.hpp"
#include "about_dialog.hpp"
#include "app_info.hpp"
#include "resources.hpp"

using namespace tallyloom;
using tallyloom::testing::TempDir;
using tallyloom::testing::write_file;

namespace {

// Delivers the pending deferred-delete events at once, so widgets scheduled with deleteLater are
// destroyed before the next check and any QPointer to them reads null.
void process_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// Supplies the dialog's interface texts; a key missing from the table comes back as the key
// itself, so an absent text shows up plainly in a failed comparison.
QString text_of(const std::string& key) {
    static const std::map<std::string, QString> texts = {
        {"menu_about", "&About Tallyloom…"},  // as the Help menu shows it
        {"about_description", "Plans portfolios of projects, work packages, tasks and activities and follows "
                              "their progress on a board of three columns, from the first idea to the last "
                              "finished step, with every change kept until it is saved."},
        {"about_license_summary", "Free to use."},
        {"about_license_button", "Licence"},
        {"about_notices_button", "Notices"},
        {"dialog_close", "Close"},
        {"about_document_unavailable", "The document {name} could not be read."},
    };
    auto it = texts.find(key);
    return it != texts.end() ? it->second : QString::fromStdString(key);
}

class About : public ::testing::Test {
protected:
    void SetUp() override {
        // The licence file starts with the UTF-8 byte order mark so the viewer test can check that
        // it is dropped from the shown text.
        write_file(docs.path() / "EULA.txt", "\xEF\xBB\xBFLicence text\nsecond line");
        write_file(docs.path() / "THIRD_PARTY_NOTICES.txt", "Qt 6");
        // The parent is shown first, so the dialog is built under a visible window as in the
        // program.
        parent.show();
        // Held through a QPointer because closing the dialog deletes it; the browser callback only
        // records each address in `opened`, and the documents are read from the temporary folder.
        about = new AboutDialog(&parent, text_of, QFont("Sans", 10),
                                [this](const QUrl& url) { opened.push_back(url); }, docs.path());
    }
    void TearDown() override {
        // Skipped when a test has already closed the dialog and the pointer is null.
        if (about) about->close();
        process_deletions();
    }

    // Looks the viewer's text box up by object name; returns null if the viewer has none.
    QPlainTextEdit* viewer_text(QDialog* viewer) { return viewer->findChild<QPlainTextEdit*>("document_text"); }

    TempDir docs;
    QWidget parent;
    QPointer<AboutDialog> about;
    std::vector<QUrl> opened;
};

}  // namespace

// Worked examples of the sizing rule: 600x400 is raised to the 680x430 floor, 900x600 grows by 20
// px each way to 920x620 with the floor as minimum, and on a 640x480 screen both size and minimum
// are capped at 560x400.
TEST(AboutGeometry, SizingRuleExamples) {
    struct Case {
        QSize requested, screen, size, minimum;
    };
    const Case cases[] = {
        {{600, 400}, {1920, 1080}, {680, 430}, {680, 430}},
        {{900, 600}, {1920, 1080}, {920, 620}, {680, 430}},
        {{700, 500}, {640, 480}, {560, 400}, {560, 400}},
    };
    for (const Case& c : cases) {
        const AboutDialog::Geometry g = AboutDialog::geometry_for(c.requested, c.screen);
        EXPECT_EQ(g.size, c.size) << c.requested.width() << "x" << c.requested.height();
        EXPECT_EQ(g.minimum, c.minimum) << c.requested.width() << "x" << c.requested.height();
    }
}

TEST_F(About, ShowsTheIdentityInOrderAndSizesItself) {
    EXPECT_EQ(about->windowTitle(), "About Tallyloom");
    EXPECT_TRUE(about->isModal());
    EXPECT_EQ(about->name_label()->text(), APP_NAME);
    EXPECT_EQ(about->name_label()->font().pointSize(), 14);
    EXPECT_EQ(about->name_label()->font().family(), QFont("Sans", 10).family());

    // The items top to bottom, each centred.
    const QStringList order = {APP_NAME, TAGLINE, APP_VERSION, text_of("about_description"), COPYRIGHT,
                               "Free to use."};
    int previous_y = -1;
    // Takes the last label with each expected text, then checks that the labels descend the window
    // and sit centred within 2 px.
    for (const QString& text : order) {
        QLabel* found = nullptr;
        for (QLabel* label : about->findChildren<QLabel*>()) {
            if (label->text() == text) found = label;
        }
        ASSERT_NE(found, nullptr) << text.toStdString();
        EXPECT_GT(found->y(), previous_y) << text.toStdString();
        EXPECT_TRUE(found->alignment() & Qt::AlignHCenter) << text.toStdString();
        EXPECT_NEAR(found->geometry().center().x(), about->width() / 2, 2) << text.toStdString();
        previous_y = found->y();
    }
    // The two paragraphs wrap at 580 px and show every line.
    int wrapped = 0;
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (!label->wordWrap()) continue;
        ++wrapped;
        EXPECT_EQ(label->width(), 580);
        // A height below heightForWidth(580) would cut off wrapped lines; the description must
        // hold at least three lines.
        EXPECT_GE(label->height(), label->heightForWidth(580)) << label->text().toStdString();
        if (label->text() == text_of("about_description")) {
            EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing());
        }
    }
    EXPECT_EQ(wrapped, 2);
    // Buttons: three in a row below the texts, Close under them across the row.
    EXPECT_EQ(about->license_button()->text(), "Licence");
    EXPECT_EQ(about->notices_button()->text(), "Notices");
    EXPECT_EQ(about->website_button()->text(), APP_WEBSITE);
    EXPECT_EQ(about->close_button()->text(), "Close");
    // Mapped into dialog coordinates because the button may sit inside a nested row widget.
    EXPECT_GT(about->license_button()->mapTo(about.data(), QPoint(0, 0)).y(), previous_y);
    EXPECT_EQ(about->license_button()->y(), about->website_button()->y());
    EXPECT_LT(about->license_button()->x(), about->notices_button()->x());
    EXPECT_LT(about->notices_button()->x(), about->website_button()->x());
    EXPECT_GT(about->close_button()->y(), about->license_button()->y());
    // Twice the website button's width shows that Close spans the row instead of sitting beside
    // the others.
    EXPECT_GT(about->close_button()->width(), about->website_button()->width() * 2);

    const QSize screen = about->screen()->size();
    // The expected size comes from the same rule applied to the size hint and the actual screen,
    // so the check holds on any screen size.
    const AboutDialog::Geometry expected = AboutDialog::geometry_for(about->sizeHint(), screen);
    EXPECT_EQ(about->size(), expected.size);
    EXPECT_EQ(about->minimumSize(), expected.minimum);
    EXPECT_GE(about->width(), 680);
    EXPECT_GE(about->height(), 430);
}

TEST_F(About, DocumentsAreReadAnewWithoutTheByteOrderMark) {
    QTest::mouseClick(about->license_button(), Qt::LeftButton);
    QList<QDialog*> viewers = about->findChildren<QDialog*>();
    // Viewers are QDialog children of the About window, so counting children counts the open
    // viewers.
    ASSERT_EQ(viewers.size(), 1);
    QDialog* first = viewers[0];
    EXPECT_EQ(first->windowTitle(), "Licence");
    EXPECT_EQ(viewer_text(first)->toPlainText(), "Licence text\nsecond line");
    EXPECT_TRUE(viewer_text(first)->isReadOnly());
    EXPECT_EQ(first->size(), QSize(760, 580));
    EXPECT_EQ(first->minimumSize(), QSize(520, 360));
    EXPECT_FALSE(first->isModal());

    // A second press opens a further viewer with what the file says now.
    write_file(docs.path() / "EULA.txt", "Changed");
    // Each press reads the file again and opens another viewer; the first one keeps the text it
    // was opened with.
    QTest::mouseClick(about->license_button(), Qt::LeftButton);
    viewers = about->findChildren<QDialog*>();
    ASSERT_EQ(viewers.size(), 2);
    EXPECT_EQ(viewer_text(viewers[1])->toPlainText(), "Changed");
    EXPECT_EQ(viewer_text(first)->toPlainText(), "Licence text\nsecond line");

    QTest::mouseClick(about->notices_button(), Qt::LeftButton);
    viewers = about->findChildren<QDialog*>();
    ASSERT_EQ(viewers.size(), 3);
    EXPECT_EQ(viewers[2]->windowTitle(), "Notices");
    EXPECT_EQ(viewer_text(viewers[2])->toPlainText(), "Qt 6");

    // Closing the About window takes its viewers with it.
    QPointer<QDialog> watched(viewers[2]);
    // Close deletes the About window later; once deletions are processed, the viewer goes with it
    // as its child.
    QTest::mouseClick(about->close_button(), Qt::LeftButton);
    process_deletions();
    EXPECT_TRUE(about.isNull());
    EXPECT_TRUE(watched.isNull());
}

TEST_F(About, AnUnreadableDocumentOpensTheViewerWithAMessage) {
    // Three kinds of unreadable document: a missing file, a file with bad bytes, and a folder
    // under a document's name; each still opens a viewer, showing the message with the name filled
    // in.
    std::filesystem::remove(docs.path() / "EULA.txt");
    write_file(docs.path() / "THIRD_PARTY_NOTICES.txt", "bad \xC3\x28 bytes");
    QDialog* missing = about->show_document("EULA.txt", "about_license_button");
    EXPECT_EQ(viewer_text(missing)->toPlainText(), "The document EULA.txt could not be read.");
    QDialog* invalid = about->show_document("THIRD_PARTY_NOTICES.txt", "about_notices_button");
    EXPECT_EQ(viewer_text(invalid)->toPlainText(), "The document THIRD_PARTY_NOTICES.txt could not be read.");
    std::filesystem::create_directory(docs.path() / "folder.txt");
    QDialog* folder = about->show_document("folder.txt", "about_notices_button");
    EXPECT_EQ(viewer_text(folder)->toPlainText(), "The document folder.txt could not be read.");
    // A failed read leaves the About window open.
    EXPECT_TRUE(about->isVisible());
}

TEST_F(About, TheWebsiteButtonHandsTheAddressToTheBrowser) {
    // The click reaches the callback given at construction, not a real browser.
    QTest::mouseClick(about->website_button(), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl(APP_WEBSITE));
}

TEST(AboutDocuments, ShippedDocumentsReadAndNameTheComponents) {
    // Reads the documents shipped with the program, found through resource_path; the notices must
    // name each bundled library and licence, and the licence text must not begin with a byte order
    // mark after reading.
    const std::optional<QString> notices = read_document(resource_path({"THIRD_PARTY_NOTICES.txt"}));
    ASSERT_TRUE(notices.has_value());
    for (const char* name : {"Qt 6", "LGPL-3.0", "nlohmann/json", "MIT", "libxlsxwriter", "BSD-2-Clause", "minizip",
                             "zlib", "Zlib"}) {
        EXPECT_TRUE(notices->contains(name)) << name;
    }
    const std::optional<QString> eula = read_document(resource_path({"EULA.txt"}));
    ASSERT_TRUE(eula.has_value());
    EXPECT_FALSE(eula->isEmpty());
    EXPECT_FALSE(eula->startsWith(QChar(0xFEFF)));
}
