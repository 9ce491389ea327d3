/*
 * Builds the form for one server record and carries what was typed into the store and the running
 * window. Opening the dialog gathers the jump host names, fills the form from an existing record
 * if there is one, and ties the confirm button to the save. The save checks the input, writes the
 * record and then its tags, drops pooled connections that may use old settings, and finally
 * updates the selection, sidebar and page. An error travels back as a Status and is shown in the
 * form, which stays open; only a successful save closes it.
 */
#include "app/server_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cloud_ui.h"
#include "app/server_sidebar.h"
#include "common/text.h"
#include "remote/key_unlock.h"
#include "remote/pool.h"
#include "store/server_tags.h"
#include "store/store.h"
#include "ui/form_problem.h"
#include "ui/theme.h"
#include "ui/tooltip.h"

namespace vx {
namespace {

// The height is fixed to a number of text rows plus the frame and document margin at top and
// bottom. With a line spacing of 16, a frame of 1 and a margin of 4, four rows give 4 * 16 + 2 *
// (1 + 4) = 74 pixels.
QPlainTextEdit* multiLine(const QString& placeholder, int rows) {
    auto* edit = new QPlainTextEdit();
    edit->setPlaceholderText(placeholder);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next field instead of being typed into the key text.
    edit->setTabChangesFocus(true);
    const QFontMetrics fm(edit->font());
    const int frame = 2 * (edit->frameWidth() + static_cast<int>(edit->document()->documentMargin()));
    edit->setFixedHeight(fm.lineSpacing() * rows + frame);
    return edit;
}

QLineEdit* singleLine(const QString& placeholder) {
    auto* edit = new QLineEdit();
    edit->setPlaceholderText(placeholder);
    return edit;
}

// "None" first (an empty text), then the stored servers; typing is free.
QComboBox* jumpHostChoice(const std::vector<std::string>& choices, const std::string& current) {
    auto* combo = new QComboBox();
    // Must come before lineEdit() is used below: a combo box has a line edit only while it is
    // editable.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItem(QString());
    for (const auto& c : choices) combo->addItem(QString::fromStdString(c));
    combo->lineEdit()->setPlaceholderText("None, a stored server or user@host:port");
    // Set last, as text rather than by index: adding the first item makes it current, and the
    // stored jump host may be something like "user@host:port" that is not in the list.
    combo->setEditText(QString::fromStdString(current));
    return combo;
}

// How a stored server is named in a jump host field: its friendly name,
// else "user@host". The server being edited cannot be its own jump host.
std::vector<std::string> jumpHostChoices(Store& store, const std::optional<Server>& existing) {
    std::vector<std::string> out;
    auto servers = store.listServers();
    // When the servers cannot be listed the dialog still opens, just without suggestions; a jump
    // host can be typed by hand.
    if (!servers) return out;
    for (const auto& s : *servers) {
        if (existing && s.id == existing->id) continue;
        out.push_back(trim(s.friendlyName).empty() ? s.userLabel() : trim(s.friendlyName));
    }
    return out;
}

}  // namespace

ServerDialog::ServerDialog(std::optional<Server> existing, QWidget* parent,
                           const std::vector<std::string>& jumpChoices)
    : QDialog(parent), existing_(std::move(existing)) {
    // The parameter has been moved from by now, so the body reads only the member existing_.
    const bool edit = existing_.has_value();
    setObjectName("serverDialog");
    setWindowTitle(edit ? "Edit SSH Server" : "Add SSH Server");

    friendlyName_ = singleLine("Optional display name");
    publicKey_ = multiLine("Optional public key to install on the remote host", 4);
    privateKey_ = multiLine("Optional matching private key for passwordless login", 6);
    host_ = singleLine("192.168.1.10 or server.example.com");
    username_ = singleLine("root");
    password_ = singleLine("Password for initial login or fallback auth");
    password_->setEchoMode(QLineEdit::Password);
    keyFile_ = singleLine("Optional private key file, e.g. ~/.ssh/id_ed25519");
    keyFile_->setObjectName("serverKeyFile");
    browseKeyFile_ = new QPushButton("Browse…");
    browseKeyFile_->setObjectName("serverKeyFileBrowse");
    connect(browseKeyFile_, &QPushButton::clicked, this, [this] {
        // The chooser starts at the path already in the field, or in the .ssh folder of the home
        // directory when the field is blank.
        const QString start = keyFile_->text().trimmed().isEmpty() ? QDir::homePath() + "/.ssh" : keyFile_->text().trimmed();
        const QString chosen = QFileDialog::getOpenFileName(this, "Choose Private Key File", start);
        // A cancelled chooser returns an empty string; the field then keeps its text.
        if (!chosen.isEmpty()) keyFile_->setText(chosen);
    });
    tags_ = singleLine("Optional, e.g. web, db, staging");
    tags_->setToolTip("Groups for the sidebar's tag filter and for runs on many servers: lower-case letters, "
                      "digits, - _ and ., separated by commas or spaces.");
    jumpHost_ = jumpHostChoice(jumpChoices, edit ? existing_->jumpHost : std::string());
    if (edit) {
        friendlyName_->setText(QString::fromStdString(existing_->friendlyName));
        publicKey_->setPlainText(QString::fromStdString(existing_->publicKey));
        privateKey_->setPlainText(QString::fromStdString(existing_->privateKey));
        host_->setText(QString::fromStdString(existing_->host));
        username_->setText(QString::fromStdString(existing_->username));
        password_->setText(QString::fromStdString(existing_->password));
        keyFile_->setText(QString::fromStdString(existing_->keyFile));
        tags_->setText(QString::fromStdString(tagsDisplayText(existing_->tags)));
        // A placeholder shows only while its field is empty, so this hint disappears as soon as a
        // new secret is entered.
        if (existing_->passwordUnreadable)
            password_->setPlaceholderText("The stored password cannot be decrypted: enter it again");
        if (existing_->privateKeyUnreadable)
            privateKey_->setPlaceholderText("The stored private key cannot be decrypted: paste it again");
    }

    auto* form = new QFormLayout();
    form->addRow("Friendly Name", friendlyName_);
    form->addRow("Public Key", publicKey_);
    form->addRow("Private Key", privateKey_);
    form->addRow("Host / IP", host_);
    form->addRow("Username", username_);
    form->addRow("Password", password_);
    auto* keyFileRow = new QHBoxLayout();
    keyFileRow->addWidget(keyFile_, 1);
    keyFileRow->addWidget(browseKeyFile_);
    form->addRow("Key file", keyFileRow);
    form->addRow("Tags", tags_);
    form->addRow("Jump host", jumpHost_);

    auto* buttons = new QDialogButtonBox();
    confirm_ = buttons->addButton(edit ? "Save" : "Add", QDialogButtonBox::AcceptRole);
    dismiss_ = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    confirm_->setDefault(true);
    confirm_->setProperty("importance", "high");
    // Only the reject side is connected here. The confirm button does not close the dialog by
    // itself; the click handler added in showServerDialog accepts it after a successful save.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    problem_ = newFormProblemLabel("serverDialogProblem");

    auto* box = new QVBoxLayout(this);
    box->addWidget(problem_);
    box->addLayout(form);
    box->addWidget(buttons);
    setFixedWidth(480);
}

void ServerDialog::showProblem(const QString& text) { showFormProblem(problem_, text); }

ServerFields ServerDialog::fields() const {
    // Designated initializers must follow the order in which ServerFields declares its members, so
    // a new field goes in the same place in both.
    return ServerFields{
        .friendlyName = friendlyName_->text().toStdString(),
        .publicKey = publicKey_->toPlainText().toStdString(),
        .privateKey = privateKey_->toPlainText().toStdString(),
        .host = host_->text().toStdString(),
        .username = username_->text().toStdString(),
        .password = password_->text().toStdString(),
        .keyFile = keyFile_->text().toStdString(),
        .tags = tags_->text().toStdString(),
        .jumpHost = jumpHost_->currentText().toStdString(),
    };
}

ServerDialog* showServerDialog(CloudUI& ui, ServerSidebar& sidebar, std::optional<Server> existing) {
    // Has to run before the next line, which moves the record away; the choices need its id to
    // leave the edited server out.
    auto choices = jumpHostChoices(ui.store(), existing);
    auto* dialog = new ServerDialog(std::move(existing), ui.window(), choices);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog does not block, so the sidebar can be destroyed while it is open. The QPointer
    // then turns null and a click on confirm just closes the dialog. The CloudUI is held by plain
    // reference and must outlive the dialog.
    QPointer<ServerSidebar> guard(&sidebar);
    QObject::connect(dialog->confirmButton(), &QPushButton::clicked, dialog, [&ui, guard, dialog] {
        if (!guard) return dialog->reject();
        if (auto saved = saveServerDialog(ui, *guard, dialog->existing(), dialog->fields()); !saved)
            return dialog->showProblem(QString::fromStdString(saved.error().message));
        dialog->accept();
    });
    dialog->open();
    return dialog;
}

namespace {

// Saving an empty field over a secret that cannot be decrypted (another
// machine's or a lost data key) would silently erase it: ask for it again.
std::optional<std::string> unreadableSecretLeftEmpty(const std::optional<Server>& existing, const ServerFields& f) {
    if (!existing) return std::nullopt;
    // The password is tested exactly as typed, so a single space counts as a password. The private
    // key is trimmed first, so one made up of blanks and line breaks counts as empty.
    const bool password = existing->passwordUnreadable && f.password.empty();
    const bool key = existing->privateKeyUnreadable && trim(f.privateKey).empty();
    if (!password && !key) return std::nullopt;
    const char* what = password && key ? "the password and private key" : password ? "the password" : "the private key";
    // With only the password unreadable and left empty, the message is the stored error followed
    // by "; enter the password again to save".
    return existing->secretError + "; enter " + what + " again to save";
}

}  // namespace

Status saveServerDialog(CloudUI& ui, ServerSidebar& sidebar, const std::optional<Server>& existing,
                        const ServerFields& fields) {
    const auto& f = fields;
    // Checked before anything is written, so a refusal here leaves the stored record as it was.
    if (auto problem = unreadableSecretLeftEmpty(existing, f)) return fail(ErrorCode::Validation, *problem);
    // Refused before the record is written, so a bad tag saves nothing.
    std::vector<std::string> tags = VX_TRY(parseTagList(f.tags));
    auto saved = existing ? ui.store().updateServer(existing->id, f.friendlyName, f.publicKey, f.privateKey, f.host,
                                                    f.username, f.password, f.keyFile, std::string_view(f.jumpHost))
                          : ui.store().addServer(f.friendlyName, f.publicKey, f.privateKey, f.host, f.username, f.password,
                                                 f.keyFile, f.jumpHost);
    if (!saved) return std::unexpected(saved.error());
    // A key skipped earlier in this run may be unlocked now (a new key
    // file, a passphrase the user has looked up): ask again.
    forgetDeclinedPassphrases();
    // A new server always gets its tags written, even an empty list; an edited one only when the
    // parsed list differs from the stored one.
    if (!existing || tags != existing->tags) {
        if (auto st = ui.store().updateServerTags(saved->id, tags); !st) return std::unexpected(st.error());
    }
    // The next probe connects with the new settings; so do the servers
    // that may reach this one's host through it as a jump host.
    if (existing) {
        sharedBackgroundSSH().invalidate(*existing);
        // Drops the connection of every other server that has a jump host, without working out
        // whether it leads through this one. When server 3 is edited, server 5 with jump host
        // "gate" is dropped and server 6 with a blank one is kept. If the list cannot be read,
        // this step is skipped and the save still succeeds.
        if (auto all = ui.store().listServers())
            for (const auto& s : *all)
                if (!trim(s.jumpHost).empty() && s.id != existing->id) sharedBackgroundSSH().invalidate(s);
    }
    // Selected before the refreshes and the page change, so that whatever they look up already
    // finds the saved server as the selection.
    ui.selection().select(saved->id);
    sidebar.refresh();
    sidebar.triggerServerStateRefresh();
    ui.showSSHPage();
    // Compares the stored name trimmed and in lower case, so "Root" also counts. The set-up is
    // started last and its outcome is not part of the returned status.
    if (toLower(trim(saved->username)) == "root") sidebar.autoSetupServerKey(*saved);
    return {};
}

}  // namespace vx
