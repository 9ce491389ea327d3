// The SSH page inside the real main window against the throw-away sshd:
// kept and fresh shells between visits, quick commands, the typed-cd
// tracker, bookmarks, file drops and closing the window with shells open.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>

#include "app/cloud_ui.h"
#include "remote/pool.h"
#include "store/file_data_key.h"
#include "store/store.h"
#include "support/gui_wait.h"
#include "support/ssh_test_server.h"
#include "support/sshd_suite.h"
#include "support/switchable_port.h"
#include "terminal/page/shell_view.h"
#include "terminal/page/ssh_page.h"
#include "terminal/page/terminal_widget.h"
#include "ui/background_work.h"
#include "ui/dialogs.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

using test::waitFor;

// Established TCP connections to the local `port` (either side of them),
// from the kernel's table: how many of the app's connections are still up.
int establishedConnections(int port) {
    int count = 0;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            char local[128] = {}, remote[128] = {};
            unsigned state = 0;
            if (std::sscanf(line.c_str(), "%*d: %127s %127s %x", local, remote, &state) != 3) continue;
            auto portOf = [](const char* addr) { return static_cast<int>(std::strtol(std::strchr(addr, ':') + 1, nullptr, 16)); };
            if (state == 1 && portOf(remote) == port) ++count;
        }
    }
    return count;
}

// A folder on this machine (which is also the "remote" one) that the test
// user may write into.
class SharedFolder {
public:
    explicit SharedFolder(const std::string& name) {
        path_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
        std::filesystem::create_directories(path_);
        chmod(path_.c_str(), 0777);
    }
    ~SharedFolder() { std::filesystem::remove_all(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class SshPageE2E : public test::SshdSuite {
protected:
    static void SetUpTestSuite() {
        if (geteuid() == 0) startServer();
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "needs root (test sshd)";
        QSettings().clear();
        home_ = std::make_unique<test::TempHome>();
        storeDir_ = std::make_unique<SharedFolder>("vx-ssh-page-store");
        auto opened = Store::open(storeDir_->path() + "/servers.db",
                                  std::make_shared<FileDataKeyProvider>(storeDir_->path() + "/secrets.key"));
        ASSERT_TRUE(opened) << opened.error().message;
        store_ = std::move(*opened);
        setDialogInterceptor([this](const QString& title, const QString& text) { dialogs_ << title + ": " + text; });
    }
    void TearDown() override {
        ui_.reset();
        setDialogInterceptor(nullptr);
        setConfirmInterceptor(nullptr);
        sharedBackgroundSSH().closeAll();
        if (store_) (void)store_->close();
        store_.reset();
        storeDir_.reset();
        home_.reset();
    }

    // The test user's login, or root's with the fixture's key (host and
    // user name are unique in the store).
    int64_t addServer(const std::string& name, bool root = false) {
        const Server s = root ? server_->rootServer(0) : server_->userServer(0);
        auto added = store_->addServer(name, s.publicKey, s.privateKey, s.host, s.username, s.password);
        if (!added) throw std::runtime_error(added.error().message);
        return added->id;
    }
    // The main window with the SSH page as its only real page; the SSH page
    // is the first page shown.
    CloudUI& start() {
        StatusProbes offline{
            .checkConnection = [](const Server&) -> Status { return fail(ErrorCode::Connect, "offline"); },
            .ping = [](const Server&) { return std::string("-"); },
            .resolveIP = [](const Server& s) { return s.host; },
            .hostname = [](const Server&) { return std::string(); },
        };
        PageRegistry pages{{PageKind::Ssh, makeSshPage}};
        ui_ = std::make_unique<CloudUI>(*qApp, *store_, std::move(pages), CloudUI::CloseHooks{}, std::move(offline));
        ui_->window()->resize(1200, 800);
        ui_->window()->show();
        return *ui_;
    }
    ShellView* shell() const {
        return ui_->currentContent() ? ui_->currentContent()->findChild<ShellView*>() : nullptr;
    }
    ShellView* connectedShell() {
        ShellView* view = nullptr;
        const bool ok = waitFor([&] { return (view = shell()) && view->statusText() == "Connected"; }, 30000);
        EXPECT_TRUE(ok) << (view ? view->statusText().toStdString() + "\n" + view->terminal()->visibleText() : "no view");
        return ok ? view : nullptr;
    }
    static bool shows(ShellView* view, const std::string& text, int ms = 15000) {
        return waitFor([&] { return view->terminal()->plainText().find(text) != std::string::npos; }, ms);
    }
    TooltipButton* button(const QString& text) const {
        for (auto* b : ui_->currentContent()->findChildren<TooltipButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    bool showsLabel(const QString& text) const {
        for (auto* l : ui_->currentContent()->findChildren<QLabel*>())
            if (l->text() == text) return true;
        return false;
    }
    TooltipButton* buttonWithTip(const QString& tip) const {
        for (auto* b : ui_->currentContent()->findChildren<TooltipButton*>())
            if (b->toolTip() == tip) return b;
        return nullptr;
    }
    void leaveAndReturn() {
        ui_->menuButton(PageKind::Services)->click();
        QApplication::processEvents();
        ui_->menuButton(PageKind::Ssh)->click();
        QApplication::processEvents();
        // The old header goes with deleteLater: gone before anyone looks.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The test user's login reached through `port`, which the test cuts.
    int64_t addServerThrough(const test::SwitchablePort& port) {
        const Server s = server_->userServer(0);
        auto added = store_->addServer("through a port", "", "", "127.0.0.1:" + std::to_string(port.port()),
                                       s.username, s.password);
        if (!added) throw std::runtime_error(added.error().message);
        return added->id;
    }

    std::unique_ptr<test::TempHome> home_;
    std::unique_ptr<SharedFolder> storeDir_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<CloudUI> ui_;
    QStringList dialogs_;
};

TEST_F(SshPageE2E, PersistentShellKeepsTheSessionAndOffReconnects) {
    addServer("one");
    start();
    QPointer<ShellView> first = connectedShell();
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->runCommand("echo kept-$((6*7))"));
    ASSERT_TRUE(shows(first, "kept-42"));

    // On (the default): the same view, still connected, with its scrollback.
    leaveAndReturn();
    ASSERT_EQ(shell(), first.data());
    EXPECT_EQ(first->statusText(), "Connected");
    EXPECT_NE(first->terminal()->plainText().find("kept-42"), std::string::npos);

    // Off: the next visit builds a new view and dials again.
    auto* keep = ui_->currentContent()->findChild<QCheckBox*>();
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(keep->text(), "Persistent shell");
    keep->setChecked(false);
    EXPECT_FALSE(QSettings().value("ssh.keep_shell").toBool());
    leaveAndReturn();
    EXPECT_TRUE(first.isNull()) << "the old view is closed and gone";
    ShellView* second = connectedShell();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->terminal()->plainText().find("kept-42"), std::string::npos);
    QPointer<ShellView> secondGuard = second;
    leaveAndReturn();
    EXPECT_TRUE(secondGuard.isNull());
    EXPECT_NE(connectedShell(), nullptr);
}

TEST_F(SshPageE2E, QuickCommandsTypedCdAndRootButton) {
    SharedFolder dir("vx-ssh-page-list");
    std::ofstream(dir.path() + "/listed-file.txt") << "x";
    addServer("one");
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);

    // A cd typed on the keyboard moves the tracked folder.
    view->terminal()->setFocus();
    QTest::keyClicks(view->terminal(), QString::fromStdString("cd " + dir.path()));
    QTest::keyClick(view->terminal(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return view->currentDirectory() == dir.path(); }, 5000)) << view->currentDirectory();
    ASSERT_TRUE(view->runCommand("pwd"));
    EXPECT_TRUE(shows(view, dir.path()));

    button("List")->click();
    EXPECT_TRUE(shows(view, "listed-file.txt"));
    button("Long List")->click();
    EXPECT_TRUE(shows(view, "total "));
    button("Disks")->click();
    EXPECT_TRUE(shows(view, "Filesystem"));
    button("Clear")->click();
    EXPECT_TRUE(waitFor([&] { return view->terminal()->visibleText().find("Filesystem") == std::string::npos; }));

    auto* copy = buttonWithTip("Copy the shell output to the clipboard.");
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->icon().isNull());
    copy->click();
    EXPECT_EQ(view->statusText(), "Shell output copied");

    // cd /tmp typed through the terminal's input path as well.
    ASSERT_TRUE(view->terminal()->sendAndTrack("cd /tmp\r"));
    EXPECT_EQ(view->currentDirectory(), "/tmp");

    // The root button types "su -" (the password prompt is the user's).
    button("root")->click();
    EXPECT_EQ(view->statusText(), "Requested root shell");
    EXPECT_TRUE(shows(view, "Password:"));
    // Cancelled: the status follows the shell back to its prompt.
    QTest::keyClick(view->terminal(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return view->statusText() == "Connected"; }, 15000)) << view->statusText().toStdString();
}

TEST_F(SshPageE2E, ClickedButtonsLeaveTheKeyboardWithTheTerminal) {
    addServer("one");
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);
    QApplication::setActiveWindow(ui_->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(ui_->window()));
    view->terminal()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == view->terminal(); }, 5000));
    QList<QAbstractButton*> clicked{button("Clear"), button("List"), button("Long List"),
                                    buttonWithTip("Copy the shell output to the clipboard."),
                                    ui_->currentContent()->findChild<QCheckBox*>()};
    for (QAbstractButton* b : clicked) {
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(QApplication::focusWidget(), view->terminal()) << b->text().toStdString() << b->toolTip().toStdString();
    }
    // Typing goes to the shell.
    QTest::keyClicks(QApplication::focusWidget(), "echo typed-$((40+2))");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(shows(view, "typed-42"));
}

// A page kept with its shell follows the server's record when it was
// edited meanwhile.
TEST_F(SshPageE2E, AKeptPageFollowsEditsOfItsServer) {
    const int64_t id = addServer("one");
    start();
    QPointer<ShellView> view = connectedShell();
    ASSERT_TRUE(view);
    const Server before = view->server();
    EXPECT_TRUE(showsLabel(QString::fromStdString(before.userLabel())));
    const std::string port = before.host.substr(before.host.rfind(':'));
    auto edited = store_->updateServer(id, "renamed", before.publicKey, before.privateKey, "localhost" + port,
                                       before.username, before.password);
    ASSERT_TRUE(edited) << edited.error().message;
    leaveAndReturn();
    ASSERT_EQ(shell(), view.data()) << "the shell was kept";
    EXPECT_EQ(view->server().host, "localhost" + port);
    EXPECT_TRUE(showsLabel(QString::fromStdString(edited->userLabel())));
    EXPECT_FALSE(showsLabel(QString::fromStdString(before.userLabel())));
}

TEST_F(SshPageE2E, BookmarksAddOpenAndDelete) {
    SharedFolder base("vx-ssh-page-marks");
    const std::string odd = base.path() + "/it's a dir";
    std::filesystem::create_directories(odd);
    const int64_t id = addServer("one");
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(showsLabel("No directory bookmarks yet.")) << "a server without bookmarks says so";
    ASSERT_TRUE(view->changeDirectory(odd));

    // The add dialog offers the tracked folder; Save stores it and rebuilds the page.
    auto* add = buttonWithTip("Bookmark the current remote directory.");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(add->icon().isNull());
    QString offeredPath;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Add Bookmark");
        auto edits = dialog->findChildren<QLineEdit*>();
        ASSERT_EQ(edits.size(), 2);
        offeredPath = edits[1]->text();
        edits[0]->setText("odd one");
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->text() == "Save") b->click();
    });
    add->click();
    EXPECT_EQ(offeredPath.toStdString(), odd);
    ASSERT_TRUE(waitFor([&] { return button("odd one") != nullptr; }, 5000));
    auto marks = store_->listShellBookmarks(id);
    ASSERT_TRUE(marks && marks->size() == 1);
    EXPECT_EQ((*marks)[0].path, odd);
    EXPECT_EQ(shell(), view) << "the kept shell survives the rebuild";

    // Opening it from another folder changes the shell there, quote and all.
    ASSERT_TRUE(view->runCommand("cd /"));
    button("odd one")->click();
    EXPECT_EQ(view->currentDirectory(), odd);
    ASSERT_TRUE(view->runCommand("echo \"at:$(pwd)\""));
    EXPECT_TRUE(shows(view, "at:" + odd));

    // Delete after the confirmation.
    QString asked;
    setConfirmInterceptor([&](const QString& title, const QString& text) {
        asked = title + ": " + text;
        return true;
    });
    auto* del = buttonWithTip("Delete this bookmark.");
    ASSERT_NE(del, nullptr);
    del->click();
    EXPECT_EQ(asked, "Delete Bookmark: Remove bookmark odd one?");
    ASSERT_TRUE(waitFor([&] { return button("odd one") == nullptr; }, 5000));
    EXPECT_TRUE(showsLabel("No directory bookmarks yet."));
}

TEST_F(SshPageE2E, DroppedFilesGoIntoTheShellsFolder) {
    SharedFolder target("vx-ssh-page-drop");
    SharedFolder local("vx-ssh-page-drop-src");
    std::ofstream(local.path() + "/dropped.txt") << "dropped contents\n";
    std::filesystem::create_directories(local.path() + "/a-folder");
    addServer("one");
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->changeDirectory(target.path()));

    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QWidget* on = view->terminal();
        const QPoint at = on->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(on, &dropped);
        return dropped.isAccepted();
    };

    // Folders only: nothing to upload.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(local.path() + "/a-folder"))}));
    ASSERT_FALSE(dialogs_.isEmpty());
    EXPECT_EQ(dialogs_.back(), "Upload Skipped: Drop one or more files onto the SSH page to upload them.");

    // A folder and a file: only the file goes, into the shell's folder.
    dialogs_.clear();
    EXPECT_TRUE(drop({QUrl::fromLocalFile(QString::fromStdString(local.path() + "/a-folder")),
                      QUrl::fromLocalFile(QString::fromStdString(local.path() + "/dropped.txt"))}));
    ASSERT_TRUE(waitFor([&] { return !dialogs_.isEmpty(); }, 30000));
    EXPECT_TRUE(dialogs_.back().startsWith("Upload Complete: ")) << dialogs_.back().toStdString();
    EXPECT_EQ(test::readTextFile(target.path() + "/dropped.txt"), "dropped contents\n");
    EXPECT_FALSE(std::filesystem::exists(target.path() + "/a-folder"));
    const std::string done = dialogs_.back().mid(17).toStdString();
    EXPECT_TRUE(shows(view, done)) << "the upload's message is written into the terminal";
}

// A key set-up still running when the page is built again (leaving and
// coming back) shows on the new page, cannot be started twice, and its
// result is reported. A record without password fails the set-up after a
// key probe, so nothing changes on the server.
TEST_F(SshPageE2E, AKeySetUpOutlivesARebuildOfThePage) {
    const Server s = server_->userServer(0);
    ASSERT_TRUE(store_->addServer("no password", "", "", s.host, s.username, ""));
    start();
    ASSERT_TRUE(waitFor([&] { return shell() != nullptr; }));
    TooltipButton* key = button("#");
    ASSERT_NE(key, nullptr);
    key->click();
    EXPECT_EQ(key->text(), "...");
    EXPECT_FALSE(key->isEnabled());
    leaveAndReturn();
    TooltipButton* shown = button("...");
    ASSERT_NE(shown, nullptr) << "the new page shows the set-up running";
    EXPECT_NE(shown, key);
    EXPECT_FALSE(shown->isEnabled()) << "\"#\" cannot be pressed again while one runs";
    const QString failed = "Error: password is required for initial key setup";
    EXPECT_TRUE(waitFor([&] { return dialogs_.contains(failed); }, 30000)) << dialogs_.join("\n").toStdString();
    EXPECT_EQ(shown->text(), "#");
    EXPECT_TRUE(shown->isEnabled());
}

// Dropped while the shell is still opening (its folder not known yet):
// the login user's home folder, not "/".
TEST_F(SshPageE2E, FilesDroppedBeforeTheFolderIsKnownGoHome) {
    SharedFolder local("vx-ssh-page-drop-home");
    const std::string name = "vx-dropped-home-" + std::to_string(getpid()) + ".txt";
    std::ofstream(local.path() + "/" + name) << "home\n";
    const passwd* user = getpwnam(test::testUser().name.c_str());
    ASSERT_NE(user, nullptr);
    const std::string target = std::string(user->pw_dir) + "/" + name;
    addServer("one");
    start();
    ShellView* view = nullptr;
    ASSERT_TRUE(waitFor([&] { return (view = shell()) && view->isVisible(); }, 5000));
    ASSERT_EQ(view->currentDirectory(), ".") << "the shell's folder is known already";
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(local.path() + "/" + name))});
    const QPoint at = view->terminal()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->terminal(), &enter);
    QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->terminal(), &dropped);
    ASSERT_TRUE(dropped.isAccepted());
    ASSERT_TRUE(waitFor([&] { return !dialogs_.isEmpty(); }, 30000));
    EXPECT_TRUE(dialogs_.back().startsWith("Upload Complete: ")) << dialogs_.back().toStdString();
    EXPECT_EQ(test::readTextFile(target), "home\n");
    std::filesystem::remove(target);
    std::filesystem::remove("/" + name);
}

TEST_F(SshPageE2E, ClosingTheWindowWithShellsOpenClosesTheirConnections) {
    addServer("alpha");
    addServer("beta", true);
    start();
    ASSERT_NE(connectedShell(), nullptr);
    // A second server's shell, the first one kept in the background.
    QPointer<ShellView> firstView = shell();
    auto servers = store_->listServers();
    ASSERT_TRUE(servers);
    for (const auto& s : *servers)
        if (s.id != firstView->server().id) ui_->handleServerSelection(s);
    ShellView* second = connectedShell();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(second, firstView.data());
    EXPECT_FALSE(firstView.isNull()) << "kept while persistent shells are on";
    EXPECT_EQ(firstView->statusText(), "Connected");
    ASSERT_GE(establishedConnections(server_->port()), 2);

    QElapsedTimer t;
    t.start();
    ui_->window()->close();
    EXPECT_LT(t.elapsed(), 3000) << "closing must not wait for the network";
    EXPECT_TRUE(firstView.isNull());
    EXPECT_TRUE(waitFor([&] { return establishedConnections(server_->port()) == 0; }, 10000))
        << establishedConnections(server_->port()) << " connection(s) still up";
    ui_.reset();
}

// Shortens the waits between reconnection attempts for one test.
struct QuickReconnects {
    explicit QuickReconnects(ReconnectBackoff::Delays delays) {
        ShellView::setReconnectBackoff(ReconnectBackoff(std::move(delays)));
    }
    ~QuickReconnects() { ShellView::setReconnectBackoff(ReconnectBackoff()); }
};

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const QString kReconnecting = QStringLiteral("Connection lost — reconnecting…");

// The connection of an open shell breaks, twice: its server-side process
// is killed, then the link is cut for a while. Each time the view says so,
// comes back by itself, marks the break in the terminal, and the new shell
// is in the folder the user had typed a cd to (one with a space in it).
// VX_RECONNECT_SHOT=file.png saves the window while it reconnects.
TEST_F(SshPageE2E, ALostShellComesBackInTheSameFolder) {
    QuickReconnects quick({std::chrono::milliseconds(300)});
    SharedFolder base("vx-ssh-page-reconnect");
    const std::string dir = base.path() + "/my folder";
    std::filesystem::create_directories(dir);
    test::SwitchablePort port(server_->port());
    port.setAlive(true);
    addServerThrough(port);
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);
    view->terminal()->setFocus();
    QTest::keyClicks(view->terminal(), QString::fromStdString("cd '" + dir + "'"));
    QTest::keyClick(view->terminal(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return view->currentDirectory() == dir; }, 5000)) << view->currentDirectory();

    struct Case {
        const char* name;
        std::function<void()> cut;
        std::function<void()> restore;  // none: the server takes new connections at once
    } cases[] = {
        {"the server's process for the connection is killed", [&] { server_->killConnections(); }, nullptr},
        {"the link is cut for a while", [&] { port.setAlive(false); }, [&] { port.setAlive(true); }},
    };
    size_t round = 0;
    for (const auto& c : cases) {
        ++round;
        c.cut();
        ASSERT_TRUE(waitFor([&] { return occurrences(view->terminal()->plainText(), kReconnecting.toStdString()) == round; },
                            20000))
            << c.name << "\n" << view->terminal()->plainText();
        if (c.restore) {
            EXPECT_TRUE(waitFor([&] { return view->statusText() == kReconnecting; }, 5000)) << c.name;
            EXPECT_FALSE(view->stopReconnectingButton()->isHidden()) << c.name;
            EXPECT_TRUE(view->stopReconnectingButton()->isVisible()) << c.name;
            if (const char* shot = std::getenv("VX_RECONNECT_SHOT")) {
                waitFor([] { return false; }, 1500);  // a failed attempt, and its "next try in"
                ui_->window()->grab().save(QString::fromUtf8(shot));
            }
            c.restore();
        }
        // The mark is written before the status changes, on the shell's thread.
        ASSERT_TRUE(waitFor([&] { return occurrences(view->terminal()->plainText(), "──── reconnected at ") == round; },
                            30000))
            << c.name << ": " << view->statusText().toStdString() << "\n" << view->terminal()->plainText();
        ASSERT_TRUE(waitFor([&] { return view->statusText() == "Connected"; }, 5000)) << c.name;
        EXPECT_EQ(shell(), view) << "the same view, its scrollback kept: " << c.name;
        EXPECT_TRUE(view->stopReconnectingButton()->isHidden()) << c.name;
        EXPECT_EQ(view->currentDirectory(), dir) << c.name;
        const std::string marker = "round" + std::to_string(round) + ":";
        ASSERT_TRUE(view->runCommand("echo \"" + marker + "$(pwd)\""));
        EXPECT_TRUE(shows(view, marker + dir)) << c.name << "\n" << view->terminal()->plainText();
    }
    EXPECT_TRUE(dialogs_.isEmpty()) << dialogs_.join("\n").toStdString();
}

// Closing the window while the shell waits for its next attempt: the exit
// ends the wait at once and the retrying thread with it (nothing left
// running, nothing detached).
TEST_F(SshPageE2E, ClosingTheWindowWhileReconnectingExitsAtOnce) {
    QuickReconnects quick({std::chrono::milliseconds(200), std::chrono::seconds(20)});
    test::SwitchablePort port(server_->port());
    port.setAlive(true);
    addServerThrough(port);
    start();
    ShellView* view = connectedShell();
    ASSERT_NE(view, nullptr);
    port.setAlive(false);
    auto* next = view->findChild<QLabel*>(QStringLiteral("shellNextAttempt"));
    ASSERT_NE(next, nullptr);
    ASSERT_TRUE(waitFor([&] { return next->text() == "next try in 20 s"; }, 20000))
        << view->statusText().toStdString() << " / " << next->text().toStdString();
    EXPECT_FALSE(backgroundWorkIdle()) << "the retrying thread waits on the long lane";

    QElapsedTimer t;
    t.start();
    ui_->window()->close();
    const qint64 closing = t.elapsed();
    EXPECT_LT(closing, 2000) << "closing must not wait for the next attempt";
    std::cout << "window closed " << closing << " ms into a 20 s wait\n";
    EXPECT_TRUE(waitFor([] { return backgroundWorkIdle(); }, 2000)) << "the retrying thread ended";
    ui_.reset();
}

}  // namespace
}  // namespace vx
