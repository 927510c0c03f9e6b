#include "startup_dialog.hpp"

#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "kanban_gui.hpp"
#include "modal_window.hpp"
#include "path_text.hpp"
#include "readable_colour.hpp"

namespace tallyloom {

namespace {

// What the dialog says about the stored session; empty when there is nothing to say.
QString stored_session_note(KanbanGUI& gui, const KanbanGUI::StoredSession& session) {
    using Kind = KanbanGUI::StoredSession::Kind;
    switch (session.kind) {
        case Kind::None:
            return {};
        case Kind::InUse:
            return gui.get_text("startup_recovery_in_use");
        case Kind::Usable:
            if (session.problem.empty()) return {};
            return gui.format_text("warning_recovery_needs_fix", {{"reason", session.problem}});
        case Kind::Unusable:
            break;
    }
    // Before any choice can replace the file, it is kept beside itself.
    const KanbanGUI::KeptRecoveryCopy kept = gui.keep_unusable_recovery_file();
    QString note = gui.get_text("warning_recovery_unavailable") + "\n" +
                   gui.format_text("warning_recovery_reason", {{"reason", session.problem}});
    if (!kept.path.isEmpty()) {
        note += "\n" + gui.format_text("warning_recovery_kept", {{"path", kept.path.toStdString()}});
    } else if (!kept.error.isEmpty()) {
        note += "\n" + gui.format_text("warning_recovery_not_kept", {{"error", kept.error.toStdString()}});
    }
    return note;
}

}  // namespace

StartupDialog::StartupDialog(KanbanGUI& gui) : gui_(gui) {
    KanbanGUI::StoredSession session = gui_.inspect_stored_session();
    snapshot_ = std::move(session.snapshot);
    can_continue_ = session.kind == KanbanGUI::StoredSession::Kind::Usable;
    if (can_continue_) prepared_ = std::move(session.portfolio);
    const QString note = stored_session_note(gui_, session);

    window_ = new ModalWindow(gui_.root(), gui_.get_text("startup_title"), 560, 330);
    window_->setObjectName("startup_dialog");
    auto* content = new QVBoxLayout(window_);
    content->setContentsMargins(30, 30, 30, 30);
    content->setSpacing(0);

    prompt_ = new QLabel(gui_.get_text("startup_prompt"), window_);
    prompt_->setAlignment(Qt::AlignCenter);
    prompt_->setWordWrap(true);
    prompt_->setFixedWidth(480);  // a fixed width lets the wrapped lines take their full height
    prompt_->setTextFormat(Qt::PlainText);
    content->addWidget(prompt_, 0, Qt::AlignHCenter);
    content->addSpacing(22 - 4);

    // The recent files, to open one straight away (Enter or a double click).
    if (!gui_.user_state().recent_files.empty()) {
        recent_ = new QListWidget(window_);
        recent_->setObjectName("startup_recent_files");
        recent_->setAccessibleName(gui_.get_text("menu_open_recent"));
        for (const RecentFile& entry : gui_.user_state().recent_files.entries()) {
            const QString path = path_text(entry.path);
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
    continue_ = new QPushButton(gui_.get_text("startup_continue"), window_);
    create_ = new QPushButton(gui_.get_text("startup_create_new"), window_);
    open_button_ = new QPushButton(gui_.get_text("startup_open_existing"), window_);
    cancel_ = new QPushButton(gui_.get_text("dialog_cancel"), window_);
    bool first = true;
    for (QPushButton* button : {continue_, create_, open_button_, cancel_}) {
        button->setAutoDefault(false);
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
    // A long note (a reason and a path) makes the window taller instead of being cut off.
    const int needed = content->hasHeightForWidth() ? content->totalHeightForWidth(window_->width())
                                                    : content->totalSizeHint().height();
    if (needed > window_->height()) window_->setFixedHeight(needed);

    QObject::connect(continue_, &QPushButton::clicked, window_, [this] { continue_session(); });
    QObject::connect(create_, &QPushButton::clicked, window_, [this] { create_new(); });
    QObject::connect(open_button_, &QPushButton::clicked, window_, [this] { open_existing(); });
    QObject::connect(cancel_, &QPushButton::clicked, window_, [this] { cancel(); });
    // The window manager's close request is a cancel: the result stays false.
    QObject::connect(window_, &QDialog::finished, [this] { open_ = false; });
    QObject::connect(window_, &QObject::destroyed, [this] { open_ = false; });
    (continue_->isEnabled() ? continue_ : create_)->setFocus();
    window_->show();
}

StartupDialog::~StartupDialog() {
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

void StartupDialog::continue_session() {
    if (!open_ || !snapshot_ || !can_continue_) return;
    // The portfolio built to judge the session is the one continued; should it have gone
    // (a first attempt that failed), it is built again.
    const bool restored = prepared_.portfolio ? gui_.restore_recovery_snapshot(*snapshot_, std::move(prepared_))
                                              : gui_.restore_recovery_snapshot(*snapshot_);
    if (restored) finish();
}

void StartupDialog::create_new() {
    if (open_ && gui_.new_portfolio()) finish();
}

void StartupDialog::open_existing() {
    if (open_ && gui_.open_portfolio()) finish();
}

void StartupDialog::open_recent(int row) {
    if (!open_ || recent_ == nullptr || row < 0 || row >= recent_->count()) return;
    const QString path = recent_->item(row)->data(Qt::UserRole).toString();
    if (gui_.open_recent_file(path)) {
        finish();
    } else if (!QFileInfo::exists(path)) {
        delete recent_->takeItem(row);  // it has left the list
    }
}

void StartupDialog::cancel() {
    result_ = false;
    close_window();
}

void StartupDialog::finish() {
    result_ = true;
    close_window();
}

void StartupDialog::close_window() {
    if (open_ && window_) window_->close();  // deletes itself once closed
    open_ = false;
}

}  // namespace tallyloom
