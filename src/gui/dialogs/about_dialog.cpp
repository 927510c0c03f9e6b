#include "about_dialog.hpp"

#include <QDesktopServices>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "app_info.hpp"
#include "display_text.hpp"
#include "models.hpp"
#include "resources.hpp"
#include "scrolling_page.hpp"
#include "text_util.hpp"
#include "translations.hpp"

namespace tallyloom {

namespace {

constexpr int kWrapWidth = 580;
constexpr int kWrapCharacters = 36;  // a line of that many average characters reads well
constexpr int kMargin = 28;

// The paragraphs wrap at 580 px, or at a line of 36 average characters when the font makes
// that wider, as far as the screen allows; never narrower than their widest word, so that
// no word is cut.
int wrap_width(const QLabel* label, int screen_width) {
    int widest = 0;
    for (const QString& word : label->text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(word));
    const int natural = std::max(kWrapWidth, kWrapCharacters * label->fontMetrics().averageCharWidth());
    // The window keeps 80 px from the screen's edges; the content its margins and room for
    // a scroll bar.
    const int room = screen_width - 80 - 2 * kMargin - 24;
    return std::max(std::min(natural, room), widest + 2 * label->margin() + 2);
}

// A paragraph wraps always; a line only when it is wider than a paragraph would be.
enum class Wrap { Never, Always, WhenLong };

QLabel* centred_label(const QString& text, QWidget* parent, Wrap wrap = Wrap::Never, int screen_width = 0) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const int width = wrap == Wrap::Never ? 0 : wrap_width(label, screen_width);
    if (wrap == Wrap::Always || (wrap == Wrap::WhenLong && label->sizeHint().width() > width)) {
        label->setWordWrap(true);
        label->setFixedWidth(width);
        // The layout asks a centred label for its plain size hint, which guesses another
        // width: give it the height of every line at this one.
        label->setMinimumHeight(label->heightForWidth(width));
    }
    return label;
}

}  // namespace

std::optional<QString> read_document(const std::filesystem::path& file) {
    std::string bytes;
    try {
        bytes = read_file_bytes(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    if (!is_valid_utf8(bytes)) return std::nullopt;
    return QString::fromStdString(bytes);
}

AboutDialog::AboutDialog(QWidget* parent, GetText get_text, const QFont& default_font, OpenUrl open_url,
                         std::filesystem::path documents)
    : QDialog(parent),
      get_text_(std::move(get_text)),
      default_font_(default_font),
      open_url_(open_url ? std::move(open_url) : OpenUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })),
      documents_(documents.empty() ? resource_path({}) : std::move(documents)) {
    setWindowTitle(menu_entry_title(get_text_("menu_about")));
    setWindowModality(Qt::ApplicationModal);
    // Closing it also closes the document viewers it owns.
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // The content scrolls when the window cannot be as large as it asks (a large font on a
    // small screen) rather than squeezing its lines onto each other.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Its texts have no focus of their own: the area keeps it, to scroll by the keys.
    const ScrollingPage scrolling = add_scrolling_page(outer, true);
    scroll_ = scrolling.area;
    content_ = scrolling.page;
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(0);
    auto add = [layout](QWidget* item, int above, int below) {
        layout->addSpacing(above);
        layout->addWidget(item, 0, Qt::AlignHCenter);
        layout->addSpacing(below);
    };

    name_label_ = centred_label(QString::fromUtf8(APP_NAME), content_);
    name_label_->setFont(QFont(default_font_.family(), default_font_.pointSize() + 4));
    add(name_label_, 0, 0);
    const int screen_width = this->screen() ? this->screen()->size().width() : 1920;
    add(centred_label(QString::fromUtf8(TAGLINE), content_, Wrap::WhenLong, screen_width), 2, 4);
    add(centred_label(QString::fromUtf8(APP_VERSION), content_), 0, 18);
    add(centred_label(get_text_("about_description"), content_, Wrap::Always, screen_width), 0, 18);
    add(centred_label(QString::fromUtf8(COPYRIGHT), content_, Wrap::WhenLong, screen_width), 0, 0);
    add(centred_label(get_text_("about_license_summary"), content_, Wrap::Always, screen_width), 12, 20);
    layout->addStretch(1);

    auto* block = new QWidget(content_);
    auto* grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);  // 4 px on either side of each button
    grid->setVerticalSpacing(12);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    license_button_ = new QPushButton(get_text_("about_license_button"), block);
    notices_button_ = new QPushButton(get_text_("about_notices_button"), block);
    website_button_ = new QPushButton(QString::fromUtf8(APP_WEBSITE), block);
    close_button_ = new QPushButton(get_text_("dialog_close"), block);
    grid->addWidget(license_button_, 0, 0);
    grid->addWidget(notices_button_, 0, 1);
    grid->addWidget(website_button_, 0, 2);
    grid->addWidget(close_button_, 1, 0, 1, 3);
    for (QPushButton* b : {license_button_, notices_button_, website_button_, close_button_}) b->setAutoDefault(false);
    layout->addWidget(block);

    connect(license_button_, &QPushButton::clicked, this,
            [this] { show_document("EULA.txt", "about_license_button"); });
    connect(notices_button_, &QPushButton::clicked, this,
            [this] { show_document("THIRD_PARTY_NOTICES.txt", "about_notices_button"); });
    connect(website_button_, &QPushButton::clicked, this,
            [this] { open_url_(QUrl(QString::fromUtf8(APP_WEBSITE))); });
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);

    const QSize screen = this->screen() ? this->screen()->size() : QSize(1920, 1080);
    const Geometry geometry = geometry_for(sizeHint(), screen);
    setMinimumSize(geometry.minimum);
    resize(geometry.size);
    show();
}

QSize AboutDialog::sizeHint() const {
    // What the content asks for, not the scroll area's own guess.
    return content_->sizeHint();
}

AboutDialog::Geometry AboutDialog::geometry_for(QSize requested, QSize screen) {
    const int width = std::min(std::max(680, requested.width() + 20), screen.width() - 80);
    const int height = std::min(std::max(430, requested.height() + 20), screen.height() - 80);
    return {{width, height}, {std::min(680, width), std::min(430, height)}};
}

QDialog* AboutDialog::show_document(const std::string& filename, const std::string& title_key) {
    const std::optional<QString> text = read_document(documents_ / filename);

    // A window of its own, owned by this one: it takes no grab and works because the
    // About window holds it.
    auto* viewer = new QDialog(this, Qt::Window);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle(get_text_(title_key));
    viewer->setMinimumSize(520, 360);
    viewer->resize(760, 580);

    auto* grid = new QGridLayout(viewer);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setVerticalSpacing(10);
    auto* area = new QPlainTextEdit(viewer);
    area->setObjectName("document_text");
    area->setFont(default_font_);
    area->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    area->setWordWrapMode(QTextOption::WordWrap);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->document()->setDocumentMargin(10);
    area->setPlainText(text ? *text
                            : QString::fromStdString(format_named(get_text_("about_document_unavailable").toStdString(),
                                                                  {{"name", filename}})));
    area->setReadOnly(true);
    grid->addWidget(area, 0, 0, 1, 2);
    grid->setRowStretch(0, 1);
    auto* close = new QPushButton(get_text_("dialog_close"), viewer);
    close->setAutoDefault(false);
    grid->addWidget(close, 1, 0, 1, 2);
    connect(close, &QPushButton::clicked, viewer, &QWidget::close);
    viewer->show();
    return viewer;
}

}  // namespace tallyloom
