// Internals shared by the RemoteFSClient sources: libssh's SFTP client and
// the rule for calling it on a shared, non-blocking connection.
#pragma once

#include <libssh/sftp.h>

#include <memory>
#include <string>

#include "files/remote_fs.h"
#include "remote/channel.h"

namespace vx {

struct RemoteFSClient::Impl {
    std::unique_ptr<SshChannel> channel;
    sftp_session sftp = nullptr;

    ~Impl();

    // libssh's SFTP calls wait for their reply inside the library, which
    // works only in blocking mode: switch it on for the call, under the
    // connection lock, and off again. Other channels' data that arrives
    // meanwhile is buffered by libssh for their readers.
    template <class F>
    auto call(SshConnection& conn, F&& fn) -> decltype(fn(sftp)) {
        auto r = conn.withSession([&](ssh_session s) {
            ssh_set_blocking(s, 1);
            auto out = fn(sftp);
            ssh_set_blocking(s, 0);
            return out;
        });
        if (!r) return std::unexpected(r.error());
        return std::move(*r);
    }

    // The error of the last failed SFTP call; with the lock held.
    Error errorLocked(SshConnection& conn, const std::string& step);
};

RemoteFileInfo infoFromAttributes(sftp_attributes a);

}  // namespace vx
