#include "updater/package_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/error_texts.hpp"

namespace zemo {
namespace {

namespace fs = std::filesystem;
namespace utext = texts::updater;

struct ArchiveFree {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
struct WriterFree {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;
using ArchiveWriter = std::unique_ptr<archive, WriterFree>;

// Hands libarchive the package block by block, without copying it.
struct BlockSource {
  const PackageBytes* package = nullptr;
  std::size_t next = 0;
};

la_ssize_t readBlock(archive*, void* data, const void** buffer) {
  auto* source = static_cast<BlockSource*>(data);
  const auto& blocks = source->package->blocks();
  if (source->next >= blocks.size()) {
    return 0;
  }
  const auto& block = blocks[source->next++];
  *buffer = block.data();
  return static_cast<la_ssize_t>(block.size());
}

std::string reasonOf(archive* handle) {
  const char* reason = archive_error_string(handle);
  return reason != nullptr ? reason : std::string(utext::kDamagedArchive);
}
std::string readFailure(archive* reader) { return utext::packageUnreadable(reasonOf(reader)); }
std::string writeFailure(archive* writer) { return utext::packageNotExtracted(reasonOf(writer)); }

Result<ArchiveReader> openPackage(const PackageBytes& package, BlockSource& source) {
  ArchiveReader reader(archive_read_new());
  if (!reader) {
    return fail(utext::packageUnreadable(utext::kOutOfMemory));
  }
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  source.package = &package;
  if (archive_read_open(reader.get(), &source, nullptr, readBlock, nullptr) != ARCHIVE_OK) {
    return fail(readFailure(reader.get()));
  }
  return reader;
}

// An entry path split into its parts, "." and empty parts dropped.
std::vector<std::string> partsOf(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < parts.size(); ++i) {
    if (!out.empty()) {
      out += '/';
    }
    out += parts[i];
  }
  return out;
}

// Where a relative link target leads from the link's folder; nullopt when it climbs above the tree or
// passes through one of `links` (there ".." would leave the link's target, not the folder the path
// names, so reading the path as written no longer tells where it leads). Ending on a link is fine: that
// link is checked on its own.
std::optional<std::vector<std::string>> resolveInside(std::vector<std::string> folder,
                                                      std::string_view target,
                                                      const std::set<std::string>& links) {
  for (const std::string& part : partsOf(target)) {
    if (!folder.empty() && links.count(joined(folder)) != 0) {
      return std::nullopt;
    }
    if (part == "..") {
      if (folder.empty()) {
        return std::nullopt;
      }
      folder.pop_back();
    } else {
      folder.push_back(part);
    }
  }
  return folder;
}

Result<void> refuse(std::string_view path, std::string_view why) {
  return fail(utext::entryRefused(path, why));
}

// Checks one entry path; the parts below the top folder on success.
Result<std::vector<std::string>> insideParts(std::string_view path, std::optional<std::string>& top) {
  if (!path.empty() && path.front() == '/') {
    return refuse(path, utext::kEntryAbsolute).failure();
  }
  auto parts = partsOf(path);
  for (const auto& part : parts) {
    if (part == "..") {
      return refuse(path, utext::kEntryClimbs).failure();
    }
  }
  if (parts.empty()) {
    return refuse(path, utext::kEntryNoName).failure();
  }
  if (!top) {
    top = parts.front();
  }
  if (parts.front() != *top) {
    return refuse(path, utext::kEntryOutsideTop).failure();
  }
  parts.erase(parts.begin());
  return parts;
}

}  // namespace

Result<void> checkPackageEntries(const PackageBytes& package) {
  BlockSource source;
  auto reader = openPackage(package, source);
  if (!reader) {
    return reader.failure();
  }
  std::optional<std::string> top;
  std::set<std::string> links;
  std::vector<std::pair<std::string, std::string>> written;  // inner path, as written in the archive
  struct SymbolicLink {
    std::vector<std::string> folder;
    std::string target;
    std::string path;  // as written in the archive
  };
  std::vector<SymbolicLink> symbolicLinks;
  std::vector<std::pair<std::string, std::string>> hardLinks;  // inner target, as written in the archive
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader->get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return fail(readFailure(reader->get()));
    }
    const char* rawPath = archive_entry_pathname(entry);
    if (rawPath == nullptr) {
      return fail(std::string(utext::kEntryUnnamed));
    }
    const std::string path = rawPath;
    auto parts = insideParts(path, top);
    if (!parts) {
      return parts.failure();
    }

    const char* hardlink = archive_entry_hardlink(entry);
    const mode_t type = archive_entry_filetype(entry);
    // A hard link's own type may read as 0; what it links to is checked below.
    if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK && !(hardlink != nullptr && type == 0)) {
      return refuse(path, utext::kEntrySpecial);
    }
    if (parts->empty()) {
      if (type != AE_IFDIR) {
        return refuse(path, utext::kEntryOutsideTop);
      }
      continue;  // the top folder itself
    }
    if (hardlink != nullptr) {
      auto target = insideParts(hardlink, top);
      if (!target) {
        return target.failure();
      }
      if (target->empty()) {
        return refuse(path, utext::kEntryLinksTop);
      }
      written.emplace_back(joined(*target), path);
      hardLinks.emplace_back(joined(*target), path);
    }
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || target[0] == '\0' || target[0] == '/') {
        return refuse(path, utext::kEntryLinkOut);
      }
      std::vector<std::string> folder(parts->begin(), parts->end() - 1);
      if (!resolveInside(folder, target, {})) {
        return refuse(path, utext::kEntryLinkOut);
      }
      links.insert(joined(*parts));
      symbolicLinks.push_back({std::move(folder), target, path});
    }
    written.emplace_back(joined(*parts), path);
  }
  if (!top) {
    return fail(std::string(utext::kPackageEmpty));
  }
  // Nothing may be written through a link, whatever order the entries come in.
  for (const auto& [inner, path] : written) {
    for (std::size_t slash = inner.find('/'); slash != std::string::npos;
         slash = inner.find('/', slash + 1)) {
      if (links.count(inner.substr(0, slash)) != 0) {
        return refuse(path, utext::kEntryThroughLink);
      }
    }
  }
  // Links are judged against every link of the package, wherever it comes in the archive.
  for (const auto& link : symbolicLinks) {
    if (!resolveInside(link.folder, link.target, links)) {
      return refuse(link.path, utext::kEntryLinkOut);
    }
  }
  // A hard link to a symbolic link puts that link into another folder, where its target leads elsewhere.
  for (const auto& [target, path] : hardLinks) {
    if (links.count(target) != 0) {
      return refuse(path, utext::kEntryHardlinkToLink);
    }
  }
  return {};
}

Result<void> extractPackage(const PackageBytes& package, const fs::path& folder) {
  BlockSource source;
  auto reader = openPackage(package, source);
  if (!reader) {
    return reader.failure();
  }
  ArchiveWriter writer(archive_write_disk_new());
  if (!writer) {
    return fail(utext::packageNotExtracted(utext::kOutOfMemory));
  }
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  std::optional<std::string> top;
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader->get(), &entry);
    if (status == ARCHIVE_EOF) {
      break;
    }
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return fail(readFailure(reader->get()));
    }
    auto parts = insideParts(archive_entry_pathname(entry), top);
    if (!parts) {
      return parts.failure();
    }
    if (parts->empty()) {
      continue;
    }
    archive_entry_set_pathname(entry, (folder / joined(*parts)).c_str());
    // A setuid or setgid file from a package would run with its owner's rights, root's once the
    // installation runs elevated.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID));
    if (const char* hardlink = archive_entry_hardlink(entry); hardlink != nullptr) {
      auto target = insideParts(hardlink, top);
      if (!target) {
        return target.failure();
      }
      archive_entry_set_hardlink(entry, (folder / joined(*target)).c_str());
    }
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return fail(writeFailure(writer.get()));
    }
    const void* buffer = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
      const int read = archive_read_data_block(reader->get(), &buffer, &size, &offset);
      if (read == ARCHIVE_EOF) {
        break;
      }
      if (read != ARCHIVE_OK) {
        return fail(readFailure(reader->get()));
      }
      if (archive_write_data_block(writer.get(), buffer, size, offset) != ARCHIVE_OK) {
        return fail(writeFailure(writer.get()));
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return fail(writeFailure(writer.get()));
    }
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return fail(writeFailure(writer.get()));
  }
  return {};
}

}  // namespace zemo
