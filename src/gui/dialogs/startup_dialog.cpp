#include "startup_dialog.hpp"

#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "modal_window.hpp"
#include "path_text.hpp"
#include "readable_colour.hpp"
#include "scrolling_page.hpp"

namespace tallyloom {
namespace {

// The recent files, each by its name and its folder cut in the middle to the width the
// list has for its text, whenever that width changes (the window's, a scroll bar coming
// or going); the whole path in its tooltip.
class RecentFileList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    // Called for the viewport's resizes: it has its new size.
    void resizeEvent(QResizeEvent* event) override {
        QListWidget::resizeEvent(event);
        const QFontMetrics metrics(font());
        // The item view keeps this margin on either side of an item's text.
        const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        const int width = viewport()->width() - 2 * margin - metrics.averageCharWidth();
        for (int row = 0; row < count(); ++row) {
            QListWidgetItem* entry = item(row);
            const QString label = file_list_label(entry->data(Qt::UserRole).toString(), metrics, width);
            if (entry->text() != label) entry->setText(label);
        }
    }
};

}  // namespace

StartupDialog::StartupDialog(QWidget* parent, const StartupRequest& request, std::function<bool(StartupChoice)> act)
    : act_(std::move(act)),
      open_recent_(request.open_recent),
      attach_(request.attach),
      can_continue_(request.can_continue) {
    const TextLookup& get_text = request.get_text;
    const QString& note = request.note;
    window_ = new ModalWindow(parent, get_text("startup_title"), 560, 330);
    window_->setObjectName("startup_dialog");
    // The choices scroll inside the window when a large font makes them taller or wider
    // than the screen.
    auto* outer = new QVBoxLayout(window_);
    outer->setContentsMargins(0, 0, 0, 0);
    const ScrollingPage scrolling = add_scrolling_page(outer, false);
    auto* content = new QVBoxLayout(scrolling.page);
    content->setContentsMargins(30, 30, 30, 30);
    content->setSpacing(0);

    prompt_ = new QLabel(get_text("startup_prompt"), window_);
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    prompt_->setFixedWidth(480);  // a fixed width lets the wrapped lines take their full height
    prompt_->setTextFormat(Qt::PlainText);
    content->addWidget(prompt_, 0, Qt::AlignHCenter);
    content->addSpacing(22 - 4);

    // The recent files, to open one straight away (Enter or a double click).
    if (!request.recent_files.isEmpty() && open_recent_) {
        recent_ = new RecentFileList(window_);
        recent_->setObjectName("startup_recent_files");
        recent_->setAccessibleName(get_text("menu_open_recent").remove(QRegularExpression(QStringLiteral("&(?!&)"))));
        for (const QString& path : request.recent_files) {
            // The text, with the folder, is set once the list's width is known.
            auto* item = new QListWidgetItem(QFileInfo(path).fileName(), recent_);
            item->setToolTip(path);
            item->setData(Qt::UserRole, path);
        }
        recent_->setCurrentRow(0);
        recent_->setMaximumHeight(recent_->sizeHintForRow(0) * 5 + 2 * recent_->frameWidth());
        content->addWidget(recent_);
        content->addSpacing(4);
        QObject::connect(recent_, &QListWidget::itemActivated, window_,
                         [this](QListWidgetItem* item) { open_recent(recent_->row(item)); });
    }
    continue_ = new QPushButton(get_text("startup_continue"), window_);
    create_ = new QPushButton(get_text("startup_create_new"), window_);
    open_button_ = new QPushButton(get_text("startup_open_existing"), window_);
    cancel_ = new QPushButton(get_text("dialog_cancel"), window_);
    bool first = true;
    for (QPushButton* button : {continue_, create_, open_button_, cancel_}) {
        // The focused button is the one Enter presses.
        button->setAutoDefault(true);
        content->addSpacing(first ? 4 : 8);  // 4 px above and below each button
        content->addWidget(button);
        first = false;
    }
    continue_->setEnabled(can_continue_);

    if (!note.isEmpty()) {
        content->addSpacing(12);
        warning_ = new QLabel(note, window_);
        warning_->setObjectName("startup_warning");
        warning_->setAlignment(Qt::AlignCenter);
        warning_->setWordWrap(true);
        warning_->setFixedWidth(480);  // a fixed width lets the wrapped lines take their full height
        warning_->setTextFormat(Qt::PlainText);
        // Dark red, or a lighter red that stays readable on a dark palette.
        const QColor red = readable_colour(QColor(0x8b, 0x00, 0x00), window_->palette().color(QPalette::Window));
        warning_->setStyleSheet(QStringLiteral("color: %1;").arg(red.name()));
        content->addWidget(warning_, 0, Qt::AlignHCenter);
    }
    content->addStretch(1);
    // A large font widens the buttons: the window grows to the widest, and the texts
    // above and below wrap at its width.
    int inner_width = window_->width() - 60;
    for (QPushButton* button : {continue_, create_, open_button_, cancel_})
        inner_width = std::max(inner_width, button->sizeHint().width());
    if (inner_width > window_->width() - 60) {
        window_->setFixedWidth(inner_width + 60);
        for (QLabel* label : {prompt_, warning_})
            if (label) label->setFixedWidth(inner_width - 20);
    }
    // The layout gives a centred label the height of its plain size hint, worked out for
    // a width of its own guessing: ask for every line at the width it has.
    for (QLabel* label : {prompt_, warning_})
        if (label) label->setMinimumHeight(label->heightForWidth(label->minimumWidth()));
    // A long note (a reason and a path) or a large font makes the window taller instead of
    // being cut off.
    const int needed = content->hasHeightForWidth() ? content->totalHeightForWidth(window_->width())
                                                    : content->totalSizeHint().height();
    if (needed > window_->height()) window_->setFixedHeight(needed);
    // Never larger than the screen: the page keeps its size and scrolls.
    scrolling.page->setMinimumSize(window_->size());
    const QSize fitted = size_within_screen(window_, scrolling.area, window_->size());
    if (fitted != window_->size()) window_->setFixedSize(fitted);

    const std::pair<QPushButton*, StartupChoice> choices[] = {{continue_, StartupChoice::Continue},
                                                              {create_, StartupChoice::New},
                                                              {open_button_, StartupChoice::Open},
                                                              {cancel_, StartupChoice::Cancel}};
    for (const auto& [button, choice] : choices) {
        QObject::connect(button, &QPushButton::clicked, window_, [this, choice = choice] { this->choose(choice); });
    }
    // The window manager's close request is a cancel: the result stays false.
    QObject::connect(window_, &QDialog::finished, [this] {
        if (open_ && attach_) attach_(nullptr, {});
        open_ = false;
    });
    QObject::connect(window_, &QObject::destroyed, [this] { open_ = false; });
    QPushButton* first_choice = continue_->isEnabled() ? continue_ : create_;
    first_choice->setDefault(true);
    first_choice->setFocus();
    window_->show();
    if (attach_) attach_(window_, [this] { finish(); });
}

StartupDialog::~StartupDialog() {
    if (open_ && attach_) attach_(nullptr, {});
    if (window_) {
        QObject::disconnect(window_, nullptr, nullptr, nullptr);
        delete window_;
    }
}

bool StartupDialog::show() {
    if (open_ && window_) {
        QEventLoop loop;
        QObject::connect(window_, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(window_, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
    }
    return result_;
}

void StartupDialog::choose(StartupChoice choice) {
    if (!open_) return;
    if (choice == StartupChoice::Cancel) {
        result_ = false;
        close_window();
        return;
    }
    if (choice == StartupChoice::Continue && !can_continue_) return;
    if (act_ && act_(choice)) {
        result_ = true;
        close_window();
    }
}

void StartupDialog::open_recent(int row) {
    if (!open_ || recent_ == nullptr || row < 0 || row >= recent_->count()) return;
    const QString path = recent_->item(row)->data(Qt::UserRole).toString();
    if (open_recent_ && open_recent_(path)) {
        finish();
    } else if (open_ && recent_ != nullptr && !QFileInfo::exists(path)) {
        delete recent_->takeItem(row);  // it has left the list
    }
}

void StartupDialog::finish() {
    if (!open_) return;
    result_ = true;
    close_window();
}

void StartupDialog::close_window() {
    if (open_ && attach_) attach_(nullptr, {});
    if (open_ && window_) window_->close();  // deletes itself once closed
    open_ = false;
}

}  // namespace tallyloom
