// The services page: the systemd services of one server, filtered by text
// and state, with start, stop, restart, enable/disable and unit-file
// editing per row. The reference instance of the administration page
// pattern (ui/admin_page.h).
#pragma once

#include <QString>

#include <any>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "admin/services/services.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QLineEdit;
class QComboBox;
class QListView;
class QWidget;

namespace vx {

class ServicesModel;
class ServicesDelegate;
enum class ServiceButton;

// The snapshot CloudUI keeps per server between visits.
struct ServicesPageCache {
    QString status;
    QString details;
    std::vector<ServiceInfo> items;
};

class ServicesView : public PageView {
public:
    ServicesView(QWidget* window, Server server);
    ~ServicesView() override;

    QWidget* root() override { return root_; }
    void start() override { loadAsync(); }
    void close() override;
    std::optional<int64_t> cacheKey() const override { return server_.id; }
    std::any snapshot() const override;
    void applySnapshot(const std::any& snapshot) override;

    void loadAsync();
    void applyFilter(const QString& query);
    void applyModeFilter(const QString& mode);
    std::vector<ServiceInfo> filteredServices() const;

    void changeServiceState(const ServiceInfo& service, const std::string& action);
    void toggleServiceEnabled(const ServiceInfo& service);
    void editServiceConfig(const ServiceInfo& service);
    // `problem`: why the last save of this text failed, shown at the top.
    void showServiceEditor(const ServiceInfo& service, const QString& content, const QString& problem = {});
    void saveServiceConfig(const ServiceInfo& service, const QString& content);

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QLineEdit* searchEntry() const { return search_; }
    QComboBox* modeSelect() const { return mode_; }
    QListView* listView() const { return list_; }
    bool isBusy(const std::string& name) const { return page_.isBusy(name); }

private:
    void refreshList();
    void updateCountLine(const QString& query);
    void onRowButton(const ServiceInfo& service, ServiceButton button);
    void actionFailed(const QString& status, const Error& error);

    QWidget* window_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    QLineEdit* search_;
    QComboBox* mode_;
    QListView* list_;
    ServicesModel* model_;
    ServicesDelegate* delegate_;

    mutable std::shared_mutex mu_;  // guards the four fields below
    std::vector<ServiceInfo> items_;
    std::vector<ServiceInfo> filtered_;
    std::string query_;
    std::string filterMode_ = "All";
};

}  // namespace vx
