/*
 * Keeps a page's load failure in one frame that is either hidden, showing a failure, or waiting
 * for a retry. The errors passed in become two texts, the plain reason and the technical message,
 * and both go to present(), which fills the labels and arms the Retry button. A click on Retry
 * disables the button and calls the page's callback; the page then ends the cycle by reporting
 * another failure or calling clear().
 */
#include "ui/failure_banner.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "remote/connect_failure_text.h"
#include "ui/theme.h"

namespace vx {
namespace {

QString rgb(const QColor& c, int alpha = 255) {
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

}  // namespace

FailureBanner::FailureBanner(Server server, QWidget* parent) : QFrame(parent), server_(std::move(server)) {
    // The sheet finds the frame and labels by object name, so a renamed object loses its colours.
    // An alpha of 30 out of 255 makes the wash about 12% opaque.
    setObjectName("failureBanner");
    // A faint wash of the error colour with a full-strength edge: it reads
    // as a failure on the dark window without shouting over the page.
    setStyleSheet(QString("#failureBanner { background: %1; border: 1px solid %2; border-radius: 4px; }"
                          "#failureReason { color: %2; font-weight: bold; }"
                          "#failureDetails { color: %3; }")
                      .arg(rgb(colors::kError, 30), rgb(colors::kError), rgb(colors::kMutedText)));

    reason_ = new QLabel;
    reason_->setObjectName("failureReason");
    reason_->setWordWrap(true);
    reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    retryButton_ = new QPushButton("Retry");
    retryButton_->setObjectName("failureRetry");
    detailsButton_ = new QPushButton("Details");
    detailsButton_->setObjectName("failureDetailsToggle");
    detailsButton_->setCheckable(true);
    details_ = new QLabel;
    details_->setObjectName("failureDetails");
    details_->setWordWrap(true);
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Hidden explicitly, so that showing the banner does not show this label with it; the toggle
    // does that.
    details_->hide();

    auto* row = new QHBoxLayout;
    row->addWidget(reason_, 1);
    row->addWidget(detailsButton_);
    row->addWidget(retryButton_);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 6, 10, 6);
    col->addLayout(row);
    col->addWidget(details_);

    connect(retryButton_, &QPushButton::clicked, this, [this] { retry(); });
    connect(detailsButton_, &QPushButton::toggled, this, [this](bool on) { details_->setVisible(on); });
    hide();
}

FailureBanner* FailureBanner::addTo(QBoxLayout* box, const Server& server, std::function<void()> retry) {
    auto* banner = new FailureBanner(server);
    banner->setRetry(std::move(retry));
    // The banner was made without a parent: the layout's widget adopts it, and index 0 puts it
    // above whatever the box already holds.
    box->insertWidget(0, banner);
    return banner;
}

void FailureBanner::showFailure(const Error& error) {
    present(QString::fromStdString(connectFailureReason(error, server_)), QString::fromStdString(error.message));
}

void FailureBanner::showFailures(const std::vector<std::pair<Server, Error>>& failures, bool nameServers) {
    if (failures.empty()) return clear();
    QStringList reasons, details;
    for (const auto& [server, error] : failures) {
        const QString label = nameServers ? QString::fromStdString(server.userLabel()) + ": " : QString();
        reasons << label + QString::fromStdString(connectFailureReason(error, server));
        details << label + QString::fromStdString(error.message);
    }
    present(reasons.join('\n'), details.join('\n'));
}

void FailureBanner::present(const QString& reason, const QString& details) {
    reason_->setText(reason);
    details_->setText(details);
    retryButton_->setText("Retry");
    retryButton_->setEnabled(true);
    setVisible(true);
}

// The labels keep their text, so reasonText() still returns the last failure after this.
void FailureBanner::clear() {
    retryButton_->setText("Retry");
    retryButton_->setEnabled(true);
    setVisible(false);
}

void FailureBanner::retry() {
    // The button changes before the callback runs: a load that fails at once calls showFailure()
    // from inside it, and the reset made there must come last.
    retryButton_->setText("Retrying...");
    retryButton_->setEnabled(false);
    if (retry_) retry_();
}

QString FailureBanner::reasonText() const { return reason_->text(); }
QString FailureBanner::detailsText() const { return details_->text(); }
bool FailureBanner::detailsShown() const { return detailsButton_->isChecked(); }

}  // namespace vx
