#pragma once
// Tells when the open portfolio file changes on disk. Programs that save safely write a
// new file and rename it over the old one, which ends a watch on the file itself: the
// folder is watched too, and the file is watched again whenever it is back.
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <optional>

#include "file_fingerprint.hpp"

namespace tallyloom {

class DiskWatch : public QObject {
    Q_OBJECT

public:
    explicit DiskWatch(QObject* parent = nullptr);

    // Watches `path` from now on; an empty path watches nothing.
    void watch(const QString& path);
    const QString& path() const { return path_; }

signals:
    // The file may have changed (written, replaced, removed); what it means is decided by
    // comparing its content with what the program last read or wrote.
    void changed();

private:
    void on_file_changed();
    void on_folder_changed();
    // Watches the file again when it is there but no longer watched (replaced).
    void rearm();
    std::optional<FileStat> current_stat() const;

    QFileSystemWatcher watcher_;
    QString path_;
    std::optional<FileStat> seen_;  // the file as last reported; other files in the folder are ignored
};

}  // namespace tallyloom
