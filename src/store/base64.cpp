/*
 * Converts between bytes and padded base64 text through OpenSSL's block functions, sizing the
 * buffers before each call and trimming them to the real length after.
 */
#include "store/base64.h"

#include <openssl/evp.h>

namespace vx {

std::string base64Encode(std::string_view bytes) {
    // Each started group of 3 bytes gives 4 characters: 32 bytes make 4 * 11 = 44. EVP_EncodeBlock
    // also writes a NUL, which lands on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // '=' passes only in the last two places, and in the first of them only when another
        // follows: "QQ==" passes, "QQ=A" does not.
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                  (c == '=' && i + 2 >= text.size() && (i + 1 == text.size() || text.back() == '='));
        if (!ok) return std::nullopt;
    }
    std::string out(3 * (text.size() / 4), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes; drop them.
    size_t pad = 0;
    // A 32-byte value comes as 44 characters with one '='; n is then 33, and dropping 1 restores
    // 32.
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace vx
