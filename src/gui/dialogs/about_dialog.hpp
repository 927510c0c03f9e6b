#pragma once
// The About window: the product's identity, two paragraphs about the program and its
// terms, and buttons for the two legal documents and the website. Nobody waits for it:
// it is built, shown, and destroys itself when closed.
#include <QDialog>
#include <QFont>
#include <QSize>
#include <QString>
#include <QUrl>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tallyloom {

class AboutDialog : public QDialog {
    Q_OBJECT

public:
    using GetText = std::function<QString(const std::string&)>;
    using OpenUrl = std::function<void(const QUrl&)>;

    // Builds, sizes and shows the window, modal over `parent`. `open_url` hands an address
    // to the system's browser (QDesktopServices when not given). `documents` is the folder
    // of the two legal texts (the resource folder when empty).
    AboutDialog(QWidget* parent, GetText get_text, const QFont& default_font, OpenUrl open_url = {},
                std::filesystem::path documents = {});

    struct Geometry {
        QSize size;
        QSize minimum;
    };
    // The window's size from what its content asks for and the screen's size.
    static Geometry geometry_for(QSize requested, QSize screen);
    // The size the content asks for, all of it shown.
    QSize sizeHint() const override;

    // Opens a viewer of one document, read anew, titled with the text of `title_key`.
    // A document that cannot be read shows a short message instead.
    QDialog* show_document(const std::string& filename, const std::string& title_key);

    QLabel* name_label() const { return name_label_; }
    QPushButton* license_button() const { return license_button_; }
    QPushButton* notices_button() const { return notices_button_; }
    QPushButton* website_button() const { return website_button_; }
    QPushButton* close_button() const { return close_button_; }
    // Holds everything in the window; it scrolls when the window is smaller than its content.
    QScrollArea* scroll_area() const { return scroll_; }

private:
    GetText get_text_;
    QFont default_font_;
    OpenUrl open_url_;
    std::filesystem::path documents_;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* name_label_ = nullptr;
    QPushButton* license_button_ = nullptr;
    QPushButton* notices_button_ = nullptr;
    QPushButton* website_button_ = nullptr;
    QPushButton* close_button_ = nullptr;
};

// The text of a document file: UTF-8 without a leading byte-order mark; nullopt when it
// is missing, unreadable or not UTF-8.
std::optional<QString> read_document(const std::filesystem::path& file);

}  // namespace tallyloom
