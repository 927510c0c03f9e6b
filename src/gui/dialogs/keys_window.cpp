#include "keys_window.hpp"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "key_list.hpp"

namespace tallyloom {

KeysWindow::KeysWindow(QWidget* parent, const GetText& get_text, const QString& title) : QDialog(parent) {
    setObjectName("keys_window");
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);

    const auto keys = key_list();
    table_ = new QTableWidget(static_cast<int>(keys.size()), 2, this);
    table_->setHorizontalHeaderLabels({get_text("keys_column_key"), get_text("keys_column_action")});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(true);
    table_->setAccessibleName(title);
    for (int row = 0; row < static_cast<int>(keys.size()); ++row) {
        const KeyEntry& entry = keys[static_cast<std::size_t>(row)];
        // The keys as the menus show them: "Strg+Z" in German once Qt's own texts are loaded.
        const QString shown =
            QKeySequence::fromString(QString::fromUtf8(entry.keys), QKeySequence::PortableText)
                .toString(QKeySequence::NativeText);
        table_->setItem(row, 0, new QTableWidgetItem(shown));
        table_->setItem(row, 1, new QTableWidgetItem(get_text(entry.text_key)));
    }
    table_->resizeColumnToContents(0);
    table_->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(table_, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(get_text("dialog_close"), QDialogButtonBox::RejectRole);
    close->setObjectName("keys_close");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Wide enough for the longest description on one line where the screen allows, and
    // tall enough for every row; the rows wrap and the table scrolls beyond that.
    const QSize screen = this->screen() ? this->screen()->availableSize() : QSize(1600, 1000);
    const int wanted = table_->columnWidth(0) + 80 * fontMetrics().averageCharWidth() + 60;
    const int width = std::min(screen.width() - 80, std::max(640, wanted));
    resize(width, std::min(screen.height() - 80, 40 + (static_cast<int>(keys.size()) + 3) *
                                                          (fontMetrics().height() + 10)));
}

// The rows take the height their texts need at the width the table has once shown.
void KeysWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    table_->resizeRowsToContents();
}

void KeysWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    table_->resizeRowsToContents();
}

}  // namespace tallyloom
