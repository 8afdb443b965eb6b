#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

#include "commands/resource_tables.hpp"

namespace zemo {

// The page's handles to host-side values (a pending update, downloaded package bytes). Handles count up
// from 1 and are never reused; a handle names a value of one type only. Safe from any thread.
class ResourceTable final : public ResourceTables {
 public:
  template <class T>
  std::uint32_t add(std::shared_ptr<T> value) {
    std::lock_guard guard(lock_);
    const std::uint32_t rid = next_++;
    entries_.emplace(rid, Entry{std::type_index(typeid(T)), std::move(value)});
    return rid;
  }

  // Null when the handle is unknown or names a value of another type.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(rid);
    if (found == entries_.end() || found->second.type != std::type_index(typeid(T))) {
      return nullptr;
    }
    return std::static_pointer_cast<T>(found->second.value);
  }

  bool close(std::uint32_t rid) override {
    std::lock_guard guard(lock_);
    return entries_.erase(rid) != 0;
  }

  std::size_t size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex lock_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, Entry> entries_;
};

}  // namespace zemo
