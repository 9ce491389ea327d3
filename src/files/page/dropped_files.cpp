/*
 * Filters a drop down to paths that can be uploaded as single files.
 */
#include "files/page/dropped_files.h"

#include <QFileInfo>

namespace vx {

std::vector<std::string> droppedLocalFiles(const QList<QUrl>& uris) {
    std::vector<std::string> paths;
    for (const QUrl& uri : uris) {
        if (uri.scheme().compare("file", Qt::CaseInsensitive) != 0) continue;
        const QString path = uri.toLocalFile();
        if (path.isEmpty()) continue;
        const QFileInfo info(path);
        // Both tests follow links, so a link to a folder and a dangling link are skipped.
        if (!info.exists() || info.isDir()) continue;
        paths.push_back(path.toStdString());
    }
    return paths;
}

}  // namespace vx
