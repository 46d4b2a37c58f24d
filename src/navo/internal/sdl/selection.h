// An X selection (the clipboard) owned and read through the back end's own display connection:
// while it owns the selection it answers other programs in every format of the data it holds
// (text as UTF8_STRING, text/plain and STRING; "text/uri-list", "text/html", "image/png" and any
// other type under its own name), incrementally for large answers, and to lists of requests
// (MULTIPLE, as clipboard managers send them). Reading asks the current owner for its targets and
// their content, at most 64 MiB per representation. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navo/internal/sdl/side_display.h"
#include "navo/transfer/transfer.h"

namespace navo::sdl {

class SelectionOwner {
 public:
  // selection names the X selection ("CLIPBOARD").
  SelectionOwner(SideDisplay& side, std::string_view selection);
  ~SelectionOwner();
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  // Takes the selection with data; lost runs once when another program takes it. False when
  // the server did not give it.
  bool Own(transfer::Data data, std::function<void()> lost);
  // Whether this connection owns the selection now (asks the server).
  bool Owns();
  // Gives the selection up (to nobody) when this connection owns it.
  void Disown();

  // The targets the current owner offers (its TARGETS answer), by name; empty without an owner.
  std::vector<std::string> OwnerTargets();
  // The content of one target of the current owner. Errors: transfer::kUnavailable, or
  // "navo: clipboard representation exceeds 64 MiB".
  base::Result<std::string> Read(std::string_view target);

  // The X targets offered for data, in order, without the protocol's own (TARGETS, ...).
  static std::vector<std::string> TargetsFor(const transfer::Data& data);
  // The bytes answered for a target of data; kUnavailable when the data has none for it.
  static base::Result<std::string> BytesFor(const transfer::Data& data, std::string_view target);

  // Answers above this size go in pieces (INCR).
  static constexpr size_t kPiece = 256 * 1024;

 private:
  struct Transfer {
    std::string bytes;
    size_t offset = 0;
    unsigned long type = 0;
  };
  bool handle(_XEvent& e);
  void serve(const _XEvent& e);
  // Writes the answer for target into property of requestor; false when there is none.
  bool answer(unsigned long requestor, unsigned long property, unsigned long target);
  void next(unsigned long requestor, unsigned long property);

  SideDisplay& side_;
  unsigned long selection_ = 0;
  int handler_ = 0;
  std::optional<transfer::Data> data_;
  std::function<void()> lost_;
  unsigned long time_ = 0;                                                 // when we took the selection
  std::map<std::pair<unsigned long, unsigned long>, Transfer> transfers_;  // (requestor, property)
};

}  // namespace navo::sdl
