// The users page: the accounts of one server with a text filter, and
// create, edit and delete through the account dialog. Changes are offered
// only when the server allows them (root login or a stored password);
// otherwise the list is read-only. One load or change at a time: the page
// is busy meanwhile and reloads after every successful change.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "admin/users/users.h"
#include "store/server.h"
#include "ui/admin_page.h"
#include "ui/pages.h"

class QLabel;
class QLineEdit;
class QListView;
class QWidget;

namespace vx {

class TooltipButton;
class UsersModel;
class UsersDelegate;

class UsersView : public PageView {
public:
    UsersView(QWidget* window, Server server);
    ~UsersView() override;

    QWidget* root() override { return root_; }
    void start() override { loadAsync(); }
    void close() override;

    void loadAsync();
    void setBusy(bool busy);
    void applyFilter(const QString& text);
    // The account dialog: `account` to edit, none to create.
    void showUserDialog(const std::optional<UserAccount>& account);
    void confirmDeleteUser(const UserAccount& account);
    void runWriteAction(const QString& label, std::function<Status()> action);
    // A change that can succeed with a warning ("" for none), shown as a
    // dialog: the user must learn what stayed undone.
    void runWarnedWriteAction(const QString& label, std::function<Result<std::string>()> action);

    std::vector<UserAccount> filteredUsers() const;
    bool isBusy() const;

    // For tests and the screenshot.
    QLabel* statusLabel() const { return status_; }
    QLabel* detailsLabel() const { return details_; }
    QLineEdit* searchEntry() const { return search_; }
    QListView* listView() const { return list_; }
    TooltipButton* refreshButton() const { return refresh_; }
    TooltipButton* addButton() const { return add_; }
    const UsersModel& model() const { return *model_; }

private:
    // Validates the dialog's account and sends it; `edited` is the account
    // as loaded, none when creating.
    void submitUserDialog(const std::optional<UserAccount>& edited, const UserAccount& account,
                          const std::string& password);

    QWidget* window_;
    Server server_;
    bool canManage_;
    AdminPage page_;
    QWidget* root_;
    QLabel* status_;
    QLabel* details_;
    QLineEdit* search_;
    QListView* list_;
    TooltipButton* refresh_;
    TooltipButton* add_;
    UsersModel* model_;
    UsersDelegate* delegate_;

    mutable std::shared_mutex mu_;  // guards the four fields below
    std::vector<UserAccount> users_;
    std::vector<UserAccount> filtered_;
    std::string query_;
    bool busy_ = false;
};

}  // namespace vx
