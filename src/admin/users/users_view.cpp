/*
 * Shows one server's accounts in a filtered list and carries out create, edit and delete on them.
 * Each load or change hands the page helper a closure with its own copies, and callbacks bring the
 * result back to the widgets. A load replaces users_, applyFilter derives filtered_ from it and
 * passes a copy to the model. A change goes from the dialog or the confirm question through
 * runWarnedWriteAction, which starts another load on success. The busy flag goes on before either
 * begins and off once a load ends or a change fails.
 */
#include "admin/users/users_view.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/shared/row_list.h"
#include "admin/users/user_form.h"
#include "admin/users/user_rows.h"
#include "admin/users/user_scripts.h"
#include "admin/users/users_model.h"
#include "admin/users/users_remote.h"
#include "common/logger.h"
#include "common/text.h"
#include "ui/dialog_buttons.h"
#include "ui/dialogs.h"
#include "ui/form_problem.h"
#include "ui/icons.h"
#include "ui/placeholder.h"
#include "ui/qt_text.h"
#include "ui/tooltip.h"

namespace vx {

namespace {

constexpr const char* kManageText = "Manage remote user accounts, shells, passwords, and admin access.";
constexpr const char* kViewOnlyText =
    "Viewing accounts only. Add a password or use root to create, edit, or remove users.";
constexpr const char* kRightsNeeded = "A stored password or root account is required to manage users.";
constexpr const char* kRootKept = "The root account cannot be deleted.";

// The busy key of the page's one change at a time.
constexpr const char* kWriteKey = "users";

}  // namespace

// The parameter is moved into server_ first, so canManage_ must be computed from the member. This
// relies on server_ being declared before canManage_ in the class.
UsersView::UsersView(QWidget* window, Server server)
    : window_(window), server_(std::move(server)), canManage_(canManageUsers(server_)), page_(window) {
    // Created without a parent: the view owns this widget and deletes it in its destructor. Model
    // and delegate are its children and go with it.
    root_ = new QWidget;
    root_->setObjectName("usersPage");

    auto* title = boldLabel("Users");
    auto* userLabel = new QLabel(q(server_.userLabel()));
    search_ = new QLineEdit;
    search_->setPlaceholderText("Filter user accounts");
    search_->addAction(appIcon(AppIcon::Search), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);

    auto* left = new QVBoxLayout;
    left->addWidget(title);
    left->addWidget(userLabel);
    left->addWidget(search_);
    add_ = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ContentAdd), "Create a new user account.",
                                    [this] { showUserDialog(std::nullopt); });
    refresh_ = newTooltipButtonWithIcon(window_, "", appIcon(AppIcon::ViewRefresh), "Reload remote user accounts.",
                                        [this] { loadAsync(); });
    auto* header = new QHBoxLayout;
    header->addLayout(left, 1);
    header->addWidget(add_, 0, Qt::AlignTop);
    header->addWidget(refresh_, 0, Qt::AlignTop);

    details_ = new QLabel(kManageText);
    details_->setWordWrap(true);
    status_ = new QLabel("Loading users...");

    model_ = new UsersModel(root_);
    // Set before the first load, so rows are never painted with the manage right still at its
    // default of false.
    model_->setButtonState(false, canManage_);
    delegate_ = new UsersDelegate(
        *model_,
        [this](const UserAccount& a, UserButton b) {
            if (b == UserButton::Edit)
                showUserDialog(a);
            else
                confirmDeleteUser(a);
        },
        root_);
    list_ = newRowListView(model_, delegate_);

    auto* box = new QVBoxLayout(root_);
    box->addLayout(header);
    box->addWidget(details_);
    box->addWidget(list_, 1);
    box->addWidget(status_);
    page_.addFailureBanner(box, server_, [this] { loadAsync(); });

    add_->setEnabled(canManage_);
    // With root_ as the context object the connection ends when root_ is deleted, so typing cannot
    // reach a destroyed view.
    QObject::connect(search_, &QLineEdit::textChanged, root_, [this](const QString& t) { applyFilter(t); });
}

// The page helper is closed before the widgets go, since its callbacks write to the labels and the
// model under root_.
UsersView::~UsersView() {
    close();
    // CloudUI releases the root from its layout before destroying the view.
    delete root_;
}

void UsersView::close() { page_.close(); }

void UsersView::loadAsync() {
    setBusy(true);
    status_->setText("Loading users...");
    // The closure captures this copy and not the view, so the blocking load does not depend on the
    // view's lifetime.
    Server server = server_;
    page_.runLoad<std::vector<UserAccount>>(
        [server] { return loadUserAccounts(server); },
        [this](std::vector<UserAccount> users) {
            // Counted before the move, which leaves the source vector with unspecified contents.
            const size_t count = users.size();
            {
                // The lock covers just the swap and must be released before applyFilter, which
                // takes the same mutex; a shared_mutex cannot be locked twice by one thread.
                std::unique_lock lock(mu_);
                users_ = std::move(users);
            }
            details_->setText(canManage_ ? kManageText : kViewOnlyText);
            status_->setText(QString("%1 account(s) loaded").arg(count));
            // Goes through the filter again, so text typed before or during the load still applies
            // to the new accounts.
            applyFilter(search_->text());
            setBusy(false);
        },
        [this](const Error&) {
            setBusy(false);
            if (page_.isClosed()) return;  // a late result of a left page
            status_->setText("User load failed");
        });
}

// Keeps the flag, the two header buttons and the row buttons in step. Reload depends on busy
// alone, while adding also needs the right to manage: a read-only page that is idle has reload
// enabled and add disabled.
void UsersView::setBusy(bool busy) {
    {
        std::unique_lock lock(mu_);
        busy_ = busy;
    }
    refresh_->setEnabled(!busy);
    add_->setEnabled(!busy && canManage_);
    model_->setButtonState(busy, canManage_);
}

bool UsersView::isBusy() const {
    std::shared_lock lock(mu_);
    return busy_;
}

void UsersView::applyFilter(const QString& text) {
    std::vector<UserAccount> shown;
    {
        std::unique_lock lock(mu_);
        // The query is trimmed and lower-cased before matching, so "  Bob " filters as "bob". Each
        // call starts from the full users_ list, so shortening the text brings rows back.
        query_ = toLower(trim(text.toStdString()));
        filtered_ = filterUserAccounts(users_, query_);
        // The model gets its own copy, handed over after the lock ends; the view reset it triggers
        // may run other code that needs the lock.
        shown = filtered_;
    }
    model_->setRows(std::move(shown));
}

std::vector<UserAccount> UsersView::filteredUsers() const {
    std::shared_lock lock(mu_);
    return filtered_;
}

// Builds the dialog and returns while it is open. On accept, the form becomes an account, is
// validated, and goes to submitUserDialog; a refused form stays open with the message shown in it.
void UsersView::showUserDialog(const std::optional<UserAccount>& account) {
    if (!canManage_) {
        showInfoDialog(window_, "Users", kRightsNeeded);
        return;
    }
    const bool editing = account.has_value();
    // For root the admin box is shown but locked, so its role cannot be changed here. Other
    // existing accounts lock only the name.
    const bool root = editing && account->username == "root";
    auto* dialog = new QDialog(window_);
    dialog->setObjectName("userDialog");
    dialog->setWindowTitle(editing ? "Edit User" : "Add User");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedWidth(520);

    auto* name = new QLineEdit;
    name->setObjectName("userName");
    auto* fullName = new QLineEdit;
    fullName->setObjectName("userFullName");
    auto* shell = new QLineEdit;
    shell->setObjectName("userShell");
    shell->setPlaceholderText("/bin/bash");
    auto* password = new QLineEdit;
    password->setObjectName("userPassword");
    password->setEchoMode(QLineEdit::Password);
    password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    password->setPlaceholderText("Leave blank to keep the current password");
    auto* admin = new QCheckBox;
    admin->setObjectName("userAdmin");
    if (editing) {
        name->setText(q(account->username));
        fullName->setText(q(account->fullName));
        shell->setText(q(account->shell));
        admin->setChecked(userShownAsAdmin(*account));
        name->setEnabled(false);
        admin->setEnabled(!root);
    }

    auto* form = new QFormLayout;
    form->addRow("Username", name);
    form->addRow("Full Name", fullName);
    form->addRow("Shell", shell);
    form->addRow("Password", password);
    form->addRow("Admin", admin);
    auto* buttons = newAcceptCancelButtons(dialog, editing ? "Save" : "Create").box;
    auto* problem = newFormProblemLabel("userDialogProblem");
    auto* box = new QVBoxLayout(dialog);
    box->addWidget(problem);
    box->addLayout(form);
    box->addWidget(buttons);

    // The lambda copies the optional account, because the dialog stays open after this function
    // has returned and the caller's reference may be gone by then.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog,
                     [this, dialog, account, name, fullName, shell, password, admin, problem] {
                         // Null means a new account; otherwise the form's values are applied
                         // against the account as it was loaded.
                         const UserAccount* edited = account ? &*account : nullptr;
                         UserAccount changed = userAccountFromForm(edited, name->text().toStdString(),
                                                                   fullName->text().toStdString(),
                                                                   shell->text().toStdString(), admin->isChecked());
                         // Taken as typed (blanks count). A refused form keeps
                         // everything typed; an accepted one lets go of the
                         // password at once.
                         std::string typed = password->text().toStdString();
                         if (auto valid = validateUserAccount(!account, typed, changed); !valid)
                             return showFormProblem(problem, QString::fromStdString(valid.error().message));
                         password->clear();
                         dialog->accept();
                         // Runs last, with the copy in typed, since the password field has already
                         // been emptied.
                         submitUserDialog(account, changed, typed);
                     });
    // The dialog belongs to the window; it must not call into a closed page.
    QObject::connect(root_, &QObject::destroyed, dialog, &QDialog::reject);
    dialog->open();
    // The name field is disabled when editing, so the first field that can be changed gets the
    // focus.
    if (editing) fullName->setFocus();
}

void UsersView::submitUserDialog(const std::optional<UserAccount>& edited, const UserAccount& account,
                                 const std::string& password) {
    // The first argument is true for a new account, which is the case when edited is empty. An
    // error here is shown in its own dialog, as the form is already closed.
    if (auto valid = validateUserAccount(!edited, password, account); !valid) {
        showErrorDialog(window_, valid.error());
        return;
    }
    Server server = server_;
    if (edited) {
        // The update needs both states: loaded is what the server had, account is what it should
        // become. Both are copied into the closure.
        UserAccount loaded = *edited;
        runWriteAction("Edit User", [server, loaded, account, password] {
            return updateRemoteUser(server, loaded, account, password);
        });
    } else {
        runWriteAction("Add User", [server, account, password] { return createRemoteUser(server, account, password); });
    }
}

void UsersView::confirmDeleteUser(const UserAccount& account) {
    // Stops before the question is asked, so root gets an explanation and no confirm dialog.
    if (account.username == "root") {
        showInfoDialog(window_, "Users", kRootKept);
        return;
    }
    // root_ is deleted in the view's destructor, which turns this pointer null. It must be tested
    // before anything is read through this.
    QPointer<QWidget> alive(root_);
    showConfirmDialog(window_, "Delete User",
                      QString("Delete user %1 and remove its home directory?").arg(q(account.username)),
                      [this, alive, account] {
                          if (!alive) return;  // the page was left while the question was open
                          Server server = server_;
                          runWarnedWriteAction("Delete user", [server, account]() -> Result<std::string> {
                              auto outcome = VX_TRY(deleteRemoteUser(server, account));
                              return userDeleteWarning(account.username, outcome);
                          });
                      });
}

// Wraps a plain change as one that may warn: an error passes through unchanged, and success
// becomes an empty string, meaning no warning.
void UsersView::runWriteAction(const QString& label, std::function<Status()> action) {
    runWarnedWriteAction(label, [action = std::move(action)]() -> Result<std::string> {
        VX_TRY_VOID(action());
        return std::string();
    });
}

// The common path of every change. Busy goes on before the action is handed over and stays on
// after success, because the reload takes over and clears it when it ends.
void UsersView::runWarnedWriteAction(const QString& label, std::function<Result<std::string>()> action) {
    setBusy(true);
    status_->setText(label + " ...");
    page_.runWarnedAction(
        kWriteKey, label.toStdString() + " on " + server_.userLabel(), std::move(action),
        [this, label](const std::string& warning) {
            status_->setText(label + (warning.empty() ? " complete" : " complete with a warning"));
            if (!warning.empty()) {
                appLogf("UsersView: %s on %s: %s", label.toStdString().c_str(), server_.userLabel().c_str(),
                        warning.c_str());
                showInfoDialog(window_, "Warning", q(warning));
            }
            loadAsync();
        },
        [this, label](const Error& e) {
            status_->setText(label + " failed");
            // No reload follows a failure, so busy has to be cleared here or the buttons would
            // stay disabled.
            setBusy(false);
            showErrorDialog(window_, e);
        });
}

}  // namespace vx
