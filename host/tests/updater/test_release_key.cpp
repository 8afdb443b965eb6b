// The test build of the update installer: its release key is the one the test signs with.
#include <cstdlib>

#include "main/release_key.hpp"

namespace zemo::installer {

std::string releaseKeySetting() {
  const char* key = std::getenv("ZEMO_TEST_RELEASE_KEY");
  return key != nullptr ? key : "";
}

}  // namespace zemo::installer
