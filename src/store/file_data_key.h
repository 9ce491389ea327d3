// The data key kept in a file of the data folder ("secrets.key", mode
// 0600, the key in base64 on one line). Used where no key ring runs.
#pragma once

#include <optional>
#include <string>

#include "store/data_key.h"

namespace vx {

inline constexpr const char* kDataKeyFileName = "secrets.key";

class FileDataKeyProvider : public DataKeyProvider {
public:
    explicit FileDataKeyProvider(std::string path) : path_(std::move(path)) {}

    Result<std::vector<DataKey>> loadKeys(bool create) override;

    // The key in the file, or nullopt when there is no file.
    Result<std::optional<DataKey>> read() const;
    // Creates the file with `key` unless one exists already (another
    // process may have won the race); returns the key the file now holds.
    Result<DataKey> create(const DataKey& key) const;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace vx
