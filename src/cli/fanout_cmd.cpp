/*
 * Recognises and parses the fan-out form of a command, then runs a job on the chosen servers and
 * reports the results. parseFanOutArgs() yields a server selection, run options and output flags;
 * runFanOutCommand() resolves the selection against the store, closes the store and only then
 * starts the run. Progress goes out through the event callbacks unless JSON is wanted, in which
 * case everything is printed at the end.
 */
#include "cli/fanout_cmd.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "cli/cli_store.h"
#include "cli/fanout_stream.h"
#include "cli/server_argument.h"
#include "common/text.h"
#include "remote/fanout_report.h"

namespace vx::cli {
namespace {

constexpr int kMaxParallel = 256;
constexpr double kMaxTimeoutSeconds = 7 * 24 * 3600;

Result<int> parseParallel(const std::string& text) {
    int n = 0;
    // from_chars stops at the first character it cannot use, so the end check is what refuses
    // "8x". A number too large for int comes back as an error in ec.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kMaxParallel)
        return fail(ErrorCode::Validation, "--parallel wants a number from 1 to 256, not " + quoted(text));
    return n;
}

Result<std::chrono::milliseconds> parseTimeout(const std::string& text) {
    double s = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), s);
    // Written as !(s > 0) so that NaN is refused as well; the upper limit of 604800 seconds also
    // keeps out infinity. 1.5 becomes 1500 ms.
    if (ec != std::errc() || end != text.data() + text.size() || !(s > 0) || s > kMaxTimeoutSeconds)
        return fail(ErrorCode::Validation, "--timeout wants seconds above 0, not " + quoted(text));
    return std::chrono::milliseconds(static_cast<long long>(s * 1000));
}

}  // namespace

bool isFanOutRun(const Args& args) {
    if (args.empty()) return false;
    if (startsWith(args[0], "--") || args[0].find(',') != std::string::npos) return true;
    // "run SERVER --json -- CMD": one server with fan-out options.
    bool separator = false;
    for (size_t i = 1; i < args.size() && !separator; ++i) separator = args[i] == "--";
    // "web1 --json -- uptime" is a fan-out run; "web1 -- uptime" is not, since its second argument
    // is the separator itself.
    return separator && args.size() > 1 && args[1] != "--" && startsWith(args[1], "--");
}

Result<FanOutArgs> parseFanOutArgs(const Args& args) {
    FanOutArgs out;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string opt = args[i], value;
        if (opt == "--") {
            // Copied untouched, so options meant for the remote command are not parsed here.
            out.command.assign(args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        bool inlineValue = false;
        // Splits at the first '=': "--tag=db" gives option "--tag" and value "db". A server name
        // holding '=' stays whole.
        if (auto eq = opt.find('='); startsWith(opt, "--") && eq != std::string::npos) {
            value = opt.substr(eq + 1);
            opt.resize(eq);
            inlineValue = true;
        }
        const bool takesValue = opt == "--tag" || opt == "--parallel" || opt == "--timeout";
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return fail(ErrorCode::Validation, "missing value after " + opt);
            // The next argument is the value whatever it looks like: "--tag --all" selects the tag
            // "--all".
            value = args[++i];
        }
        // A plain flag given a value, such as "--json=1", matches none of the flag branches and
        // ends as an unknown option.
        if (opt == "--tag") {
            if (!out.servers.tag.empty()) return fail(ErrorCode::Validation, "give --tag once");
            out.servers.tag = value;
        } else if (opt == "--all" && !inlineValue) out.servers.all = true;
        else if (opt == "--parallel") out.options.parallel = VX_TRY(parseParallel(value));
        else if (opt == "--timeout") out.options.timeout = VX_TRY(parseTimeout(value));
        else if (opt == "--elevated" && !inlineValue) out.elevated = true;
        else if (opt == "--json" && !inlineValue) out.json = true;
        else if (opt == "--stream" && !inlineValue) out.stream = true;
        else if (startsWith(opt, "--")) return fail(ErrorCode::Validation, "unknown option " + args[i]);
        else addServerNames(out.servers, opt);
    }
    if (out.servers.empty()) return fail(ErrorCode::Validation, "name the servers: --tag T, --all or SERVER,SERVER...");
    if (out.stream && out.json) return fail(ErrorCode::Validation, "give --stream or --json, not both");
    return out;
}

// What to run comes in job; args.command is not read here.
int runFanOutCommand(const char* command, const FanOutArgs& args, FanOutJob job) {
    std::vector<Server> servers;
    {
        auto store = openCliStore();
        if (!store) return reportError(command, store.error());
        auto all = (*store)->listServers();
        (void)(*store)->close();  // not needed while the servers run
        // Checked after close(), so the store is closed on the failure path too.
        if (!all) return reportError(command, all.error());
        auto set = resolveServerSet(*all, args.servers);
        if (!set) return reportError(command, set.error());
        servers = std::move(*set);
    }
    job.elevated = args.elevated;
    const size_t width = fanOutNameWidth(servers);
    FanOutLineStream stream(servers, width, stdout);
    FanOutEvents events;
    // The callbacks hold references to stream and width, so both must live until runFanOut()
    // returns.
    if (args.stream) events.output = [&](size_t i, std::string_view chunk) { stream.add(i, chunk); };
    if (!args.json)
        events.finished = [&](size_t i, const FanOutResult& r) {
            // Comes before the result line, so whatever it still prints for this server stands
            // above that line.
            stream.finish(i);
            std::printf("%s\n", fanOutLine(r, width).c_str());
            std::fflush(stdout);
        };
    auto results = runFanOut(servers, job, args.options, events);
    if (args.json) {
        std::fputs(fanOutJson(job, results).c_str(), stdout);
    } else {
        std::printf("\n%s", fanOutSummaryText(results, summariseFanOut(results)).c_str());
    }
    std::fflush(stdout);
    return fanOutExitStatus(results);
}

}  // namespace vx::cli
