// Validation and normalisation of user input before it is stored. Plain
// functions, usable without a store. Every field is trimmed except the
// password, which is kept exactly as typed. Failures carry
// ErrorCode::Validation and a plain message with no prefix.
#pragma once

#include <string_view>

#include "common/error.h"
#include "store/records.h"
#include "store/server.h"

namespace vx {

// A Server with id 0 and keyEnabled false, or "host or IP is required" /
// "username is required" / a host that cannot be dialled (see
// checkServerAddress), checked in that order.
Result<Server> validateServerInput(std::string_view friendlyName, std::string_view publicKey,
                                   std::string_view privateKey, std::string_view host,
                                   std::string_view username, std::string_view password,
                                   std::string_view keyFile = {});

// The jump host with each entry of its comma-separated chain trimmed;
// "jump host list has an empty entry", "jump host must be one line".
Result<std::string> validateJumpHost(std::string_view jumpHost);

// "task name is required" / "task script is required".
Result<TaskScript> validateTaskScript(std::string_view name, std::string_view script);

// "software name is required" / "package name is required".
Result<SoftwarePackage> validateSoftwarePackage(std::string_view name, std::string_view packageName);

// "server is required" (server id 0), then as validateBookmarkFields.
Result<Bookmark> validateBookmark(int64_t serverId, std::string_view name, std::string_view path);
// "bookmark name is required" / "bookmark path is required".
Result<Bookmark> validateBookmarkFields(std::string_view name, std::string_view path);

}  // namespace vx
