// The system page: host name, OS, kernel, architecture and CPU of the
// selected server, and usage rings for its memory and every mounted file
// system, from one probe run as the login user.
#pragma once

#include <string>

#include "admin/system/system_probe.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QScrollArea;
class QWidget;

namespace vx {

class TooltipButton;

class SystemView : public PageView {
public:
    static inline const QColor kMemoryColor{59, 130, 246, 255};
    static inline const QColor kDiskColor{249, 115, 22, 255};

    // Builds the layout; loads nothing.
    SystemView(QWidget* window, Server server);
    ~SystemView() override;

    QWidget* root() override { return root_; }
    void start() override { connect(); }
    void close() override { page_.close(); }

    // One background load; the refresh button calls it again. Loads are
    // not serialised: the last one to finish is shown.
    void connect();
    // Fills the labels and replaces the body (GUI thread).
    void renderSnapshot(const SystemSnapshot& snapshot);

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QScrollArea* bodyArea() const { return body_; }
    TooltipButton* refreshButton() const { return refresh_; }

private:
    QWidget* disksSection(const SystemSnapshot& snapshot) const;

    QWidget* window_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    TooltipButton* refresh_;
    QScrollArea* body_;
};

}  // namespace vx
