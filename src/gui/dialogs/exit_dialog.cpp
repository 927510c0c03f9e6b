/*
 * Asks whether to save the unsaved changes, discard them or cancel, in a modal window that the
 * constructor builds and shows. The three buttons go through finish, which records the answer in
 * choice_ only while open_ is set and then closes the window. Closing or destroying the window
 * clears open_. show runs a nested event loop until the window finishes or is destroyed, then
 * returns choice_, which stays EXIT_CANCEL unless Save or discard was pressed first.
 */
#include "exit_dialog.hpp"

#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "modal_window.hpp"

namespace tallyloom {

ExitDialog::ExitDialog(QWidget* parent, TextLookup get_text, const std::string& prompt_key,
                       const std::optional<std::string>& note_key) {
    // The window starts at 500 by 180 px, or 500 by 210 px with the note. The code below can only
    // make it larger, to fit the content.
    window_ = new ModalWindow(parent, get_text("title_unsaved_changes"), 500, note_key ? 210 : 180);
    window_->setObjectName("exit_dialog");
    auto* content = new QVBoxLayout(window_);
    content->setContentsMargins(28, 28, 28, 28);
    content->setSpacing(0);

    prompt_ = new QLabel(get_text(prompt_key), window_);
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    prompt_->setFixedWidth(440);
    prompt_->setTextFormat(Qt::PlainText);
    content->addWidget(prompt_, 1, Qt::AlignHCenter);
    content->addSpacing(8);
    if (note_key) {
        note_ = new QLabel(get_text(*note_key), window_);
        note_->setAlignment(Qt::AlignCenter);
        note_->setWordWrap(true);
        note_->setFixedWidth(440);
        note_->setTextFormat(Qt::PlainText);
        QFont small = note_->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        note_->setFont(small);
        content->addWidget(note_, 0, Qt::AlignHCenter);
    }
    content->addSpacing(18);

    auto* row = new QHBoxLayout();
    row->setSpacing(8);  // 4 px on each side of each button
    save_ = new QPushButton(get_text("dialog_save"), window_);
    discard_ = new QPushButton(get_text("exit_dont_save"), window_);
    cancel_ = new QPushButton(get_text("dialog_cancel"), window_);
    row->addStretch(1);
    for (QPushButton* button : {save_, discard_, cancel_}) {
        // The focused button is the one Enter presses; Save until another takes the focus.
        button->setAutoDefault(true);
        row->addWidget(button);
    }
    row->addStretch(1);
    content->addLayout(row);

    // A large font widens the buttons and lengthens the texts: the window grows to hold
    // them instead of cutting them off.
    const int inner_width = std::max(window_->width() - 56, row->sizeHint().width());
    // The 56 is the 28 px margin on each side. A 500 px window gives an inner width of 444; a
    // button row asking for 520 widens the window to 576 and the labels to 516. That keeps the
    // labels 4 px narrower than the inner width, as 440 is of 444.
    if (inner_width > window_->width() - 56) {
        window_->setFixedWidth(inner_width + 56);
        for (QLabel* label : {prompt_, note_})
            if (label) label->setFixedWidth(inner_width - 4);
    }
    // The wrapping labels make the height depend on the width, so it is measured at the final
    // width. The window only grows here, never below its starting height.
    const int needed = content->hasHeightForWidth() ? content->totalHeightForWidth(window_->width())
                                                    : content->totalSizeHint().height();
    if (needed > window_->height()) window_->setFixedHeight(needed);

    // With the window as the connection's context, these handlers are dropped when the window is
    // deleted, so no click reaches them afterwards.
    QObject::connect(save_, &QPushButton::clicked, window_, [this] { finish(EXIT_SAVE); });
    QObject::connect(discard_, &QPushButton::clicked, window_, [this] { finish(EXIT_DISCARD); });
    QObject::connect(cancel_, &QPushButton::clicked, window_, [this] { cancel(); });
    // Closed by the window manager (or destroyed with its parent): the answer stays cancel.
    QObject::connect(window_, &QDialog::finished, [this] { open_ = false; });
    QObject::connect(window_, &QObject::destroyed, [this] { open_ = false; });
    save_->setDefault(true);
    window_->show();
    save_->setFocus();
}

ExitDialog::~ExitDialog() {
    if (window_) {
        // The connections are cut first, so the finished and destroyed handlers, which capture
        // this, do not run while the window is being deleted.
        QObject::disconnect(window_, nullptr, nullptr, nullptr);
        delete window_;
    }
}

std::string ExitDialog::show() {
    // A window that is already closed or gone returns the stored answer at once, without waiting.
    if (open_ && window_) {
        QEventLoop loop;
        QObject::connect(window_, &QDialog::finished, &loop, &QEventLoop::quit);
        QObject::connect(window_, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
    }
    return choice_;
}

void ExitDialog::finish(const std::string& choice) {
    // Once the window has closed, the answer is fixed, and later calls change nothing.
    if (!open_) return;
    choice_ = choice;
    if (window_) window_->close();  // deletes itself once closed
}

void ExitDialog::cancel() { finish(EXIT_CANCEL); }

}  // namespace tallyloom
