#pragma once

#include <cstdint>

namespace zemo {

// The page's handle tables: the web view's, then the window's, then the application's.
class ResourceTables {
 public:
  virtual ~ResourceTables() = default;
  // Drops the handle from the first table that holds it; false when none does.
  virtual bool close(std::uint32_t rid) = 0;
};

}  // namespace zemo
