// Writes the sample folder: firmware images and Bluetooth update files filled with
// deterministic pseudo-random bytes, so every build produces the same files.
//   make-sample <folder>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct SampleFile {
  const char* path;  // relative to the sample folder
  std::size_t size;  // odd sizes, so the last chunk of a write is a partial one
};

// The VI640 has 256 KB of flash and the VI680 512 KB; every image fits its model.
constexpr SampleFile kFiles[] = {
    {"firmware/VI640_3_1_2.bin", 200003}, {"firmware/VI640_3_0_7.bin", 187393}, {"firmware/VI680_2_0_1.bin", 397313},
    {"firmware/VI680_1_0_0.bin", 331777}, {"updates/BT_1_2_3.DFU", 65541},      {"updates/FP_4_5_6.FPU", 24581},
};

// FNV-1a of the file's path, so each file gets its own byte stream.
std::uint64_t SeedFor(const std::string& path) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : path) hash = (hash ^ c) * 0x100000001b3u;
  return hash;
}

// splitmix64
std::uint64_t NextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
  return z ^ (z >> 31);
}

bool WriteSample(const std::filesystem::path& folder, const SampleFile& file) {
  std::vector<char> bytes(file.size);
  std::uint64_t state = SeedFor(file.path);
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = NextRandom(state);
    for (std::size_t k = i; k < i + 8 && k < bytes.size(); ++k, word >>= 8) bytes[k] = static_cast<char>(word);
  }
  const std::filesystem::path target = folder / file.path;
  std::error_code error;
  std::filesystem::create_directories(target.parent_path(), error);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make-sample: cannot write %s\n", target.string().c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-sample <folder>\n");
    return 2;
  }
  for (const SampleFile& file : kFiles) {
    if (!WriteSample(argv[1], file)) return 1;
  }
  return 0;
}
