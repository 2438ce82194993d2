/*
 * Makes account keys, hashes them for storage and checks Base64 text, all on OpenSSL. A failing
 * random source or digest throws, so no weak key or empty hash is returned.
 */
#include "keys.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>
#include <vector>

namespace syncserver {

std::string newAccountKey() {
  unsigned char raw[32];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("The system's secure random source failed.");
  // 32 bytes encode to 4 * 11 = 44 characters, and EVP_EncodeBlock adds a closing NUL, hence 45.
  // The one '=' at the end is then cut, leaving 43.
  unsigned char out[4 * ((sizeof raw + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, raw, sizeof raw);
  std::string key(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  while (!key.empty() && key.back() == '=') key.pop_back();
  for (char& c : key) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return key;
}

std::string keyHash(const std::string& key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(key.data(), key.size(), digest, &len, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 could not be computed.");
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

bool isBase64Of(const std::string& text, size_t bytes) {
  // For 32 bytes the text must have 4 * 11 = 44 characters.
  if (text.size() != 4 * ((bytes + 2) / 3)) return false;
  for (char c : text)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return false;
  // Decoding and encoding again gives the same text only for the canonical form of that length.
  std::vector<unsigned char> raw(text.size());
  const int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return false;
  // EVP_DecodeBlock counts padding as zero bytes: 32 bytes come back as n = 33 with padding 1, and
  // that extra byte must be 0.
  const size_t padding = (3 - bytes % 3) % 3;
  if (static_cast<size_t>(n) != bytes + padding) return false;
  for (size_t i = bytes; i < static_cast<size_t>(n); ++i)
    if (raw[i] != 0) return false;
  std::vector<unsigned char> again(text.size() + 1);
  EVP_EncodeBlock(again.data(), raw.data(), static_cast<int>(bytes));
  return text == reinterpret_cast<const char*>(again.data());
}

} // namespace syncserver
