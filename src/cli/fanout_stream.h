// vexarinctl's --stream for runs on many servers: every server's output as
// it arrives, a whole line at a time, each line headed by the server's
// name, so the lines of many servers interleave but never mix. Fed by the
// run's events, which come one at a time.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "store/server.h"

namespace vx::cli {

class FanOutLineStream {
public:
    FanOutLineStream(const std::vector<Server>& servers, size_t nameWidth, std::FILE* out);

    // Prints the lines `chunk` completes; keeps a line still open.
    void add(size_t index, std::string_view chunk);
    // Prints the line the server left open, if any.
    void finish(size_t index);

private:
    void print(size_t index, std::string_view line);

    std::vector<std::string> heads_;    // "name   | " per server
    std::vector<std::string> pending_;  // an open line per server
    std::FILE* out_;
};

}  // namespace vx::cli
