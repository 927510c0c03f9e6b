#pragma once
// The list of every key (Help > Keyboard Shortcuts, F1): the keys in the platform's own
// names and what they do, in the interface language. It is not modal, so that it can stay
// open beside the main window while the keys are tried; it destroys itself when closed.
#include <QDialog>
#include <functional>
#include <string>

class QTableWidget;

namespace tallyloom {

class KeysWindow : public QDialog {
    Q_OBJECT

public:
    using GetText = std::function<QString(const std::string&)>;
    KeysWindow(QWidget* parent, const GetText& get_text, const QString& title);

    QTableWidget* table() const { return table_; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTableWidget* table_ = nullptr;
};

}  // namespace tallyloom
