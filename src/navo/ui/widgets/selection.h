// Row keys and the selection set of a list in multiple-selection mode.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "navo/ui/element/fatal.h"

namespace navo::ui {

// A row's key: a signed integer (a row's index when the list has no key
// function) or a string. The empty alternative means no key.
using RowKey = std::variant<std::monostate, int64_t, std::string>;

// The name of a key's type in messages.
inline const char* keyTypeName(const RowKey& k) {
  switch (k.index()) {
    case 1:
      return "int";
    case 2:
      return "string";
    default:
      return "nil";
  }
}

// How a list uses a selection set, whatever its key type.
class Selector {
 public:
  virtual ~Selector() = default;
  // Empties the set; whether it held any key.
  virtual bool clear() = 0;
  virtual bool has(const RowKey& k) = 0;
  // Adds (on) or removes the key; whether the membership changed.
  virtual bool set(const RowKey& k, bool on) = 0;
  virtual int size() = 0;
};

// A set of selected row keys (K is int64_t or std::string). The zero value is
// empty and usable.
template <typename K>
class Selection final : public Selector {
  static_assert(std::is_same_v<K, int64_t> || std::is_same_v<K, std::string>,
                "Selection keys are int64_t or string");

 public:
  bool Has(const K& k) const { return keys_.contains(k); }
  int Len() const { return static_cast<int>(keys_.size()); }
  void Add(const K& k) { keys_.insert(k); }
  void Remove(const K& k) { keys_.erase(k); }
  void Clear() { keys_.clear(); }
  // Calls fn with every key once, in no defined order, until fn returns false.
  void All(const std::function<bool(const K&)>& fn) const {
    for (const K& k : keys_) {
      if (!fn(k)) return;
    }
  }

  bool clear() override {
    bool any = !keys_.empty();
    keys_.clear();
    return any;
  }
  bool has(const RowKey& k) override { return keys_.contains(convert(k)); }
  bool set(const RowKey& k, bool on) override {
    const K& key = convert(k);
    if (keys_.contains(key) == on) return false;
    if (on) {
      keys_.insert(key);
    } else {
      keys_.erase(key);
    }
    return true;
  }
  int size() override { return Len(); }

 private:
  static const K& convert(const RowKey& k) {
    if (const K* v = std::get_if<K>(&k)) return *v;
    std::string msg = "ui: a row's key is a ";
    msg += keyTypeName(k);
    msg += ", not the ";
    msg += std::is_same_v<K, std::string> ? "string" : "int";
    msg += " of its Selection";
    Fatal(msg);
  }
  std::unordered_set<K> keys_;
};

}  // namespace navo::ui
