#include "app/server_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>

#include "app/server_row_text.h"
#include "app/status_light.h"
#include "ui/icons.h"
#include "ui/tooltip.h"

namespace vx {

ServerRow::ServerRow(const Server& server, LampBlinker* blinker, Actions actions, QWidget* parent)
    : QWidget(parent), server_(server), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("serverRow_%1").arg(server.id));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(3);

    lamp_ = new StatusLight(blinker);
    select_ = newTooltipButton(nullptr, "", "Select this server for the active page.", [this] {
        if (actions_.select) actions_.select(server_);
    });
    select_->setLeadingAlignment(true);
    select_->setObjectName("selectServer");
    select_->setMinimumWidth(48);
    select_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    select_->installEventFilter(this);

    ping_ = new QLabel("-");
    ping_->setObjectName("serverPing");
    ping_->setProperty("role", "muted");
    ping_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed size, with room for "9999ms": the buttons do not move as
    // pings change, and a new ping text lays out nothing (every refresh
    // changes many of them).
    ping_->ensurePolished();  // the style sheet's font, before measuring
    ping_->setFixedSize(ping_->fontMetrics().horizontalAdvance(QStringLiteral("9999ms")) + 4, ping_->sizeHint().height());

    edit_ = newTooltipButtonWithIcon(nullptr, "", appIcon(AppIcon::DocumentCreate), "Edit this server connection.", [this] {
        if (actions_.edit) actions_.edit(server_);
    });
    edit_->setObjectName("editServer");
    edit_->setFixedWidth(26);
    delete_ = newTooltipButtonWithIcon(nullptr, "", redTrashIcon(), "Delete this server from the list.", [this] {
        if (actions_.remove) actions_.remove(server_);
    });
    delete_->setObjectName("deleteServer");
    delete_->setFixedWidth(26);

    box->addWidget(lamp_);
    box->addWidget(select_, 1);
    box->addWidget(ping_);
    box->addWidget(edit_);
    box->addWidget(delete_);
}

bool ServerRow::apply(const Server& server, const ServerConnectionState* state, bool showIPAddress,
                      Importance importance) {
    // Each refresh comes here for every row; most rows show what they
    // showed, and an untouched widget costs no layout or paint.
    server_ = server;
    bool changed = false;
    const QString label = QString::fromStdString(serverRowLabel(server, state, showIPAddress));
    if (label != label_) {
        label_ = label;
        fitLabel();
        changed = true;
    }
    const QString tip = QString::fromStdString(serverRowTooltip(server, state, showIPAddress));
    if (select_->toolTip() != tip) {
        select_->setToolTip(tip);
        changed = true;
    }
    if (select_->importance() != importance) {
        select_->setImportance(importance);
        changed = true;
    }
    const QString ping = QString::fromStdString(serverRowPing(state));
    if (ping_->text() != ping) {
        ping_->setText(ping);
        changed = true;
    }
    const bool connected = state && state->connected;
    const QString lampPing = QString::fromStdString(state ? state->ping : std::string());
    if (!lampSet_ || connected != lampConnected_ || lampPing != lampPing_) {
        lampSet_ = true;
        lampConnected_ = connected;
        lampPing_ = lampPing;
        lamp_->updateState(connected, lampPing);
        changed = true;
    }
    updates_ += changed;
    return changed;
}

bool ServerRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == select_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) fitLabel();
    return QWidget::eventFilter(watched, event);
}

void ServerRow::fitLabel() {
    // A narrow sidebar cuts long names with an ellipsis rather than
    // clipping them mid-letter.
    // The style sheet pads the button's text on both sides.
    const int room = select_->width() - 30;
    const bool laidOut = select_->isVisible() && room > 0;
    const QString shown = laidOut ? select_->fontMetrics().elidedText(label_, Qt::ElideRight, room) : label_;
    if (select_->text() != shown) select_->setText(shown);
}

}  // namespace vx
