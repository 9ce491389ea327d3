// The software page: the locally stored catalogue of packages as a bar of
// install buttons for the selected server, each with remove, edit and
// delete; apt-get runs elevated and streams into the output pane. One
// install or removal at a time per page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "store/records.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QWidget;

namespace vx {

class CardStrip;
class OutputPane;
class Store;

class SoftwareView : public PageView {
public:
    SoftwareView(QWidget* window, Store& store, Server server);
    ~SoftwareView() override;

    QWidget* root() override { return root_; }
    void start() override { reload(); }
    void close() override { page_.close(); }

    void reload();
    // After the store load: whether the server answers; the status says
    // "ready" only when it does.
    void checkServer(size_t count);
    void renderPackages();
    void showPackageDialog(const std::optional<SoftwarePackage>& existing);
    void confirmDeletePackage(const SoftwarePackage& package);
    void confirmRemovePackage(const SoftwarePackage& package);
    void runPackageAction(const SoftwarePackage& package, bool install);

    // For tests and screenshots.
    QLabel* statusLabel() const { return status_; }
    OutputPane* output() const { return output_; }
    CardStrip* packagesBar() const { return bar_; }
    int64_t runningPackage() const;

private:
    QWidget* window_;
    Store& store_;
    Server server_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    CardStrip* bar_;
    OutputPane* output_;

    mutable std::mutex mu_;  // guards the two fields below
    std::vector<SoftwarePackage> packages_;
    int64_t runningPackage_ = 0;  // id of the package whose command runs
};

}  // namespace vx
