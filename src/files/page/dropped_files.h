// Which dropped items are local files to upload.
#pragma once

#include <QList>
#include <QUrl>

#include <string>
#include <vector>

namespace vx {

// In drop order: the items whose scheme is "file" (any case) and whose
// local path is not empty, exists and is not a folder.
std::vector<std::string> droppedLocalFiles(const QList<QUrl>& uris);

}  // namespace vx
