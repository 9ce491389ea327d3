// Who answers when a private key needs its passphrase. The remote layer
// asks from the background thread that is about to dial and waits for the
// answer; the app shows a dialog, vexarinctl reads its terminal or runs
// SSH_ASKPASS. An answer is only used to decrypt the key and kept in
// memory for the run (key_unlock.h), never written or logged.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vx {

struct PassphraseRequest {
    std::string keyName;         // the key file's path, or "the key stored for USER@HOST"
    int attempt = 1;             // 1 for the first question about this key
    bool previousWrong = false;  // the last answer did not decrypt the key
};

class PassphraseSource {
public:
    virtual ~PassphraseSource() = default;
    // The passphrase, or nullopt when the user declined or nobody can be
    // asked. Called from background threads, one question at a time.
    virtual std::optional<std::string> ask(const PassphraseRequest& request) = 0;
};

// The process's source, installed by the entry point; none by default, and
// keys that need a passphrase are then left out. Any thread.
void setPassphraseSource(std::shared_ptr<PassphraseSource> source);
std::shared_ptr<PassphraseSource> passphraseSource();

}  // namespace vx
