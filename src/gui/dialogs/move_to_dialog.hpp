#pragma once
// The Move to dialog: the holders an item can go under, narrowed as the user types, with
// OK and Cancel. Enter takes the highlighted holder, Esc cancels.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "dialog_service.hpp"

class QDialogButtonBox;
class QLineEdit;
class QListWidget;

namespace tallyloom {

class MoveToDialog : public QDialog {
    Q_OBJECT

public:
    MoveToDialog(QWidget* parent, const MoveToRequest& request);

    // Shows the dialog and waits: the chosen holder, or nullopt when cancelled.
    std::optional<ItemId> choose();
    // The holder highlighted now, or nullopt when none is (nothing passes the filter).
    std::optional<ItemId> chosen() const;

    QLineEdit* filter_field() const { return filter_; }
    QListWidget* choice_list() const { return list_; }
    QDialogButtonBox* buttons() const { return buttons_; }
    // The ids of the holders shown now, in order.
    std::vector<ItemId> shown() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_filter();
    // A size that shows the window's title and the holders' texts whole, within reason
    // and within the screen.
    void fit_to_content();
    QString get_text(const std::string& key) const;

    MoveToRequest request_;
    std::vector<std::string> folded_;  // of each choice's label and title
    QLineEdit* filter_ = nullptr;
    QListWidget* list_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

}  // namespace tallyloom
