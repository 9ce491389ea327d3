// The one way a page shows that it could not load: an inline banner at the
// top of the page, in the theme's error colour, saying in plain words why
// ("Connection refused on port 22"), with a Retry button and a Details
// toggle that reveals the technical text. It replaces the modal dialogs a
// failed load used to open; the same text also goes to the log. Hidden
// until a failure is shown, and hidden again by clear() after a load that
// worked.
#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include "common/error.h"
#include "store/server.h"

class QBoxLayout;
class QLabel;
class QPushButton;

namespace vx {

class FailureBanner : public QFrame {
    Q_OBJECT
public:
    // `server` words the reasons (host, port, user).
    explicit FailureBanner(Server server, QWidget* parent = nullptr);

    // Called by Retry; the page's load. While it runs the button says
    // "Retrying..." and is disabled, until the next showFailure() or clear().
    void setRetry(std::function<void()> retry) { retry_ = std::move(retry); }

    void showFailure(const Error& error);
    // Pages working on several servers: one line per failed server, each
    // led by the server's label when `nameServers` (more than one is shown).
    // Nothing failed: clear().
    void showFailures(const std::vector<std::pair<Server, Error>>& failures, bool nameServers);
    void clear();

    QString reasonText() const;
    QString detailsText() const;
    QPushButton* retryButton() const { return retryButton_; }
    QPushButton* detailsButton() const { return detailsButton_; }
    bool detailsShown() const;

    // Puts a new banner at the top of `box` (the page's outer layout).
    static FailureBanner* addTo(QBoxLayout* box, const Server& server, std::function<void()> retry);

private:
    void present(const QString& reason, const QString& details);
    void retry();

    Server server_;
    std::function<void()> retry_;
    QLabel* reason_;
    QLabel* details_;
    QPushButton* retryButton_;
    QPushButton* detailsButton_;
};

}  // namespace vx
