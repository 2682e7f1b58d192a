// Build-time tool: compresses the front-end files with Brotli and writes the C++ source of the
// embedded file table.
//   tovina_asset_table_generator OUTPUT.cpp KEY FILE [KEY FILE ...]
// Exits 1 with a message on standard error when a file cannot be read or written.
#include <brotli/encode.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool compress(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) size = in.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             in.size(), in.data(), &size, out.data())) {
    return false;
  }
  out.resize(size);
  return true;
}

// Keys are paths chosen by the build; refuse anything that would need escaping.
bool plain_key(const std::string& key) {
  if (key.empty() || key.front() != '/') return false;
  for (char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc % 2 != 0) {
    std::cerr << "usage: " << argv[0] << " OUTPUT.cpp KEY FILE [KEY FILE ...]\n";
    return 1;
  }
  std::ostringstream src;
  src << "// Generated at build time from the front-end folder. Do not edit.\n"
         "#include <cstdint>\n#include <span>\n\n#include \"content/asset_table.h\"\n\n"
         "namespace tovina::content {\nnamespace {\n\n";
  std::ostringstream entries;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string file = argv[i + 1];
    if (!plain_key(key)) {
      std::cerr << "invalid key: " << key << "\n";
      return 1;
    }
    std::vector<std::uint8_t> raw, packed;
    if (!read_file(file, raw)) {
      std::cerr << "cannot read " << file << "\n";
      return 1;
    }
    if (!compress(raw, packed)) {
      std::cerr << "cannot compress " << file << "\n";
      return 1;
    }
    std::string name = "kAsset" + std::to_string(i / 2);
    src << "// " << key << ": " << raw.size() << " bytes, " << packed.size()
        << " compressed\nconstexpr std::uint8_t " << name << "[] = {";
    for (std::size_t j = 0; j < packed.size(); ++j) {
      src << (j % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(packed[j]) << ",";
    }
    src << "\n};\n\n";
    entries << "    {\"" << key << "\", " << name << "},\n";
  }
  src << "constexpr AssetTable::Entry kEntries[] = {\n"
      << entries.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const AssetTable::Entry> embedded_entries() { return kEntries; }\n\n"
      << "}  // namespace tovina::content\n";

  std::string output = argv[1];
  std::string temp = output + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << src.str();
    if (!out.flush()) {
      std::cerr << "cannot write " << temp << "\n";
      return 1;
    }
  }
  if (std::rename(temp.c_str(), output.c_str()) != 0) {
    std::cerr << "cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
