#include "begin_session.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "kanban_gui.hpp"
#include "path_text.hpp"
#include "path_util.hpp"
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
            std::cout << "Not opening " << path_bytes(*file)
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
#ifdef Q_OS_WIN
    QString path = QFile::decodeName(QByteArray::fromStdString(argument));
    if (QFileInfo(path).isRelative()) path = QDir::currentPath() + '/' + path;
#else
    // The argument's bytes are the file's name, whether or not they are UTF-8.
    QString path = path_text(argument);
    if (!path.startsWith('/')) {
        std::error_code ec;
        const std::filesystem::path cwd = std::filesystem::current_path(ec);
        path = (ec ? QDir::currentPath() : path_text(path_utf8(cwd))) + '/' + path;
    }
#endif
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
