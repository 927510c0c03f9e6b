#include "details_dialog.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "display_text.hpp"
#include "scrolling_page.hpp"
#include "text_area.hpp"

namespace tallyloom {
namespace {

constexpr int kAreaChars = 40;
constexpr int kDescriptionLines = 5;

// The description's area is as high as its text, wrapped at the area's width, up to five
// lines; a longer text scrolls inside it. A text of any length gets two lines at least, so
// that a word wrapped further than counted can still be scrolled to.
int description_lines(const std::string& text) {
    if (text.empty()) return 1;
    int lines = 0;
    for (const QString& paragraph : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        lines += std::max<int>(1, static_cast<int>((paragraph.size() + kAreaChars - 1) / kAreaChars));
        if (lines >= kDescriptionLines) return kDescriptionLines;
    }
    return std::max(2, lines);
}

}  // namespace

ReadOnlyDialog::ReadOnlyDialog(QWidget* parent, const DetailValues& data,
                               const TranslationTable& translations, const std::string& current_language,
                               const QString& title, const QFont& default_font, std::function<void()> edit)
    : QDialog(parent),
      translations_(translations),
      current_language_(current_language),
      default_font_(default_font) {
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(title.isEmpty() ? get_text("dialog_title") : title);
    setFont(default_font_);
    // Close, Escape and the window manager's close all end in finished().
    connect(this, &QDialog::finished, this, &QObject::deleteLater);

    // The rows scroll when the screen cannot show them all (a large font); the buttons
    // stay below them in view.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    const ScrollingPage scrolling = add_scrolling_page(outer, true);
    QWidget* content = scrolling.page;
    auto* grid = new QGridLayout(content);
    // 5 px around every cell: 10 between neighbours.
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(1, 1);

    int row = 0;
    for (const auto& [name, value] : data) {
        auto* label = new QLabel(get_text(label_key(name)) + QLatin1Char(':'), content);
        const bool is_description = name == "Description";
        auto* area = new TextArea(is_description ? description_lines(value) : 1, 40, /*wrap=*/is_description, content);
        area->setPlainText(elide_for_display(value, DISPLAY_DETAILS_LIMIT));
        area->moveCursor(QTextCursor::Start);
        area->setReadOnly(true);
        // Line the label's text up with the first line of the area beside it.
        label->setContentsMargins(0, area->frameWidth() + qRound(area->document()->documentMargin()), 0, 0);
        grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(area, row, 1);
        labels_.push_back(label);
        areas_.push_back(area);
        ++row;
    }

    auto* button_row = new QHBoxLayout;
    if (edit) {
        edit_button_ = new QPushButton(get_text("btn_edit"), this);
        edit_button_->setAutoDefault(false);
        button_row->addWidget(edit_button_);
        // The form opens once this window is gone: the two are never modal at once.
        connect(edit_button_, &QPushButton::clicked, this, [this, edit = std::move(edit)] {
            accept();
            QTimer::singleShot(0, qApp, edit);
        });
    }
    close_button_ = new QPushButton(get_text("dialog_close"), this);
    close_button_->setAutoDefault(false);
    button_row->addWidget(close_button_);
    // The rows keep their natural width: a narrower window scrolls them instead of cutting
    // the areas down to a few letters.
    content->setMinimumWidth(content->sizeHint().width());
    // 10 px above and below the buttons instead of the usual 5.
    button_row->setContentsMargins(5, 5, 5, 10);
    button_row->setSpacing(10);
    button_row->insertStretch(0, 1);
    button_row->addStretch(1);
    outer->addLayout(button_row);
    connect(close_button_, &QPushButton::clicked, this, &QDialog::accept);

    // As large as the rows and buttons ask, up to the screen less room for the window's
    // frame; a scroll bar takes its room beside the rows rather than from them.
    const QSize rows = content->sizeHint();
    const QSize buttons = button_row->sizeHint();
    resize(size_within_screen(this, scrolling.area,
                              {std::max(rows.width(), buttons.width()), rows.height() + buttons.height()}));
    show();
}

ReadOnlyDialog* ReadOnlyDialog::open(QWidget* parent, const DetailsRequest& request) {
    static const TranslationTable no_texts;
    return new ReadOnlyDialog(parent, request.values,
                              request.translations ? *request.translations : no_texts, request.language,
                              request.title, request.font, request.edit);
}

std::string ReadOnlyDialog::label_key(const std::string& name) {
    QString key = QString::fromStdString(name).toLower();
    key.replace(QLatin1Char(' '), QLatin1Char('_'));
    return "field_" + key.toStdString();
}

QString ReadOnlyDialog::get_text(const std::string& key) const {
    return QString::fromStdString(translated_text(translations_, current_language_, key));
}

}  // namespace tallyloom
