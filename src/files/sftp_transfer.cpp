#include "files/sftp_transfer.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace vx::sftp {
namespace {

Error replyError(const Packet& p) {
    if (p.type != FXP_STATUS) return wireError(WireError::UnexpectedType);
    auto st = decodeStatus(p.body);
    if (!st) return wireError(st.error());
    return statusError(st->code, st->message);
}

}  // namespace

Status pipelinedWrite(Pipe& pipe, const std::string& handle, const ByteSource& source, const BytesDone& done,
                      const std::stop_token& stop, WriteTuning tuning, uint64_t start) {
    std::unordered_map<uint32_t, uint32_t> inFlight;  // id -> length
    std::string buf(tuning.chunk, '\0');
    uint64_t offset = start;
    int64_t acked = 0;
    bool atEnd = false;
    Pipe* self = &pipe;
    while (!atEnd || !inFlight.empty()) {
        // Keep the pipeline full, but do not queue far beyond what the
        // channel is taking right now.
        while (!atEnd && inFlight.size() < tuning.maxInFlight && pipe.queuedBytes() < 2 * tuning.chunk) {
            size_t n = VX_TRY(source(buf.data(), buf.size()));
            if (n == 0) {
                atEnd = true;
                break;
            }
            uint32_t id = pipe.nextId();
            pipe.queue(encodeWrite(id, handle, offset, std::string_view(buf.data(), n)));
            inFlight.emplace(id, static_cast<uint32_t>(n));
            offset += n;
        }
        if (inFlight.empty()) break;
        VX_TRY_VOID(Pipe::pump(std::span<Pipe* const>(&self, 1), stop));
        while (auto p = pipe.take()) {
            auto it = inFlight.find(p->id);
            if (it == inFlight.end()) return std::unexpected(wireError(WireError::UnknownId));
            if (p->type != FXP_STATUS) return std::unexpected(wireError(WireError::UnexpectedType));
            auto st = decodeStatus(p->body);
            if (!st) return std::unexpected(wireError(st.error()));
            if (st->code != FX_OK) return std::unexpected(statusError(st->code, st->message));
            acked += it->second;
            inFlight.erase(it);
            if (done) done(acked);
        }
    }
    return {};
}

namespace {

struct ReadRequest {
    uint64_t offset;
    uint32_t len;
};

// The state of one multi-pipe read: which ranges are asked for, which
// arrived, where the file ends, what the sink has already taken.
class ReadPlan {
public:
    ReadPlan(std::span<ReadSource> sources, ReadTuning tuning, uint64_t start)
        : sources_(sources), tuning_(tuning), inFlight_(sources.size()), next_(start), start_(start),
          delivered_(start) {}

    // Asks for more on every pipe with room.
    void refill() {
        for (size_t i = 0; i < sources_.size(); ++i) {
            while (inFlight_[i].size() < tuning_.maxInFlightPerPipe) {
                ReadRequest r;
                if (!retries_.empty()) {
                    r = retries_.front();
                    retries_.pop_front();
                } else if (next_ < eof_ && next_ - delivered_ < tuning_.maxAhead) {
                    r = {next_, tuning_.chunk};
                    next_ += tuning_.chunk;
                } else {
                    break;
                }
                uint32_t id = sources_[i].pipe->nextId();
                sources_[i].pipe->queue(encodeRead(id, sources_[i].handle, r.offset, r.len));
                inFlight_[i].emplace(id, r);
            }
        }
    }

    // Takes the replies that arrived on pipe i.
    Status receive(size_t i) {
        while (auto p = sources_[i].pipe->take()) {
            auto it = inFlight_[i].find(p->id);
            if (it == inFlight_[i].end()) return std::unexpected(wireError(WireError::UnknownId));
            ReadRequest r = it->second;
            inFlight_[i].erase(it);
            if (p->type == FXP_DATA) {
                auto data = decodeData(p->body);
                if (!data) return std::unexpected(wireError(data.error()));
                if (data->size() > r.len) return std::unexpected(wireError(WireError::TrailingBytes));
                // An empty reply would make us ask for the same range forever.
                if (data->empty()) return fail(ErrorCode::Remote, "sftp server sent an empty read reply");
                // A short reply says nothing about the end of the file:
                // ask for the rest of the range again.
                if (data->size() < r.len)
                    retries_.push_back({r.offset + data->size(), static_cast<uint32_t>(r.len - data->size())});
                if (r.offset < eof_) ready_.emplace(r.offset, std::string(*data));
                continue;
            }
            if (p->type != FXP_STATUS) return std::unexpected(wireError(WireError::UnexpectedType));
            auto st = decodeStatus(p->body);
            if (!st) return std::unexpected(wireError(st.error()));
            if (st->code != FX_EOF) return std::unexpected(replyError(*p));
            eof_ = std::min(eof_, r.offset);
        }
        return {};
    }

    // Hands the bytes that are next in file order to the sink.
    Result<bool> deliver(const ByteSink& sink) {
        bool any = false;
        while (!ready_.empty()) {
            auto it = ready_.begin();
            if (it->first >= eof_) {  // beyond an end found meanwhile
                ready_.erase(it, ready_.end());
                break;
            }
            if (it->first != delivered_) break;
            std::string_view bytes = it->second;
            if (delivered_ + bytes.size() > eof_) bytes = bytes.substr(0, eof_ - delivered_);
            VX_TRY_VOID(sink(bytes));
            delivered_ += bytes.size();
            ready_.erase(it);
            any = true;
        }
        return any;
    }

    bool finished() const {
        if (!retries_.empty() || next_ < eof_) return false;
        for (const auto& m : inFlight_)
            if (!m.empty()) return false;
        return true;
    }
    // Every byte below the end must have come: a gap means the server
    // answered a range neither with data nor with end of file.
    bool complete() const { return ready_.empty() && (delivered_ == eof_ || (delivered_ == start_ && eof_ <= start_)); }
    uint64_t delivered() const { return delivered_ - start_; }

private:
    std::span<ReadSource> sources_;
    ReadTuning tuning_;
    std::vector<std::unordered_map<uint32_t, ReadRequest>> inFlight_;
    std::deque<ReadRequest> retries_;
    std::map<uint64_t, std::string> ready_;
    uint64_t next_ = 0;
    uint64_t start_ = 0;
    uint64_t eof_ = std::numeric_limits<uint64_t>::max();
    uint64_t delivered_ = 0;
};

}  // namespace

Status pipelinedRead(std::span<ReadSource> sources, const ByteSink& sink, const BytesDone& done,
                     const std::stop_token& stop, ReadTuning tuning, uint64_t start) {
    if (sources.empty()) return fail("no sftp channel to read from");
    std::vector<Pipe*> pipes;
    for (auto& s : sources) pipes.push_back(s.pipe);
    ReadPlan plan(sources, tuning, start);
    while (true) {
        plan.refill();
        if (plan.finished()) break;
        VX_TRY_VOID(Pipe::pump(pipes, stop));
        for (size_t i = 0; i < sources.size(); ++i) VX_TRY_VOID(plan.receive(i));
        if (VX_TRY(plan.deliver(sink)) && done) done(static_cast<int64_t>(plan.delivered()));
    }
    if (VX_TRY(plan.deliver(sink)) && done) done(static_cast<int64_t>(plan.delivered()));
    if (!plan.complete()) return fail(ErrorCode::Remote, "sftp read ended with missing data");
    return {};
}

}  // namespace vx::sftp
