/*
 * Builds the search view and keeps its count line, Cancel button and match list in step with one
 * search. The owner calls begin(), then append() for each batch, then finish(); the panel itself
 * starts and stops nothing. Row and Cancel events go back out through the public callbacks, each
 * of which may be left unset. The matches live in the model, and the count is read from it
 * whenever the line is written.
 */
#include "files/page/search_results_panel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include "common/text.h"
#include "files/page/search_results_model.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {

SearchResultsPanel::SearchResultsPanel(QWidget* window, QWidget* parent) : QWidget(parent) {
    setObjectName("searchResults");
    count_ = new QLabel;
    count_->setObjectName("searchCount");
    count_->setWordWrap(true);
    // Pressing Cancel only passes the request on: running_ stays true and the button stays enabled
    // until the owner calls finish().
    cancel_ = newTooltipButton(window, "Cancel", "Stop this search on the server.", [this] {
        if (running_ && onCancel) onCancel();
    });
    cancel_->setObjectName("searchCancel");
    cancel_->setEnabled(false);
    auto* top = new QHBoxLayout;
    top->addWidget(count_, 1);
    top->addWidget(cancel_);

    model_ = new SearchResultsModel(this);
    view_ = new QTreeView;
    view_->setObjectName("searchResultsList");
    view_->setModel(model_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setAllColumnsShowFocus(true);
    // The header has its three sections only once the model is set, so the per-column settings
    // come after setModel().
    QHeaderView* columns = view_->header();
    columns->setStretchLastSection(false);
    columns->setSectionResizeMode(SearchResultsModel::Path, QHeaderView::Stretch);
    // Widths follow the view's font: with digits 8 pixels wide, Size gets 96 and Modified 152.
    const int digit = view_->fontMetrics().horizontalAdvance('0');
    columns->resizeSection(SearchResultsModel::Size, digit * 12);
    columns->resizeSection(SearchResultsModel::Modified, digit * 19);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(top);
    box->addWidget(view_, 1);

    // setModel() created this selection model, so the connection has to come after it.
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& idx) {
        if (idx.isValid() && onRowSelected) onRowSelected(idx.row());
    });
    connect(view_, &QAbstractItemView::activated, this, [this](const QModelIndex& idx) {
        if (idx.isValid() && onRowActivated) onRowActivated(idx.row());
    });
}

size_t SearchResultsPanel::matchCount() const { return model_->entries().size(); }

void SearchResultsPanel::begin(const std::string& root, const std::string& query) {
    root_ = root;
    query_ = query;
    running_ = true;
    model_->clear();
    cancel_->setEnabled(true);
    showCount();
}

void SearchResultsPanel::append(const std::vector<RemoteEntry>& batch) {
    // Rows go in first, because showCount() reads the total back from the model.
    model_->append(batch);
    showCount();
}

void SearchResultsPanel::showCount() {
    count_->setText(q(strprintf("Searching %s for %s ... %zu found", root_.c_str(), quoted(query_).c_str(),
                                matchCount())));
}

void SearchResultsPanel::finish(End end, const std::string& error) {
    running_ = false;
    cancel_->setEnabled(false);
    // Used by all three endings, so a cancelled or failed search still reports the matches it had
    // delivered, which stay in the list.
    const std::string found = strprintf("%zu match(es) for %s in %s", matchCount(), quoted(query_).c_str(), root_.c_str());
    switch (end) {
        case End::Complete: count_->setText(q(found)); break;
        case End::Cancelled: count_->setText(q("Search cancelled: " + found)); break;
        case End::Failed: count_->setText(q("Search failed: " + error + " (" + found + ")")); break;
    }
}

}  // namespace vx
