#include "app/server_row.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/icons.h"
#include "app/server_row_text.h"
#include "app/status_light.h"
#include "app/tooltip.h"

namespace vx {

ServerRow::ServerRow(const Server& server, LampBlinker* blinker, Actions actions, QWidget* parent)
    : QWidget(parent), server_(server), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("serverRow_%1").arg(server.id));
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(4);

    lamp_ = new StatusLight(blinker);
    select_ = newTooltipButton(nullptr, "", "Select this server for the active page.", [this] {
        if (actions_.select) actions_.select(server_);
    });
    select_->setLeadingAlignment(true);
    select_->setObjectName("selectServer");
    select_->setMinimumWidth(60);
    select_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    ping_ = new QLabel("-");
    ping_->setObjectName("serverPing");
    ping_->setProperty("role", "muted");
    ping_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for "999ms" so the buttons do not move as pings change.
    ping_->setMinimumWidth(ping_->fontMetrics().horizontalAdvance(QStringLiteral("999ms")) + 4);

    edit_ = newTooltipButtonWithIcon(nullptr, "", appIcon(AppIcon::DocumentCreate), "Edit this server connection.", [this] {
        if (actions_.edit) actions_.edit(server_);
    });
    edit_->setObjectName("editServer");
    delete_ = newTooltipButtonWithIcon(nullptr, "", redTrashIcon(), "Delete this server from the list.", [this] {
        if (actions_.remove) actions_.remove(server_);
    });
    delete_->setObjectName("deleteServer");

    box->addWidget(lamp_);
    box->addWidget(select_, 1);
    box->addWidget(ping_);
    box->addWidget(edit_);
    box->addWidget(delete_);
}

void ServerRow::apply(const Server& server, const ServerConnectionState* state, bool showIPAddress,
                      Importance importance) {
    server_ = server;
    const QString label = QString::fromStdString(serverRowLabel(server, state, showIPAddress));
    if (select_->text() != label) select_->setText(label);
    select_->setImportance(importance);
    const QString ping = QString::fromStdString(serverRowPing(state));
    if (ping_->text() != ping) ping_->setText(ping);
    lamp_->updateState(state && state->connected, QString::fromStdString(state ? state->ping : std::string()));
}

}  // namespace vx
