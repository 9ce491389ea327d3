// Commands run on RemoteFSClient's own connection.
#include "files/remote_fs.h"
#include "remote/channel.h"

namespace vx {

Result<int> RemoteFSClient::runCommand(const std::string& command, ChannelInput& input, const ChunkSink& sink) {
    using namespace std::chrono_literals;
    // The channel counts against the transfers' slots, so transfers that
    // take extra channels only when free never wait behind it.
    {
        std::unique_lock lock(slotMu_);
        while (!slotsClosed_ && freeSlots_ == 0) {
            if (input.stop.stop_requested()) return fail(ErrorCode::Cancelled, "cancelled");
            slotCv_.wait_for(lock, 50ms);
        }
        if (slotsClosed_) return fail(ErrorCode::ConnectionLost, "use of closed network connection");
        --freeSlots_;
    }
    PipeLease slot;  // gives the slot back, whatever happens below
    slot.owner = this;
    auto channel = VX_TRY(conn_->openChannel());
    VX_TRY_VOID(channel->exec(command));
    return channel->communicate(input, sink);
}

}  // namespace vx
