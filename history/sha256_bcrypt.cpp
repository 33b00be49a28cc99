/*
 * Computes SHA-256 through Windows CNG. Sha256Hex opens a provider, creates a hash on it, feeds
 * the bytes in pieces, finishes the digest and turns it into hex. Two small owners release the
 * handles on every way out, and each failing call becomes a std::runtime_error.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "history/sha256_text.h"
#include "history/update_history.h"

namespace castorel {
namespace {

class AlgorithmProvider {
 public:
  explicit AlgorithmProvider(const wchar_t* algorithm) {
    // A throw here leaves the object unconstructed, so the destructor does not run and no unopened
    // handle is closed.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_handle, algorithm, nullptr, 0))) {
      throw std::runtime_error("SHA-256 provider could not be opened");
    }
  }
  ~AlgorithmProvider() { BCryptCloseAlgorithmProvider(m_handle, 0); }
  AlgorithmProvider(const AlgorithmProvider&) = delete;
  AlgorithmProvider& operator=(const AlgorithmProvider&) = delete;
  BCRYPT_ALG_HANDLE Get() const noexcept { return m_handle; }

 private:
  BCRYPT_ALG_HANDLE m_handle = nullptr;
};

class Hash {
 public:
  explicit Hash(const AlgorithmProvider& provider) {
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider.Get(), &m_handle, nullptr, 0, nullptr, 0, 0))) {
      throw std::runtime_error("SHA-256 could not be started");
    }
  }
  ~Hash() { BCryptDestroyHash(m_handle); }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  BCRYPT_HASH_HANDLE Get() const noexcept { return m_handle; }

 private:
  BCRYPT_HASH_HANDLE m_handle = nullptr;
};

constexpr ULONG kSha256Bytes = 32;

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
  const AlgorithmProvider provider(BCRYPT_SHA256_ALGORITHM);
  // Declared after the provider so that it is destroyed first, while the provider is still open.
  const Hash hash(provider);
  // BCryptHashData takes a 32-bit count.
  constexpr std::size_t kMaxPiece = 1u << 30;
  // An input of 2.5 GiB goes in as pieces of 1, 1 and 0.5 GiB. Empty input skips the loop and
  // yields the digest of no bytes.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kMaxPiece) {
    const auto piece = static_cast<ULONG>(std::min(kMaxPiece, bytes.size() - offset));
    // The parameter is not const although the call only reads the data.
    auto* data = const_cast<PUCHAR>(bytes.data() + offset);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.Get(), data, piece, 0))) {
      throw std::runtime_error("SHA-256 could not be computed");
    }
  }
  std::uint8_t digest[kSha256Bytes];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.Get(), digest, kSha256Bytes, 0))) {
    throw std::runtime_error("SHA-256 could not be finished");
  }
  return LowerHex(digest);
}

}  // namespace castorel
