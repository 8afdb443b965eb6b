/*
 * Fixtures for the updater tests: scratch folders, packages built in memory, signatures and a
 * local HTTPS server. A test can turn bundleEntries into archive bytes with gzipTar, store them
 * with writeFile inside a TempDir, sign that file with a MinisignKey and fetch it through a
 * TestHttpsServer. Key generation, signing and certificate creation run command-line tools through
 * shell, and a non-zero exit becomes a std::runtime_error.
 */
#include "updater_test_support.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zemo::testing {

namespace fs = std::filesystem;

#ifndef ZEMO_UPDATER_TEST_DIR
#error "ZEMO_UPDATER_TEST_DIR names the folder of https_server.py"
#endif

TempDir::TempDir() {
  // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string.
  std::string pattern = (fs::temp_directory_path() / "zemo-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  // Resolves symlinks in the temporary folder's own path, so tests can compare it with other
  // resolved paths.
  path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
  // The filesystem calls below take this error code instead of throwing, since an exception
  // leaving a destructor would end the test program.
  std::error_code ignored;
  // Folders a test made read-only must be writable again to be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // is_directory follows links, so without the symlink check a link to a folder would get its
    // target's permissions changed. The change happens before the iterator advances, which is when
    // it descends into the folder.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The iterator yields only what lies below the root, so the root gets its permissions
  // separately.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void writeFile(const fs::path& path, std::string_view content, unsigned mode) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // Set after closing, so even a read-only mode can be given. It replaces the mode the file was
  // created with, whatever the umask was.
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int shell(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal, or one that could not be started, has no exit status and gives
  // -1, which callers treat as failure like any non-zero value.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL: 3 bytes need 4 characters plus 1, so the string
  // starts at 5 and is cut to 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

PackageBytes bytesOf(std::string_view text) {
  PackageBytes bytes;
  bytes.append({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return bytes;
}

std::string gzipTar(const std::vector<TarEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_gzip(writer);
  // libarchive writes into this buffer without growing it, so the compressed archive has to fit in
  // 64 MiB. `used` receives the number of bytes written.
  std::vector<char> buffer(64 * 1024 * 1024);
  size_t used = 0;
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const TarEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.path.c_str());
    archive_entry_set_perm(entry, item.mode);
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (item.kind) {
      case TarEntry::Kind::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The tar header records the size, so it must be set before the header is written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
        break;
      case TarEntry::Kind::Folder:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case TarEntry::Kind::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, item.content.c_str());
        break;
      case TarEntry::Kind::Hardlink:
        // A hard link is a regular-file entry that names its target; it carries no data of its
        // own.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, item.content.c_str());
        break;
      case TarEntry::Kind::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
      case TarEntry::Kind::Fifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(writer, entry);
    // For links, content is the target and already sits in the header, so only files have a body.
    if (item.kind == TarEntry::Kind::File) {
      archive_write_data(writer, item.content.data(), item.content.size());
    }
    archive_entry_free(entry);
  }
  // Closing flushes the remaining gzip output and brings `used` up to date, so it must come before
  // the buffer is copied.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

std::vector<TarEntry> bundleEntries(const std::string& top, const std::string& version,
                                    const std::string& identifier, const std::string& extraFile) {
  // Values are pasted in unescaped, so version and identifier must not contain quotes or
  // backslashes.
  const std::string description =
      R"({"identifier": ")" + identifier + R"(", "version": ")" + version + R"(", "executable": "zemo"})";
  return {
      {top + "/", TarEntry::Kind::Folder, "", 0755},
      {top + "/zemo", TarEntry::Kind::File, "#!/bin/sh\necho " + version + "\n", 0755},
      {top + "/bundle.json", TarEntry::Kind::File, description, 0644},
      {top + "/share/", TarEntry::Kind::Folder, "", 0755},
      {top + "/share/" + extraFile, TarEntry::Kind::File, version, 0644},
  };
}

// Same layout as bundleEntries, but with share/OLD where that has share/NEW by default, so file
// names show which bundle a folder holds.
void makeInstalledBundle(const fs::path& folder, const std::string& version, const std::string& identifier) {
  fs::create_directories(folder / "share");
  writeFile(folder / "zemo", "#!/bin/sh\necho " + version + "\n", 0755);
  writeFile(folder / "bundle.json", R"({"identifier": ")" + identifier + R"(", "version": ")" + version +
                                        R"(", "executable": "zemo"})");
  writeFile(folder / "share" / "OLD", version);
}

MinisignKey::MinisignKey(const fs::path& folder, const std::string& name)
    : secret_(folder / (name + ".key")), public_(folder / (name + ".pub")) {
  // -W creates the key without a password, so later signing needs no prompt. The paths stand in
  // single quotes and must not contain one.
  const std::string command =
      "minisign -G -W -f -p '" + public_.string() + "' -s '" + secret_.string() + "' >/dev/null";
  if (shell(command) != 0) {
    throw std::runtime_error("minisign -G failed (is Debian's minisign installed?)");
  }
}

std::string MinisignKey::pubkeySetting() const { return base64(readFile(public_)); }

std::string MinisignKey::signatureFileText(const fs::path& file, bool legacy,
                                           const std::string& trustedComment) const {
  const fs::path signature = file.string() + ".minisig";
  // Input comes from /dev/null, so minisign cannot wait at a prompt. The signature lands beside
  // the file: app.tar.gz gives app.tar.gz.minisig.
  const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_.string() +
                              "' -m '" + file.string() + "' -x '" + signature.string() + "' -t '" +
                              trustedComment + "' >/dev/null </dev/null";
  if (shell(command) != 0) {
    throw std::runtime_error("minisign -S failed");
  }
  return readFile(signature);
}

std::string MinisignKey::sign(const fs::path& file, bool legacy, const std::string& trustedComment) const {
  return base64(signatureFileText(file, legacy, trustedComment));
}

TestHttpsServer::TestHttpsServer(const fs::path& root) {
  cert_ = root / "server-cert.pem";
  const fs::path key = root / "server-key.pem";
  // The certificate is self-signed, so clients can use it as their CA file. It names the IP
  // address as a subject alternative name because url() addresses the server by IP.
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
      key.string() + "' -out '" + cert_.string() + "' 2>/dev/null";
  if (shell(make) != 0) {
    throw std::runtime_error("openssl could not make the test certificate");
  }

  int input[2];
  int output[2];
  if (::pipe(input) != 0 || ::pipe(output) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  // The child must not keep the write end of its own input, or it would never see that input
  // close.
  posix_spawn_file_actions_addclose(&actions, input[1]);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  const std::string script = std::string(ZEMO_UPDATER_TEST_DIR) + "/https_server.py";
  std::vector<std::string> args{"python3", script, root.string(), cert_.string(), key.string()};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must be complete before this loop and stay
  // unchanged until the spawn.
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
  // Held open for the server's lifetime; the destructor closes it to stop the server.
  stdinPipe_ = input[1];
  if (spawned != 0) {
    throw std::runtime_error("could not start python3");
  }
  // Blocks until the server prints its port as one line, so construction ends only once the port
  // is known: "43127\n" gives 43127.
  std::string line;
  char c = 0;
  while (::read(output[0], &c, 1) == 1 && c != '\n') {
    line += c;
  }
  ::close(output[0]);
  port_ = static_cast<std::uint16_t>(std::stoi(line));
}

TestHttpsServer::~TestHttpsServer() {
  if (stdinPipe_ >= 0) {
    ::close(stdinPipe_);  // the server exits when its input closes
  }
  // Comes after the pipe is closed; waiting first would block on a server still waiting for its
  // input to end.
  if (pid_ > 0) {
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

std::string TestHttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace zemo::testing
