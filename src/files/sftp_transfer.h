// The fast paths of file transfers: a write loop that keeps many WRITE
// requests in flight on one pipe, and a read loop that spreads READ
// requests over several pipes (libssh gives each channel a fixed receive
// window, so one channel alone cannot fill a slow link) and hands the
// bytes to a sink in file order. Memory stays bounded by the requests in
// flight, whatever the file size.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/error.h"
#include "files/sftp_pipe.h"

namespace vx::sftp {

// Fills `buf` with up to `cap` bytes; 0 means end of data.
using ByteSource = std::function<Result<size_t>(char* buf, size_t cap)>;
// Takes the next bytes of the file, in order.
using ByteSink = std::function<Status(std::string_view bytes)>;
// Called with the bytes done so far (acknowledged writes, delivered reads).
using BytesDone = std::function<void(int64_t done)>;

struct WriteTuning {
    uint32_t chunk = 64 * 1024;  // bytes per WRITE
    size_t maxInFlight = 64;     // WRITE requests awaiting a reply: beyond sshd's 2 MiB window
};

// Writes everything `source` yields to the open `handle`, from offset
// `start` on (a resumed upload); `done` counts the bytes written here.
// Fails with the first failed status, a broken channel or a stop request.
Status pipelinedWrite(Pipe& pipe, const std::string& handle, const ByteSource& source, const BytesDone& done,
                      const std::stop_token& stop, WriteTuning tuning = {}, uint64_t start = 0);

struct ReadTuning {
    uint32_t chunk = 64 * 1024;          // bytes per READ
    size_t maxInFlightPerPipe = 24;      // about one receive window each
    uint64_t maxAhead = 32 * 1024 * 1024;  // bound on bytes held for reordering
};

// One open handle of the same file on each pipe (all on one connection).
struct ReadSource {
    Pipe* pipe;
    std::string handle;
};

// Reads the file from offset `start` until the server says end of file,
// and gives the bytes to `sink` in order; `done` counts from `start`.
// Short replies are honoured: the rest of that range is asked for again.
Status pipelinedRead(std::span<ReadSource> sources, const ByteSink& sink, const BytesDone& done,
                     const std::stop_token& stop, ReadTuning tuning = {}, uint64_t start = 0);

}  // namespace vx::sftp
