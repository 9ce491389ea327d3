// The server dialog: the one place where server records are created and
// edited. After a save the server becomes the primary selection, the
// sidebar and states refresh and the SSH page is shown; for a "root" login
// key-based login is then set up in the background.
#pragma once

#include <QDialog>

#include <optional>
#include <string>

#include "store/server.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace vx {

// The six texts of the form, as typed.
struct ServerFields {
    std::string friendlyName;
    std::string publicKey;
    std::string privateKey;
    std::string host;
    std::string username;
    std::string password;
};

class CloudUI;
class ServerSidebar;
class TooltipButton;

class ServerDialog : public QDialog {
    Q_OBJECT

public:
    ServerDialog(std::optional<Server> existing, QWidget* parent = nullptr);

    const std::optional<Server>& existing() const { return existing_; }
    // The six texts as typed (the store trims all but the password).
    ServerFields fields() const;

    QLineEdit* friendlyName() const { return friendlyName_; }
    QPlainTextEdit* publicKey() const { return publicKey_; }
    QPlainTextEdit* privateKey() const { return privateKey_; }
    QLineEdit* host() const { return host_; }
    QLineEdit* username() const { return username_; }
    QLineEdit* password() const { return password_; }
    QPushButton* confirmButton() const { return confirm_; }
    QPushButton* dismissButton() const { return dismiss_; }

private:
    std::optional<Server> existing_;
    QLineEdit* friendlyName_;
    QPlainTextEdit* publicKey_;
    QPlainTextEdit* privateKey_;
    QLineEdit* host_;
    QLineEdit* username_;
    QLineEdit* password_;
    QPushButton* confirm_;
    QPushButton* dismiss_;
};

// Opens the dialog (not blocking); a confirmed dialog saves through
// saveServerDialog. Returns the dialog, which deletes itself when closed.
ServerDialog* showServerDialog(CloudUI& ui, ServerSidebar& sidebar, std::optional<Server> existing);
inline ServerDialog* showAddServerDialog(CloudUI& ui, ServerSidebar& sidebar) {
    return showServerDialog(ui, sidebar, std::nullopt);
}
inline ServerDialog* showEditServerDialog(CloudUI& ui, ServerSidebar& sidebar, const Server& server) {
    return showServerDialog(ui, sidebar, server);
}

// The confirm button's work: store, select, refresh, show the SSH page,
// and start the automatic key set-up for root. Store errors are shown in
// an error dialog and change nothing.
void saveServerDialog(CloudUI& ui, ServerSidebar& sidebar, const std::optional<Server>& existing,
                      const ServerFields& fields);

}  // namespace vx
