// One SFTP server on a channel of its own, spoken to with many requests in
// flight. libssh 0.10's SFTP client waits for every reply, which makes
// transfers on a slow link round-trip bound; here requests are queued,
// bytes move whenever the channel has window, and replies are matched by
// id. Used only by the transfer loops; one thread drives a pipe at a time.
#pragma once

#include <deque>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <unordered_set>

#include "common/error.h"
#include "files/sftp_wire.h"
#include "remote/channel.h"
#include "remote/connection.h"

namespace vx::sftp {

class Pipe {
public:
    // Opens a channel, starts the "sftp" subsystem and exchanges versions.
    static Result<std::unique_ptr<Pipe>> open(const std::shared_ptr<SshConnection>& conn,
                                              const std::stop_token& stop = {});

    uint32_t nextId() { return ++lastId_; }
    void queue(std::string packet) { out_.append(packet); }
    size_t queuedBytes() const { return out_.size() - outPos_; }
    bool supports(std::string_view extension) const;
    // The reply to `id` is not wanted (a read handle's close): it is
    // dropped when it comes instead of waiting in the inbox.
    void forget(uint32_t id) { forgotten_.insert(id); }

    // The oldest reply received, if any.
    std::optional<Packet> take();

    // Waits for the reply to request `id`; replies to other requests stay
    // queued for their own wait(). Lets a few requests share a round trip.
    Result<Packet> wait(uint32_t id, const std::stop_token& stop = {});
    // wait() for a request answered by a status: OK or the status error.
    Status waitStatus(uint32_t id, const std::stop_token& stop = {});

    // Sends one request and waits for its reply.
    Result<Packet> call(std::string packet, uint32_t id, const std::stop_token& stop = {});
    // call() for requests answered by a status: OK or the status error.
    Status callStatus(std::string packet, uint32_t id, const std::stop_token& stop = {});

    // Moves bytes both ways on every pipe (all on one connection) under
    // one lock, then waits on the socket when nothing moved. Fails when a
    // channel ends, the connection breaks or `stop` is requested.
    static Status pump(std::span<Pipe* const> pipes, const std::stop_token& stop);

    SshConnection& connection() { return *conn_; }

private:
    Pipe(std::shared_ptr<SshConnection> conn, std::unique_ptr<SshChannel> channel)
        : conn_(std::move(conn)), channel_(std::move(channel)) {}
    // Under the connection lock: write what the window takes, read what
    // has arrived. Returns whether anything moved.
    Result<bool> exchangeLocked();

    std::shared_ptr<SshConnection> conn_;
    std::unique_ptr<SshChannel> channel_;
    std::string out_;
    size_t outPos_ = 0;
    PacketReader reader_;
    std::deque<Packet> inbox_;
    std::vector<std::string> extensions_;
    std::unordered_set<uint32_t> forgotten_;
    uint32_t lastId_ = 0;
};

}  // namespace vx::sftp
