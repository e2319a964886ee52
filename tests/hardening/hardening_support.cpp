// hardening_support.cpp - see hardening_support.h.
#include "hardening_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <lzo/lzo1x.h>

namespace hardening {

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/romtools-hardening.XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = buf.data();
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const bytes& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::perror(path.c_str());
    std::abort();
  }
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), f) != data.size()) std::abort();
  if (std::fclose(f) != 0) std::abort();
}

bool read_file(const std::string& path, bytes* data) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  data->clear();
  unsigned char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data->insert(data->end(), buf, buf + got);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

bytes to_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

bool is_char_device(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool dev_full_intact(std::string* problem) {
  const char* const path = "/dev/full";
  struct stat st;
  if (stat(path, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 7)) return true;
  *problem = "/dev/full was removed or replaced";
  unlink(path);
  if (mknod(path, S_IFCHR | 0666, makedev(1, 7)) != 0 || chmod(path, 0666) != 0)
    *problem += std::string("; could not recreate it: ") + std::strerror(errno);
  else
    *problem += "; recreated it";
  return false;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bytes lzo_compress(const bytes& data) {
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) std::abort();
  bytes out(data.size() + data.size() / 16 + 64 + 3);
  std::vector<unsigned char> work(LZO1X_1_MEM_COMPRESS);
  lzo_uint out_len = 0;
  if (lzo1x_1_compress(data.data(), data.size(), out.data(), &out_len, work.data()) != LZO_E_OK)
    std::abort();
  out.resize(out_len);
  return out;
}

bytes rom_bytes(size_t size, uint32_t seed) {
  bytes out(size);
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    switch ((i / 512) % 3) {
      case 0: out[i] = 0x00; break;                                  // run
      case 1: out[i] = static_cast<uint8_t>(i * 7 + seed); break;    // ramp
      default: out[i] = static_cast<uint8_t>(s >> 24);               // noise
    }
  }
  return out;
}

namespace {

// Signature, the two size bytes, then mapper/flag bytes that must pass through.
// Room for `room` more bytes is reserved up front.
bytes ines_header(uint8_t byte4, uint8_t byte5, size_t room) {
  bytes out;
  out.reserve(16 + room);
  const uint8_t header[16] = {'N', 'E', 'S', 0x1A, byte4, byte5, 0x01, 0x00};
  out.assign(header, header + 16);
  return out;
}

void append_section(bytes* out, bool compressed, const bytes& contents) {
  if (!compressed) {
    out->insert(out->end(), contents.begin(), contents.end());
    return;
  }
  const bytes stream = lzo_compress(contents);
  const uint32_t block_length = static_cast<uint32_t>(8 + stream.size());
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(block_length >> (8 * i)));
  for (int i = 0; i < 4; ++i) out->push_back(0);  // block_reserved
  out->insert(out->end(), stream.begin(), stream.end());
}

}  // namespace

bytes npc_container(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr) {
  bytes out = ines_header(byte4, byte5, 16 + prg.size() + chr.size() + 2 * 64);
  append_section(&out, (byte4 & 0x80) != 0, prg);
  append_section(&out, (byte5 & 0x80) != 0, chr);
  return out;
}

bytes ines_image(uint8_t byte4, uint8_t byte5, const bytes& prg, const bytes& chr) {
  bytes out = ines_header(byte4 & 0x7F, byte5 & 0x7F, prg.size() + chr.size());
  out.insert(out.end(), prg.begin(), prg.end());
  out.insert(out.end(), chr.begin(), chr.end());
  return out;
}

}  // namespace hardening
