// vexarinctl termdump: feeds standard input to one terminal of the given
// size and prints its visible window, for debugging what a program's output
// does to the screen and as the test driver of the terminal core.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "common/error.h"
#include "terminal/terminal_dump.h"

namespace vx::cli {
namespace {

// Zero rows or cols means the option was not given, which parseOptions tests at its end;
// parseCount never returns 0, so the two cannot be confused.
struct TermdumpOptions {
    int rows = 0;
    int cols = 0;
    bool json = false;
    std::size_t chunk = 0;  // feed in pieces of this many bytes (0: as read)
};

Result<int> parseCount(const std::string& name, const std::string& value, int max) {
    int v = 0;
    // At most seven digits keep std::stoi within 9,999,999, which fits an int, and it runs only
    // after the digit check. So it cannot throw, and "0", "-5" and "1e3" all get the same message.
    if (value.empty() || value.size() > 7 || value.find_first_not_of("0123456789") != std::string::npos ||
        (v = std::stoi(value)) < 1 || v > max)
        return fail(ErrorCode::Validation, name + " must be a whole number from 1 to " + std::to_string(max));
    return v;
}

Result<TermdumpOptions> parseOptions(const Args& args) {
    TermdumpOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Every option takes a value, so this is checked before the name: a lone "--bogus" is
        // reported as missing its value.
        if (i + 1 >= args.size()) return fail(ErrorCode::Validation, "missing value after " + a);
        const std::string& v = args[++i];
        if (a == "--rows") {
            o.rows = VX_TRY(parseCount("--rows", v, maxTerminalRows));
        } else if (a == "--cols") {
            o.cols = VX_TRY(parseCount("--cols", v, maxTerminalCols));
        } else if (a == "--chunk") {
            o.chunk = static_cast<std::size_t>(VX_TRY(parseCount("--chunk", v, 1 << 20)));
        } else if (a == "--format") {
            if (v != "text" && v != "json") return fail(ErrorCode::Validation, "--format must be text or json");
            o.json = v == "json";
        } else {
            return fail(ErrorCode::Validation, "unknown option " + a);
        }
    }
    if (o.rows == 0 || o.cols == 0) return fail(ErrorCode::Validation, "--rows and --cols are required");
    return o;
}

}  // namespace

int termdumpCommand(const Args& args) {
    const auto opts = parseOptions(args);
    if (!opts) {
        std::fprintf(stderr, "vexarinctl termdump: %s\nusage: vexarinctl termdump --rows R --cols C [--format text|json]\n",
                     opts.error().what().c_str());
        return 2;
    }
    TerminalEmulator term(opts->rows, opts->cols);
    std::string buf(64 * 1024, '\0');
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), stdin)) > 0) {
        const std::string_view data(buf.data(), n);
        // Eight bytes read with --chunk 3 are fed as 3, 3 and 2, since substr stops at the end.
        // Each read starts a new piece, so a chunk above the 65,536-byte buffer has no further
        // effect. Cuts may fall inside an escape sequence or a multibyte character.
        const std::size_t step = opts->chunk ? opts->chunk : n;
        for (std::size_t at = 0; at < n; at += step) term.feed(data.substr(at, step));
    }
    // fread returns 0 both at the end of input and on an error; only ferror tells them apart.
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "vexarinctl termdump: read standard input failed\n");
        return 1;
    }
    const TerminalSnapshot snap = term.snapshot();
    const std::string out = opts->json ? terminalDumpJson(snap) : terminalDumpText(snap);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace vx::cli
