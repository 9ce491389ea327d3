// The server dialog: the one place where server records are created and
// edited. After a save the server becomes the primary selection, the
// sidebar and states refresh and the SSH page is shown; for a "root" login
// key-based login is then set up in the background.
#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "store/server.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vx {

// The texts of the form, as typed.
struct ServerFields {
    std::string friendlyName;
    std::string publicKey;
    std::string privateKey;
    std::string host;
    std::string username;
    std::string password;
    std::string keyFile;
    std::string tags;  // "web, db": see parseTagList
    std::string jumpHost;  // empty: dialled directly
};

class CloudUI;
class ServerSidebar;
class TooltipButton;

class ServerDialog : public QDialog {
    Q_OBJECT

public:
    // `jumpChoices`: the stored servers offered as jump hosts (names as a
    // jump host field takes them); any other text may be typed.
    ServerDialog(std::optional<Server> existing, QWidget* parent = nullptr,
                 const std::vector<std::string>& jumpChoices = {});

    const std::optional<Server>& existing() const { return existing_; }
    // The texts as typed (the store trims all but the password).
    ServerFields fields() const;
    // Shows why the last save was refused, above the fields.
    void showProblem(const QString& text);

    QLineEdit* friendlyName() const { return friendlyName_; }
    QPlainTextEdit* publicKey() const { return publicKey_; }
    QPlainTextEdit* privateKey() const { return privateKey_; }
    QLineEdit* host() const { return host_; }
    QLineEdit* username() const { return username_; }
    QLineEdit* password() const { return password_; }
    QLineEdit* keyFile() const { return keyFile_; }
    QPushButton* browseKeyFileButton() const { return browseKeyFile_; }
    QLineEdit* tags() const { return tags_; }
    QComboBox* jumpHost() const { return jumpHost_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QLabel* problemLabel() const { return problem_; }

private:
    std::optional<Server> existing_;
    QLineEdit* friendlyName_;
    QPlainTextEdit* publicKey_;
    QPlainTextEdit* privateKey_;
    QLineEdit* host_;
    QLineEdit* username_;
    QLineEdit* password_;
    QLineEdit* keyFile_;
    QPushButton* browseKeyFile_;
    QLineEdit* tags_;
    QComboBox* jumpHost_;
    QPushButton* confirm_;
    QPushButton* dismiss_;
    QLabel* problem_;
};

// Opens the dialog (not blocking); the confirm button saves through
// saveServerDialog and closes the dialog only when that succeeded; a
// refused save shows its reason at the top of the form and keeps every
// field as typed. Returns the dialog, which deletes itself when closed.
ServerDialog* showServerDialog(CloudUI& ui, ServerSidebar& sidebar, std::optional<Server> existing);
inline ServerDialog* showAddServerDialog(CloudUI& ui, ServerSidebar& sidebar) {
    return showServerDialog(ui, sidebar, std::nullopt);
}
inline ServerDialog* showEditServerDialog(CloudUI& ui, ServerSidebar& sidebar, const Server& server) {
    return showServerDialog(ui, sidebar, server);
}

// The confirm button's work: store, select, refresh, show the SSH page,
// and start the automatic key set-up for root. A store error changes
// nothing and is returned for the form to show.
Status saveServerDialog(CloudUI& ui, ServerSidebar& sidebar, const std::optional<Server>& existing,
                      const ServerFields& fields);

}  // namespace vx
