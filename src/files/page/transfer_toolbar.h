// The transfer actions of the file page: "Upload files…", "Upload
// folder…" and "Download…" (the selected files and folders into a local
// folder), and the local choosers they open. The choosers do not block:
// answers arrive in callbacks on the GUI thread; tests install an
// interceptor that answers at once.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vx {

class TooltipButton;

struct TransferToolbar {
    QWidget* root = nullptr;
    TooltipButton* uploadFiles = nullptr;
    TooltipButton* uploadFolder = nullptr;
    TooltipButton* download = nullptr;
};

struct TransferToolbarActions {
    std::function<void()> uploadFiles, uploadFolder, download;
};

TransferToolbar buildTransferToolbar(QWidget* window, const TransferToolbarActions& actions);

// What a local chooser asks for.
enum class LocalPick { Files, UploadFolder, DownloadFolder };
// The chosen local paths; empty when the user cancelled.
using LocalPickAnswer = std::function<void(std::vector<std::string> paths)>;
void chooseLocalPaths(QWidget* parent, LocalPick what, LocalPickAnswer answer);

// While set, chooseLocalPaths asks this instead of showing a dialog.
using LocalPickInterceptor = std::function<std::vector<std::string>(LocalPick what)>;
void setLocalPickInterceptor(LocalPickInterceptor interceptor);

}  // namespace vx
