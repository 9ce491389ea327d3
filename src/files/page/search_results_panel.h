// Where the file browser shows a search while it runs and after: a line
// with the count (growing as matches arrive) and a Cancel button above
// the list of matches with their full paths. It replaces the folder
// listing for as long as the search is shown.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "files/remote_entry.h"

class QLabel;
class QTreeView;

namespace vx {

class SearchResultsModel;
class TooltipButton;

class SearchResultsPanel : public QWidget {
public:
    explicit SearchResultsPanel(QWidget* window, QWidget* parent = nullptr);

    enum class End { Complete, Cancelled, Failed };

    // A new search: no rows, "Searching ROOT for "QUERY" ...", Cancel on.
    void begin(const std::string& root, const std::string& query);
    void append(const std::vector<RemoteEntry>& batch);
    // The final count line; `error` for a failed search.
    void finish(End end, const std::string& error = {});
    bool isRunning() const { return running_; }
    size_t matchCount() const;

    // Cancel was pressed.
    std::function<void()> onCancel;
    // A row was clicked or moved onto (row index into the matches), or
    // activated (double click, Enter).
    std::function<void(int row)> onRowSelected;
    std::function<void(int row)> onRowActivated;

    QLabel* countLabel() const { return count_; }
    TooltipButton* cancelButton() const { return cancel_; }
    QTreeView* view() const { return view_; }
    SearchResultsModel* model() const { return model_; }

private:
    void showCount();

    std::string root_, query_;
    bool running_ = false;
    QLabel* count_ = nullptr;
    TooltipButton* cancel_ = nullptr;
    QTreeView* view_ = nullptr;
    SearchResultsModel* model_ = nullptr;
};

}  // namespace vx
