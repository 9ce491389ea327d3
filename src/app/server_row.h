// One row of the server sidebar: lamp, select button, ping label, edit and
// delete buttons. Rows are kept per server id and updated in place by each
// status refresh, so a refresh of many servers only changes texts that
// changed and the lamps keep their rhythm.
#pragma once

#include <QWidget>

#include <functional>

#include "remote/server_status.h"
#include "store/server.h"
#include "ui/theme.h"

class QLabel;

namespace vx {

class LampBlinker;
class StatusLight;
class TooltipButton;

class ServerRow : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const Server&)> select;
        std::function<void(const Server&)> edit;
        std::function<void(const Server&)> remove;
    };

    ServerRow(const Server& server, LampBlinker* blinker, Actions actions, QWidget* parent = nullptr);

    // Shows `server` with `state` (null: none known yet). Touches only the
    // widgets whose content changed; returns whether any did.
    bool apply(const Server& server, const ServerConnectionState* state, bool showIPAddress, Importance importance);
    // How many apply() calls changed what the row shows (diagnostics).
    int updates() const { return updates_; }

    const Server& server() const { return server_; }
    // The select button's full text; the button shows it cut to fit.
    const QString& label() const { return label_; }
    StatusLight* lamp() const { return lamp_; }
    TooltipButton* selectButton() const { return select_; }
    TooltipButton* editButton() const { return edit_; }
    TooltipButton* deleteButton() const { return delete_; }
    QLabel* pingLabel() const { return ping_; }

protected:
    // The select button's resizes and first show re-fit its label.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitLabel();

    Server server_;
    QString label_;
    int updates_ = 0;
    bool lampSet_ = false;
    bool lampConnected_ = false;
    QString lampPing_;
    Actions actions_;
    StatusLight* lamp_;
    TooltipButton* select_;
    QLabel* ping_;
    TooltipButton* edit_;
    TooltipButton* delete_;
};

}  // namespace vx
