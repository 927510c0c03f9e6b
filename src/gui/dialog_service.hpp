#pragma once
// Every modal question the program asks goes through this interface: the toolkit's
// standard dialogs and the program's own modal dialogs. The window holds one; tests
// give it scripted answers instead of real windows.
#include <QString>
#include <optional>

class QWidget;

namespace tallyloom {

class DialogService {
public:
    virtual ~DialogService() = default;

    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    // True for yes.
    virtual bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) = 0;
    // A one-line text prompt; nullopt when cancelled.
    virtual std::optional<QString> ask_text(QWidget* parent, const QString& title,
                                            const QString& label, const QString& initial) = 0;
    // File choosers; an empty text when cancelled.
    virtual QString open_file_name(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter) = 0;
    virtual QString save_file_name(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& suggested_name, const QString& filter) = 0;
};

// The real thing: Qt's standard dialogs.
class QtDialogService : public DialogService {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<QString> ask_text(QWidget* parent, const QString& title, const QString& label,
                                    const QString& initial) override;
    QString open_file_name(QWidget* parent, const QString& title, const QString& folder,
                           const QString& filter) override;
    QString save_file_name(QWidget* parent, const QString& title, const QString& folder,
                           const QString& suggested_name, const QString& filter) override;
};

}  // namespace tallyloom
