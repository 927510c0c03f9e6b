#include "begin_session.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <iostream>
#include <string>

#include "kanban_gui.hpp"
#include "recovery.hpp"

namespace tallyloom {

bool begin_session(KanbanGUI& gui, const std::optional<QString>& file) {
    if (file) {
        // Opening writes the recovery file at once. Unsaved work kept there is offered by
        // the startup dialog first instead of being overwritten without a question, and a
        // file that cannot be continued is kept as a copy there, with its reason shown.
        using Kind = KanbanGUI::StoredSession::Kind;
        const KanbanGUI::StoredSession stored = gui.inspect_stored_session();
        const bool protect = stored.kind == Kind::Unusable ||
                             (stored.kind == Kind::Usable && (stored.snapshot->dirty || !stored.problem.empty()));
        if (protect) {
            std::cout << "Not opening " << file->toStdString()
                      << (stored.kind == Kind::Unusable ? ": the last session cannot be continued: " + stored.problem
                                                        : std::string(": the last session has unsaved changes."))
                      << std::endl;
        } else if (gui.open_portfolio_path(*file)) {
            return true;
        }
    }
    return gui.show_startup_dialog();
}

QString command_line_file_path(const std::string& argument) {
    QString path = QFile::decodeName(QByteArray::fromStdString(argument));
    if (QFileInfo(path).isRelative()) path = QDir::currentPath() + '/' + path;
    // Drop "." parts only: ".." is kept, since after a link it does not lead back to
    // where the link lies, and doubled separators may start a network path on Windows.
    const QStringList parts = QDir::fromNativeSeparators(path).split('/');
    QStringList kept;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0 && parts[i] == ".") continue;
        kept << parts[i];
    }
    return QDir::toNativeSeparators(kept.join('/'));
}

}  // namespace tallyloom
