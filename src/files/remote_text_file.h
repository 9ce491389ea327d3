// A remote text file opened for editing: read with the checks that keep
// an editor away from what it would damage (binary data, huge files,
// anything but a regular file), and saved back through the upload's safe
// replace (a hidden temporary file beside it, then a rename; mode kept,
// and the owner where the login user may set it) after checking that
// nobody changed it on the server since it was read.
//
// Plain C++; the calls are remote and belong on a background thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace vx {

class RemoteFSClient;

// Larger files are refused: a text editor widget holding tens of MiB is
// slow to lay out, and config files and scripts are far smaller.
constexpr uint64_t kMaxEditableFileSize = 10 * 1024 * 1024;

enum class TextVerdict {
    Text,
    HasNul,       // NUL bytes: binary data
    InvalidUtf8,  // not UTF-8 (a binary file or another encoding)
};
TextVerdict classifyText(std::string_view bytes);

// What identifies the version of a file that was read: a save compares
// it with the server's before replacing the file.
struct RemoteFileStamp {
    uint64_t size = 0;
    int64_t mtime = 0;
    bool operator==(const RemoteFileStamp&) const = default;
};

struct RemoteTextFile {
    std::string path;  // cleaned
    std::string bytes;  // the contents, valid UTF-8 without NUL
    RemoteFileStamp stamp;
};

// Reads `path` (links followed). Refusals, as ErrorCode::Validation with
// a message for the user: "PATH is not a regular file", "PATH is too big
// to edit (SIZE; the limit is 10.0 MiB)", "PATH is a binary file (it
// holds NUL bytes)", "PATH is not a UTF-8 text file". Remote failures keep
// their code with the step "open PATH for editing".
Result<RemoteTextFile> readRemoteTextFile(RemoteFSClient& client, std::string_view path);

// Line ends as an editor shows them: a file whose every line ends in
// CR LF is edited with LF and saved with CR LF again; any other file is
// edited as it is.
bool endsLinesWithCrlf(std::string_view bytes);
std::string toEditorLines(std::string_view bytes, bool crlf);
std::string toFileLines(std::string_view text, bool crlf);

enum class SaveCheck {
    IfUnchanged,  // refuse when the server's file is not the one read
    Overwrite,    // replace whatever is there now
};

// Why a save was not done: the file on the server changed (or went away)
// since `opened.stamp` was taken. The message says which.
struct ChangedOnServer {
    std::string message;
    bool gone = false;
};

struct SaveOutcome {
    bool saved = false;
    RemoteFileStamp stamp;  // of the saved file, when saved
    ChangedOnServer changed;  // when not saved
};

// Writes `bytes` over `opened.path`. With IfUnchanged, a server file whose
// size or modification time differ from `opened.stamp` (or that is gone)
// is left alone and the outcome says so. Errors: the upload's ("write
// remote file PATH on USER@HOST: ...").
Result<SaveOutcome> saveRemoteTextFile(RemoteFSClient& client, const RemoteTextFile& opened, std::string_view bytes,
                                       SaveCheck check);

}  // namespace vx
