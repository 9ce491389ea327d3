// The scheduler page: the cron jobs of one server from every source it can
// read (the login user's crontab, /etc/crontab, /etc/cron.d), filtered by
// text and source, with add, edit, enable/disable and delete. Every change
// runs in the background and the whole list is reloaded after it.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "admin/cron/cron_types.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QWidget;

namespace vx {

class SchedulerModel;
class SchedulerDelegate;
class TooltipButton;
enum class CronButton;

class SchedulerView : public PageView {
public:
    SchedulerView(QWidget* window, Server server);
    ~SchedulerView() override;

    QWidget* root() override { return root_; }
    void start() override { loadAsync(); }
    void close() override;

    void loadAsync();
    void applyFilter(const QString& search, const QString& sourceLabel);
    std::vector<CronSource> writableSources() const;
    bool isSourceWritable(const std::string& key) const;
    // Add (no entry) or edit.
    void showEntryDialog(const std::optional<CronEntry>& entry);
    void confirmDeleteEntry(const CronEntry& entry);
    void toggleEntry(const CronEntry& entry);

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QLineEdit* searchEntry() const { return search_; }
    QComboBox* sourceFilter() const { return sourceFilter_; }
    QListView* listView() const { return list_; }
    TooltipButton* refreshButton() const { return refresh_; }
    TooltipButton* addButton() const { return add_; }
    const SchedulerModel& model() const { return *model_; }
    std::vector<CronEntry> filteredEntries() const;
    std::vector<CronSource> sources() const;
    bool busy() const;

private:
    void setBusy(bool busy);
    void updateSourceFilterOptions();
    void onRowButton(const CronEntry& entry, CronButton button);
    // Validates, then writes in the background; a refusal is returned for
    // the form to show.
    Status saveEntry(const std::optional<CronEntry>& edited, CronEntry entry, const QString& label);
    void runWriteAction(const QString& label, std::function<Status()> action);

    QWidget* window_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    QLineEdit* search_;
    QComboBox* sourceFilter_;
    QListView* list_;
    TooltipButton* refresh_;
    TooltipButton* add_;
    SchedulerModel* model_;
    SchedulerDelegate* delegate_;

    mutable std::shared_mutex mu_;  // guards the fields below
    std::vector<CronSource> sources_;
    std::vector<CronEntry> entries_;
    std::vector<CronEntry> filtered_;
    std::string query_;
    std::string filterSource_ = "all";
    bool busy_ = false;
};

}  // namespace vx
