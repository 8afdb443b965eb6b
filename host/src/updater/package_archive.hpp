#pragma once

#include <filesystem>

#include "core/result.hpp"
#include "updater/package_bytes.hpp"

namespace zemo {

// A package is a gzip-compressed tar of one folder, the bundle. Every entry lies inside that top folder,
// which is dropped on extraction.
//
// Refuses, before anything is written: absolute paths, "..", entries outside the one top folder, device
// files, FIFOs and sockets, links that point out of the tree or that other entries would be written
// through, and archives that do not read.
Result<void> checkPackageEntries(const PackageBytes& package);

// Extracts the checked package into `folder` (an empty folder on the bundle's file system, given as a
// canonical path). Entries keep their permission bits, never setuid or setgid. A failure leaves partial
// content in `folder` for the caller to remove.
Result<void> extractPackage(const PackageBytes& package, const std::filesystem::path& folder);

}  // namespace zemo
