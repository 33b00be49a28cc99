/*
 * Computes SHA-256 with OpenSSL's one-shot digest call and returns it as hex text.
 */
#include <openssl/evp.h>

#include <stdexcept>

#include "history/sha256_text.h"
#include "history/update_history.h"

namespace castorel {

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 could not be computed");
  }
  // The buffer fits the largest digest; only the length reported, 32 bytes here, is converted.
  return LowerHex(std::span<const std::uint8_t>(digest, length));
}

}  // namespace castorel
