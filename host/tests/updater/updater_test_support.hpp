#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/package_bytes.hpp"

namespace zemo::testing {

// A fresh folder below /tmp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, std::string_view content, unsigned mode = 0644);
std::string readFile(const std::filesystem::path& path);
// Runs a shell command line; its exit status (stdout and stderr go to the test's output).
int shell(const std::string& command);
std::string base64(std::string_view bytes);
PackageBytes bytesOf(std::string_view text);

// One entry of a hand-made package; paths are written into the archive exactly as given.
struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
  std::string path;
  Kind kind = Kind::File;
  std::string content;  // File: the bytes; Symlink and Hardlink: the target
  unsigned mode = 0644;
};
std::string gzipTar(const std::vector<TarEntry>& entries);

// A bundle of this application's identifier at `version`, its executable a small shell script.
std::vector<TarEntry> bundleEntries(const std::string& top, const std::string& version,
                                    const std::string& identifier, const std::string& extraFile = "NEW");
void makeInstalledBundle(const std::filesystem::path& folder, const std::string& version,
                         const std::string& identifier);

// A throw-away minisign key pair made with Debian's minisign; signs files.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& folder, const std::string& name = "key");
  // The settings form: base64 of the public-key file.
  std::string pubkeySetting() const;
  // The manifest form: base64 of the signature file. `legacy` signs the bytes themselves.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trustedComment = "zemo test release") const;
  std::string signatureFileText(const std::filesystem::path& file, bool legacy = false,
                                const std::string& trustedComment = "zemo test release") const;

 private:
  std::filesystem::path secret_;
  std::filesystem::path public_;
};

// The test HTTPS server (https_server.py) on 127.0.0.1 with a throw-away certificate, serving a folder.
// Paths: /files/<name> (with Content-Length), /chunked/<name> (without), /slow/<name> (headers, then
// nothing), /status/<code>, /redirect/<path> (to the same server), /redirect-http/<path> (to plain HTTP).
class TestHttpsServer {
 public:
  explicit TestHttpsServer(const std::filesystem::path& root);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;
  std::string url(const std::string& path) const;
  const std::filesystem::path& caFile() const { return cert_; }
  std::uint16_t port() const { return port_; }

 private:
  std::filesystem::path cert_;
  pid_t pid_ = -1;
  int stdinPipe_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zemo::testing
