// The users page against the throw-away sshd with the real account tools:
// the test user logs in with its stored password and every change goes
// through real sudo. Buttons are clicked where a person would click them.
// The account made here is named "vxtpg" plus the process id and is
// removed even when a step fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "admin/support/local_shell.h"
#include "admin/support/page_e2e.h"
#include "admin/support/test_accounts.h"
#include "admin/users/users_model.h"
#include "admin/users/users_view.h"
#include "app/cloud_ui.h"
#include "common/logger.h"
#include "remote/pool.h"
#include "remote/runners.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "ui/app_activity.h"
#include "ui/dialogs.h"
#include "ui/theme.h"
#include "ui/tooltip.h"
#include "ui/failure_banner.h"

namespace vx {
namespace {

using test::settleBackgroundWork;
using test::waitFor;

// Stale-account cleanup and naming both use this prefix, so an account left behind by an earlier
// run can be found by its name.
constexpr const char* kPrefix = "vxtpg";
// Compared in full with the text in the form, so the space that ends the first literal matters:
// the two pieces join into one sentence.
constexpr const char* kNameRule =
    "username must start with a lowercase letter or underscore and use only lowercase letters, numbers, "
    "underscores, or dashes";

class UsersViewE2E : public test::PageE2E {
protected:
    void SetUp() override {
        PageE2E::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so without this
        // check the account work below would still run.
        if (IsSkipped() || HasFatalFailure()) return;
        test::removeStaleTestAccounts(kPrefix);
        name_ = test::testAccountName(kPrefix);
        // The log goes to a file of this test, so a search in it cannot match lines written by
        // another one.
        resetAppLoggerForTest(logs_.file("app.log"));
        // Returning true answers yes to the question, and the question is kept so a test can check
        // its wording. The lambda captures this fixture, so TearDown has to take it out again.
        setConfirmInterceptor([this](const QString& title, const QString& text) {
            confirms_.push_back((title + ": " + text).toStdString());
            return true;
        });
        // open() gives the page the size of this window, so the row rectangles used for clicks
        // depend on it.
        window_.resize(900, 700);
    }
    void TearDown() override {
        // Removed first, because the interceptor points into the fixture that is about to go away.
        setConfirmInterceptor({});
        PageE2E::TearDown();  // no session of the account stays open after it
        resetAppLoggerForTest("");
        test::removeTestAccount(name_);
    }
    // The caught dialogs as "Title: text".
    std::vector<std::string> dialogs() const {
        // Converted to std::string so that gtest prints the text readably in failure messages and
        // the tests can use find and rfind on it.
        std::vector<std::string> out;
        for (const auto& d : dialogs_) out.push_back(d.toStdString());
        return out;
    }

    // Builds the page inside the window, shown, and waits for its first load.
    std::unique_ptr<UsersView> open(const Server& server) {
        // The caller owns the view, while the window belongs to the fixture. A view held in a test
        // body is therefore destroyed before the window it sits in.
        auto view = std::make_unique<UsersView>(&window_, server);
        view->root()->setParent(&window_);
        view->root()->resize(window_.size());
        window_.show();
        view->root()->show();
        // Checked before start(): the constructor sets this text by itself, and the activity count
        // below shows that no work has begun yet.
        EXPECT_EQ(view->statusLabel()->text(), "Loading users...");
        EXPECT_EQ(appActivityCount(), 0) << "construction starts nothing";
        view->start();
        EXPECT_TRUE(view->isBusy());
        // Returns once the load has ended, well or badly, so callers can look at the list or the
        // failure straight away.
        settleBackgroundWork();
        return view;
    }
    // The names listed, and the status line that must count exactly them.
    static std::set<std::string> names(const UsersView& view) {
        // A set makes the comparison independent of list order. Duplicate names would collapse
        // here, but loadedLine() counts the list itself.
        std::set<std::string> out;
        for (const auto& a : view.filteredUsers()) out.insert(a.username);
        return out;
    }
    // With 3 accounts listed this gives "3 account(s) loaded". It counts the filtered list, so the
    // tests compare it while the search box is empty.
    static std::string loadedLine(const UsersView& view) {
        return std::to_string(view.filteredUsers().size()) + " account(s) loaded";
    }
    // Hands back a copy, not a reference into the list, so an account read before a reload can
    // still be compared with the one read after it.
    std::optional<UserAccount> shown(const UsersView& view, const std::string& name) {
        for (const auto& a : view.filteredUsers())
            if (a.username == name) return a;
        return std::nullopt;
    }
    // Searches the rows as displayed, so the result depends on the current filter and order. Look
    // the row up again after a reload or a new search; -1 means the name is not shown.
    int rowOf(const UsersView& view, const std::string& name) {
        auto* m = view.listView()->model();
        for (int i = 0; i < m->rowCount(); ++i)
            if (m->index(i, 0).data().toString().toStdString() == name) return i;
        return -1;
    }
    // A left click on a row button, through the list's viewport.
    void clickRowButton(UsersView& view, const std::string& name, UserButton button) {
        int row = rowOf(view, name);
        // A fatal assertion in a helper leaves just the helper. The calling test goes on and fails
        // at its next check.
        ASSERT_GE(row, 0) << name << " not in the list";
        QListView* list = view.listView();
        // Scroll first, then ask for the rectangle: visualRect is relative to the viewport, and a
        // row out of sight would give a point outside it.
        list->scrollTo(list->model()->index(row, 0));
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        // The delegate that lays out the row buttons is asked for the place, so the click follows
        // a change of layout.
        const QPoint at = UsersDelegate::buttonRect(rect, button).center();
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            // Both events name the left button as the cause, but the set of held buttons is empty
            // on release, because by then it is up. That is how Qt reports a real click.
            QMouseEvent ev(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                           type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers synchronously, so whatever the click triggers directly, such as
            // the delete question, has happened when the helper returns.
            QApplication::sendEvent(list->viewport(), &ev);
        }
    }
    // Polls for up to 5 seconds for a visible form inside the window. If none was ever found the
    // result is null, so callers assert on it before using the fields.
    QDialog* dialog() {
        QDialog* d = nullptr;
        waitFor([&] { return (d = window_.findChild<QDialog*>("userDialog")) != nullptr && d->isVisible(); }, 5000);
        return d;
    }
    // Finds a child by object name and type together. A missing child, or one of another type, is
    // recorded as a failure and comes back as null.
    template <class W>
    W* field(QDialog* d, const char* name) {
        auto* w = d->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Picks the button by its visible label and stops at the first match; the failure line is
    // reached when no label fits. click() does nothing on a disabled button, so a press without
    // effect shows up in the checks that follow.
    void press(QDialog* d, const QString& label) {
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text() == label) return b->click();
        ADD_FAILURE() << "no button " << label.toStdString();
    }
    // With VX_SCREENSHOT_DIR set (a run under Xvfb), saves what a person sees.
    static void screenshot(QWidget* w, const char* name) {
        const char* dir = std::getenv("VX_SCREENSHOT_DIR");
        if (!dir || !w) return;
        // Static, so the theme is installed once per process and not until a first picture is
        // really taken. Runs without screenshots keep the plain look.
        static bool themed = false;  // the window's look, as CloudUI installs it
        if (!themed) ScalableTheme().install(*qApp);
        themed = true;
        // Lets pending layout and paint events run, so the picture shows the finished widget.
        QApplication::processEvents();
        w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
    void closeDialogs() {
        // Used before a new form is opened, so that dialog() does not pick up the visible form of
        // the previous round.
        for (auto* d : window_.findChildren<QDialog*>()) d->reject();
        QApplication::processEvents();
    }
    // Who the account is and its shell, from a login of its own.
    Result<std::string> loginAs(const std::string& password) {
        // Logs in under a new server id each time, apart from the page's own. The output has two
        // lines, the user name and the shell, for example the name followed by /bin/bash. A
        // refused login comes back as an error that the tests can check as a boolean.
        return test::runAsAccount(server_->userServer(++loginId_), name_, password, "id -un; echo \"$SHELL\"");
    }

    test::TempDir logs_;
    std::string name_;
    // Incremented before use, so the logins get 201, 202 and so on, clear of the small ids 0 to 6
    // the tests give to the servers of their pages.
    int64_t loginId_ = 200;
    std::vector<std::string> confirms_;
};

// One account goes through its whole life here, and each stage builds on the one before: create,
// log in, filter, edit, log in again, delete. The fatal assertions stop the test where a later
// stage would have nothing to work on.
TEST_F(UsersViewE2E, CreateLogInEditAndDeleteThroughThePage) {
    Server admin = server_->userServer(1);
    auto view = open(admin);
    // The streamed message is evaluated on failure alone, so front() is not called on an empty
    // list.
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    // The page is compared with its own earlier list, and the accounts
    // lock keeps other tests from adding or removing accounts meanwhile.
    const std::set<std::string> before = names(*view);
    // If the name were already there, the comparison with one added account further down would
    // prove nothing.
    ASSERT_FALSE(before.contains(name_));
    EXPECT_EQ(view->statusLabel()->text().toStdString(), loadedLine(*view));
    EXPECT_EQ(view->detailsLabel()->text(), "Manage remote user accounts, shells, passwords, and admin access.");
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->refreshButton()->isEnabled());

    // Create: empty shell, administrator, a password full of shell syntax.
    const std::string first = "x'y\"z $(id) `id` ;|&:";
    view->addButton()->click();
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Add User");
    EXPECT_EQ(d->width(), 520);
    auto* password = field<QLineEdit>(d, "userPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->placeholderText(), "Leave blank to keep the current password");
    EXPECT_EQ(field<QLineEdit>(d, "userShell")->placeholderText(), "/bin/bash");
    // Typed with a space on each side, yet the account is later listed under the bare name, so the
    // form has to trim it. The quotes in the full name on the next line test quoting on the way to
    // the server.
    field<QLineEdit>(d, "userName")->setText(QString::fromStdString(" " + name_ + " "));
    field<QLineEdit>(d, "userFullName")->setText("Page 'Tester'");
    // Pasted unquoted into a shell command, this text would be split, substituted or cut. The
    // login below with exactly the same text proves it arrived unchanged.
    password->setText(QString::fromStdString(first));
    field<QCheckBox>(d, "userAdmin")->setChecked(true);
    screenshot(d, "users-add-dialog");
    press(d, "Create");
    // The checks from here to the settle call look at the busy state, so they must run before
    // background work gets a chance to finish.
    EXPECT_EQ(view->statusLabel()->text(), "Add User ...");
    EXPECT_TRUE(view->isBusy());
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_FALSE(view->refreshButton()->isEnabled());
    // The row buttons are off as well while a change runs, not just the two buttons of the page.
    // Row 0 stands for the list.
    EXPECT_FALSE(view->model().buttons(0).edit);
    settleBackgroundWork();
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    EXPECT_EQ(view->statusLabel()->text().toStdString(), loadedLine(*view));
    // Comparing the complete set also catches an account that vanished or a second one that
    // appeared, which a search for the new name would miss.
    std::set<std::string> withNew = before;
    withNew.insert(name_);
    EXPECT_EQ(names(*view), withNew) << "the reload lists exactly one more account, the new one";
    EXPECT_FALSE(view->isBusy());
    auto a = shown(*view, name_);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->fullName, "Page 'Tester'");
    // The shell field was left empty, so the account gets the value the placeholder shows.
    EXPECT_EQ(a->shell, "/bin/bash");
    EXPECT_TRUE(a->admin) << a->groups;
    // The list shows what the page read back; a separate login shows that the account and its
    // password work.
    auto login = loginAs(first);
    ASSERT_TRUE(login) << login.error().what();
    EXPECT_EQ(*login, name_ + "\n/bin/bash");

    // The filter finds it by name, home and uid; not by gid alone.
    view->searchEntry()->setText(QString::fromStdString(" " + name_ + " "));
    EXPECT_EQ(view->listView()->model()->rowCount(), 1);
    // The home path is typed in capitals and still finds one row, so the search ignores case.
    view->searchEntry()->setText(QString::fromStdString(a->home).toUpper());
    EXPECT_EQ(view->listView()->model()->rowCount(), 1);
    // The filter has to go before the row lookup and the later comparisons, which expect the full
    // list.
    view->searchEntry()->clear();
    view->listView()->scrollTo(view->listView()->model()->index(rowOf(*view, name_), 0));
    screenshot(&window_, "users-page");

    // Edit with the row's button: shell, full name, password, admin group.
    const std::string second = " second pass ";
    clickRowButton(*view, name_, UserButton::Edit);
    d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), "Edit User");
    screenshot(d, "users-edit-dialog");
    auto* name = field<QLineEdit>(d, "userName");
    EXPECT_EQ(name->text().toStdString(), name_);
    // The name tells which account is being edited, so it can be read but not changed here.
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(field<QLineEdit>(d, "userFullName")->text(), "Page 'Tester'");
    EXPECT_TRUE(field<QCheckBox>(d, "userAdmin")->isChecked());
    EXPECT_TRUE(field<QCheckBox>(d, "userAdmin")->isEnabled());
    // Starts empty, as leaving it blank means the current password stays.
    EXPECT_TRUE(field<QLineEdit>(d, "userPassword")->text().isEmpty());
    field<QLineEdit>(d, "userFullName")->setText("Renamed");
    field<QLineEdit>(d, "userShell")->setText("/bin/sh");
    // This password begins and ends with a space. Unlike the name and the search text it must not
    // be trimmed, which the second login checks by sending it with both spaces.
    field<QLineEdit>(d, "userPassword")->setText(QString::fromStdString(second));
    field<QCheckBox>(d, "userAdmin")->setChecked(false);
    press(d, "Save");
    EXPECT_EQ(view->statusLabel()->text(), "Edit User ...");
    settleBackgroundWork();
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    auto b = shown(*view, name_);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->fullName, "Renamed");
    EXPECT_EQ(b->shell, "/bin/sh");
    EXPECT_FALSE(b->admin) << b->groups;
    // The same uid shows that the account was changed in place, not deleted and made again.
    EXPECT_EQ(b->uid, a->uid);
    // An error is the expected result here: once the new password is set, the first one must be
    // refused.
    EXPECT_FALSE(loginAs(first)) << "the old password still works";
    login = loginAs(second);
    ASSERT_TRUE(login) << login.error().what();
    EXPECT_EQ(*login, name_ + "\n/bin/sh");

    // Delete with the row's button, after the question.
    clickRowButton(*view, name_, UserButton::Delete);
    // The interceptor answered during the click, so the question is already recorded. The
    // assertion also guards the index on the next line.
    ASSERT_EQ(confirms_.size(), 1u);
    EXPECT_EQ(confirms_[0], "Delete User: Delete user " + name_ + " and remove its home directory?");
    EXPECT_EQ(view->statusLabel()->text(), "Delete user ...");
    settleBackgroundWork();
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    EXPECT_FALSE(shown(*view, name_));
    EXPECT_EQ(view->statusLabel()->text().toStdString(), loadedLine(*view));
    EXPECT_EQ(names(*view), before);
    // The path comes from the copy taken after creation, since the account itself is no longer
    // listed.
    EXPECT_FALSE(std::filesystem::exists(a->home));

    // No password reached the log.
    const std::string log = test::readTextFile(logs_.file("app.log"));
    // Guards the two searches below: with an empty log they would pass without proving anything.
    EXPECT_NE(log.find("dialSSHClient"), std::string::npos) << "the log was not written here";
    // Searched without the outer spaces, so a trimmed form of the password would be found too.
    EXPECT_EQ(log.find("second pass"), std::string::npos);
    // The opening part is enough, and it also finds a log line that cut the password short.
    EXPECT_EQ(log.find("x'y\"z"), std::string::npos);
}

// userdel -r removes the account and then fails on a home folder holding
// an immutable file: the account is gone, so the page reports a success
// with a warning naming the folder left, not a failed delete.
TEST_F(UsersViewE2E, DeleteThatLeavesTheHomeFolderIsASuccessWithAWarning) {
    // The test needs the path before the account exists, so it is written out and not read from
    // the page.
    const std::string home = "/home/" + name_;
    // Name and path reach the scripts as environment variables, so the script text stays fixed and
    // the values can be quoted there.
    const std::vector<std::string> env{"N=" + name_, "H=" + home};
    // The steps are chained, so a failure in any of them, for example a file system that refuses
    // the immutable flag, gives a non-zero exit code and stops the test below.
    auto made = test::runLocalScript("useradd -m \"$N\" && touch \"$H/pinned\" && chattr +i \"$H/pinned\"", "", env);
    // Declared before the first assertion, so its destructor also runs when the setup fails
    // halfway.
    struct Undo {
        std::vector<std::string> env;
        // The flag has to be cleared first, as rm cannot delete an immutable file even for root.
        ~Undo() { test::runLocalScript("chattr -i \"$H/pinned\" 2>/dev/null; rm -rf \"$H\"", "", env); }
    } undo{env};
    ASSERT_EQ(made.exitCode, 0) << made.output;

    auto view = open(server_->userServer(6));
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    ASSERT_TRUE(shown(*view, name_));
    clickRowButton(*view, name_, UserButton::Delete);
    ASSERT_EQ(confirms_.size(), 1u);
    settleBackgroundWork();
    // Exactly one dialog: the warning must not come with a second message about a failed delete.
    ASSERT_EQ(dialogs_.size(), 1u);
    const std::string told = "Warning: User " + name_ + " was deleted, but its home folder " + home +
                             " was left in place. userdel said: ";
    // rfind with position 0 looks at the start alone, so this is a starts-with test. What userdel
    // said follows after it.
    EXPECT_EQ(dialogs()[0].rfind(told, 0), 0u) << dialogs()[0];
    EXPECT_NE(dialogs()[0].find("error removing directory " + home), std::string::npos) << dialogs()[0];
    EXPECT_EQ(view->statusLabel()->text().toStdString(), loadedLine(*view)) << "the page reloaded";
    EXPECT_FALSE(shown(*view, name_));
    EXPECT_TRUE(std::filesystem::exists(home + "/pinned"));
    // Cuts the 9 characters of "Warning: " because the title belongs to the dialog; the rest must
    // stand in the log.
    EXPECT_NE(test::readTextFile(logs_.file("app.log")).find(told.substr(9)), std::string::npos);
}

TEST_F(UsersViewE2E, RootIsKeptAndBadInputIsRefusedInPlace) {
    auto view = open(server_->rootServer(2));
    // Kept to show later that refused input leaves the status line as it was.
    const QString loaded = view->statusLabel()->text();

    // Root: editable, never deletable; its admin box is fixed.
    const int root = rowOf(*view, "root");
    ASSERT_GE(root, 0);
    EXPECT_TRUE(view->model().buttons(root).edit);
    EXPECT_FALSE(view->model().buttons(root).remove);
    EXPECT_STREQ(view->model().buttons(root).removeHelp, "The root account cannot be deleted.");
    // First way in: a click where the delete button is drawn must not even ask.
    clickRowButton(*view, "root", UserButton::Delete);
    EXPECT_TRUE(confirms_.empty());
    // Second way in: calling the method directly goes past the button, so it must refuse by itself
    // and say why.
    view->confirmDeleteUser(*shown(*view, "root"));
    EXPECT_TRUE(confirms_.empty());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs()[0], "Users: The root account cannot be deleted.");
    // Emptied so that the counts further down start from zero.
    dialogs_.clear();
    clickRowButton(*view, "root", UserButton::Edit);
    QDialog* d = dialog();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(field<QCheckBox>(d, "userAdmin")->isChecked());
    EXPECT_FALSE(field<QCheckBox>(d, "userAdmin")->isEnabled());
    EXPECT_FALSE(field<QLineEdit>(d, "userName")->isEnabled());
    screenshot(d, "users-root-dialog");
    press(d, "Cancel");
    QApplication::processEvents();

    // Invalid input: the form stays open with the reason at its top and
    // everything typed still in it; nothing sent, the page unchanged.
    struct Case {
        const char* name;
        const char* shell;
        const char* password;
        const char* error;
    } cases[] = {
        {"Capital", "", "pw", kNameRule},
        {"vxtpgx", "bin/sh", "pw", "shell must be an absolute path"},
        {"vxtpgx", "", "", "password is required for new users"},
    };
    // Each row breaks one rule and keeps the others: a capital first letter, a shell path without
    // a leading slash, and a new user without a password. An empty shell is allowed, so the first
    // row fails for its name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        closeDialogs();
        view->showUserDialog(std::nullopt);
        d = dialog();
        ASSERT_NE(d, nullptr);
        field<QLineEdit>(d, "userName")->setText(c.name);
        field<QLineEdit>(d, "userShell")->setText(c.shell);
        field<QLineEdit>(d, "userPassword")->setText(c.password);
        press(d, "Create");
        EXPECT_FALSE(view->isBusy());
        // No activity means the form refused the input by itself, before anything was sent to the
        // server.
        EXPECT_EQ(appActivityCount(), 0);
        EXPECT_TRUE(dialogs_.empty());
        // Compares pointers: it must be the very same form, not a new one with the values filled
        // in again.
        ASSERT_EQ(dialog(), d) << "the form stays open";
        EXPECT_TRUE(d->isVisible());
        auto* problem = d->findChild<QLabel*>("userDialogProblem");
        ASSERT_NE(problem, nullptr);
        EXPECT_FALSE(problem->isHidden());
        EXPECT_EQ(problem->text().toStdString(), c.error);
        EXPECT_EQ(field<QLineEdit>(d, "userName")->text(), c.name);
        EXPECT_EQ(field<QLineEdit>(d, "userShell")->text(), c.shell);
        EXPECT_EQ(field<QLineEdit>(d, "userPassword")->text(), c.password);
        EXPECT_EQ(view->statusLabel()->text(), loaded);
    }

    // A change the server refuses: the runner's text in the dialog.
    closeDialogs();
    view->showUserDialog(std::nullopt);
    d = dialog();
    ASSERT_NE(d, nullptr);
    // The name passes the form's own rule but exists on the server, so this refusal has to come
    // from there.
    field<QLineEdit>(d, "userName")->setText("root");
    field<QLineEdit>(d, "userPassword")->setText("pw");
    press(d, "Create");
    settleBackgroundWork();
    EXPECT_EQ(view->statusLabel()->text(), "Add User failed");
    EXPECT_FALSE(view->isBusy());
    EXPECT_TRUE(view->addButton()->isEnabled());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_NE(dialogs()[0].find("user already exists: root"), std::string::npos) << dialogs()[0];
}

TEST_F(UsersViewE2E, WithoutRootOrPasswordTheListIsReadOnly) {
    Server viewer = server_->userServer(3);
    // Without a password there is nothing to give to sudo, and the user is not root, so the page
    // can list accounts but not change them.
    viewer.password.clear();
    // The test user logs in with the fixture's root key authorised for it.
    ASSERT_TRUE(server_->authorizeKey(viewer.username, test::readTextFile(server_->dir() + "/root_key.pub")));
    // The key takes over the login from the cleared password, and it counts once the flag on the
    // next line is set.
    viewer.privateKey = server_->rootPrivateKey();
    viewer.keyEnabled = true;
    auto view = open(viewer);
    ASSERT_TRUE(dialogs_.empty()) << dialogs().front();
    EXPECT_EQ(view->detailsLabel()->text(),
              "Viewing accounts only. Add a password or use root to create, edit, or remove users.");
    EXPECT_FALSE(view->addButton()->isEnabled());
    EXPECT_TRUE(view->refreshButton()->isEnabled());
    // An empty list would let the loop below pass without checking a row.
    ASSERT_GT(view->listView()->model()->rowCount(), 0);
    screenshot(&window_, "users-read-only");
    for (int i = 0; i < view->listView()->model()->rowCount(); ++i) {
        EXPECT_FALSE(view->model().buttons(i).edit);
        EXPECT_FALSE(view->model().buttons(i).remove);
    }
    // Calls the method directly, past the disabled button: it must explain itself in a message and
    // open no form.
    view->showUserDialog(std::nullopt);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs()[0], "Users: A stored password or root account is required to manage users.");
    EXPECT_EQ(window_.findChild<QDialog*>("userDialog"), nullptr);
}

TEST_F(UsersViewE2E, AFailedLoadKeepsThePageUsable) {
    Server nowhere = server_->userServer(4);
    // Has to live until the load has ended, so it is declared before the page is opened.
    const test::RefusingLoopbackPort refusing;
    nowhere.host = "127.0.0.1:" + std::to_string(refusing.port());
    auto view = open(nowhere);
    EXPECT_EQ(view->statusLabel()->text(), "User load failed");
    EXPECT_TRUE(dialogs_.empty()) << "the banner, not a dialog, says why";
    auto* banner = view->root()->findChild<FailureBanner*>("failureBanner");
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->isVisibleTo(view->root()));
    // The reason names the port that was tried, so a wrong port in the server entry is easy to
    // spot.
    EXPECT_EQ(banner->reasonText(), QString("Connection refused on port %1").arg(refusing.port()));
    EXPECT_FALSE(view->isBusy());
    // Refresh is the way to try again, so it must come back after a failure.
    EXPECT_TRUE(view->refreshButton()->isEnabled());
}

TEST_F(UsersViewE2E, ALoadThatEndsAfterLeavingIsDropped) {
    // Built by hand because open() waits for the load, while here close() has to come before the
    // load ends.
    UsersView view(&window_, server_->userServer(5));
    view.start();
    view.close();
    // Gives the late result time to arrive. Checking sooner would pass even if the page still took
    // it in.
    settleBackgroundWork();
    EXPECT_TRUE(view.filteredUsers().empty());
    EXPECT_EQ(view.statusLabel()->text(), "Loading users...");
    EXPECT_TRUE(dialogs_.empty());
}

// The page inside the real main window, for a person to look at: run under
// Xvfb with VX_SCREENSHOT_DIR set and QT_QPA_PLATFORM=xcb.
TEST_F(UsersViewE2E, InTheMainWindow) {
    const char* dir = std::getenv("VX_SCREENSHOT_DIR");
    if (!dir) GTEST_SKIP() << "set VX_SCREENSHOT_DIR (under Xvfb)";
    auto store = Store::open();
    ASSERT_TRUE(store) << store.error().what();
    Server u = server_->userServer(0);
    ASSERT_TRUE((*store)->addServer("web-1", "", "", u.host, u.username, u.password));
    {
        // The inner block destroys the window and its pages before the store they refer to is
        // closed.
        PageRegistry pages;
        pages[PageKind::Users] = [](const PageRequest& r) -> std::unique_ptr<PageView> {
            return std::make_unique<UsersView>(r.host.hostWindow(), r.servers.front());
        };
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        CloudUI ui(*app, **store, std::move(pages));
        ui.window()->show();
        for (QSize size : {QSize(1400, 900), QSize(1000, 680)}) {
            ui.window()->resize(size);
            // Shown again for each size, so the view is fetched anew below and not kept from the
            // round before.
            ui.showUsersPage();
            auto* users = dynamic_cast<UsersView*>(ui.activeView());
            ASSERT_NE(users, nullptr);
            settleBackgroundWork();
            EXPECT_TRUE(users->statusLabel()->text().endsWith("account(s) loaded"));
            users->searchEntry()->setText("spool");
            // The condition never holds, so this is a plain pause of 300 ms that lets the window
            // settle before the picture.
            waitFor([] { return false; }, 300);
            ui.window()->grab().save(QString(dir) + QString("/users-window-%1x%2.png").arg(size.width()).arg(size.height()));
        }
        ui.window()->close();
    }
    ASSERT_TRUE((*store)->close());
}

}  // namespace
}  // namespace vx
