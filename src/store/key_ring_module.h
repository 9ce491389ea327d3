// The key ring reached through a module loaded on first use. A headless
// command that never opens a secret then starts without the key ring's
// libraries (Qt, D-Bus, ICU: most of a cold start), and one that does
// opens them while its connection is already being made.
#pragma once

#include <memory>
#include <string>

#include "store/key_ring.h"

namespace vx {

// The function a key ring module exports: a new key ring, owned by the
// caller.
inline constexpr const char* kKeyRingModuleEntry = "vexarinNewKeyRing";
using KeyRingModuleEntry = KeyRing* (*)();

// A key ring that loads the module at `path` on its first read or write
// (once per process, never unloaded: its library keeps threads). A module
// that cannot be loaded is an error like a key ring that does not answer,
// so the key file is used.
std::shared_ptr<KeyRing> keyRingFromModule(std::string path);

// "vexarinctl-keyring.so" next to the running program.
std::string keyRingModuleBesideProgram();

}  // namespace vx
