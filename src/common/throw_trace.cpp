#include "common/throw_trace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace vx {
namespace {

struct ThrowFrames {
    void* frames[48];
    int count = 0;
};

thread_local ThrowFrames lastThrow;

}  // namespace

std::string demangleBacktraceFrame(const char* frame);

std::string lastThrowTrace() {
    if (lastThrow.count <= 1) return "";
    std::unique_ptr<char*, void (*)(void*)> syms(backtrace_symbols(lastThrow.frames, lastThrow.count), std::free);
    std::string out;
    for (int i = 1; i < lastThrow.count; ++i) {  // frame 0 is the hook itself
        out += "\t";
        if (syms) {
            out += demangleBacktraceFrame(syms.get()[i]);
        } else {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%p", lastThrow.frames[i]);
            out += buf;
        }
        out += "\n";
    }
    return out;
}

void clearLastThrowTrace() { lastThrow.count = 0; }

}  // namespace vx

// Interposes the C++ runtime's throw entry point (the program's definition
// wins over libstdc++'s), records the frames, then throws as usual. The
// cost is one backtrace() per throw; this code base reports failures as
// values, so throws are rare.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destroy)(void*)) {
    using Throw = void (*)(void*, void*, void (*)(void*));
    static Throw real = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    vx::lastThrow.count = backtrace(vx::lastThrow.frames, 48);
    real(object, type, destroy);
    std::abort();  // not reached: the runtime's throw does not return
}
