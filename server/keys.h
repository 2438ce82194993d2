#pragma once
// Account keys: made from a secure random source, stored only as their SHA-256.

#include <string>

namespace syncserver {

// 32 random bytes as base64url without padding (43 characters).
std::string newAccountKey();
// Lower-case hexadecimal SHA-256 of the key's bytes.
std::string keyHash(const std::string& key);
// True for standard Base64 (with padding, canonical) of exactly `bytes` bytes.
bool isBase64Of(const std::string& text, size_t bytes);

} // namespace syncserver
