// Build tool: compresses a front-end folder with brotli and writes the perfect-hash asset table
// (an index source file plus a blob the source embeds with .incbin).
//
//   zemo_asset_packer <front-end folder> <output folder>
//
// A missing folder yields a one-page placeholder, so the host still builds before the front end.

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/perfect_hash.hpp"

namespace fs = std::filesystem;

namespace {

struct Asset {
  std::string key;
  std::string content;
  std::string compressed;
  std::size_t offset = 0;
};

constexpr const char* kPlaceholder =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>ZEMO</title></head>"
    "<body><p>The front end has not been built. Build frontend/ into dist/ and rebuild the "
    "host.</p></body></html>";
// The placeholder needs nothing but its own markup.
constexpr const char* kPlaceholderPolicy = "default-src 'none'\n";
// Written by the front-end build beside its pages; the host sends it as the pages' header.
constexpr const char* kPolicyKey = "/content-security-policy.txt";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string compress(const std::string& content) {
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  std::string out(size == 0 ? content.size() + 1024 : size, '\0');
  std::size_t written = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                             reinterpret_cast<const std::uint8_t*>(content.data()), &written,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(written);
  return out;
}

std::string cString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\%03o", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zemo_asset_packer <front-end folder> <output folder>\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  fs::create_directories(output);

  std::vector<Asset> assets;
  if (fs::is_directory(input)) {
    for (const auto& entry : fs::recursive_directory_iterator(input)) {
      if (!entry.is_regular_file()) {
        continue;
      }
      Asset asset;
      asset.key = "/" + fs::relative(entry.path(), input).generic_string();
      asset.content = readFile(entry.path());
      assets.push_back(std::move(asset));
    }
  }
  if (assets.empty()) {
    std::cerr << "zemo_asset_packer: " << input << " holds no front end; embedding a placeholder page\n";
    assets.push_back(Asset{"/index.html", kPlaceholder, {}, 0});
    assets.push_back(Asset{kPolicyKey, kPlaceholderPolicy, {}, 0});
  }
  const auto holds = [&assets](const std::string& key) {
    return std::any_of(assets.begin(), assets.end(), [&key](const Asset& asset) { return asset.key == key; });
  };
  if (holds("/index.html") && !holds(kPolicyKey)) {
    std::cerr << "zemo_asset_packer: " << input << " has pages but no content-security-policy.txt; build the "
              << "front end with its policy (frontend/build/content-security-policy.ts)\n";
    return 1;
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1U, std::thread::hardware_concurrency()); ++t) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < assets.size(); i = next++) {
        assets[i].compressed = compress(assets[i].content);
      }
    });
  }
  for (auto& worker : workers) {
    worker.join();
  }

  std::vector<std::uint32_t> displacements;
  std::vector<std::int32_t> slots;
  std::vector<std::string> keys;
  for (const auto& asset : assets) {
    keys.push_back(asset.key);
  }
  if (!zemo::buildPerfectHash(keys, displacements, slots)) {
    std::cerr << "zemo_asset_packer: no perfect hash found\n";
    return 1;
  }

  const fs::path blobPath = fs::absolute(output / "assets.bin");
  std::ofstream blob(blobPath, std::ios::binary | std::ios::trunc);
  std::size_t offset = 0;
  for (auto& asset : assets) {
    asset.offset = offset;
    blob.write(asset.compressed.data(), static_cast<std::streamsize>(asset.compressed.size()));
    offset += asset.compressed.size();
  }
  blob.put('\0');  // keeps the blob non-empty
  blob.close();

  std::ostringstream source;
  source << "// Generated by zemo_asset_packer. Do not edit.\n"
         << "#include \"core/asset_table.hpp\"\n\n"
         << "__asm__(\".section .rodata\\n.balign 16\\n.globl zemo_asset_blob\\nzemo_asset_blob:\\n.incbin "
         << "\\\"" << blobPath.string() << "\\\"\\n.previous\\n\");\n"
         << "extern \"C\" const std::uint8_t zemo_asset_blob[];\n\n"
         << "namespace zemo {\nnamespace {\n"
         << "const std::uint32_t kDisplacements[] = {";
  for (std::size_t i = 0; i < displacements.size(); ++i) {
    source << (i % 16 == 0 ? "\n    " : " ") << displacements[i] << "U,";
  }
  source << "\n};\nconst std::int32_t kSlots[] = {";
  for (std::size_t i = 0; i < slots.size(); ++i) {
    source << (i % 16 == 0 ? "\n    " : " ") << slots[i] << ",";
  }
  source << "\n};\n}  // namespace\n\n"
         << "EmbeddedAssetIndex embeddedAssetIndex() {\n"
         << "  static const EmbeddedAsset assets[] = {\n";
  for (const auto& asset : assets) {
    source << "      {" << cString(asset.key) << ", {zemo_asset_blob + " << asset.offset << ", "
           << asset.compressed.size() << "}},\n";
  }
  source << "  };\n"
         << "  return EmbeddedAssetIndex{assets, kDisplacements, kSlots};\n"
         << "}\n\n}  // namespace zemo\n";
  std::ofstream(output / "asset_index.cpp", std::ios::trunc) << source.str();

  std::size_t raw = 0;
  for (const auto& asset : assets) {
    raw += asset.content.size();
  }
  std::cout << "zemo_asset_packer: " << assets.size() << " assets, " << raw << " bytes, " << offset
            << " compressed\n";
  return 0;
}
