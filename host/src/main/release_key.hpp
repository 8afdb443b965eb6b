#pragma once

#include <string>

namespace zemo::installer {

// The release key the installer accepts packages from: the updater's "pubkey" setting form (base64 of a
// minisign public-key file). The product's is compiled in; a test build names its own.
std::string releaseKeySetting();

}  // namespace zemo::installer
