// Memory mapped straight from the system in large spans, for records a program walks often, and
// pages mapped ahead of their first write.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace base {

// The size of a large page where the system has them (2 MiB on x86-64 Linux).
inline constexpr size_t kLargePage = size_t{2} << 20;

// Maps size bytes of zeroed, writable memory, rounded up to whole large pages, starting on a large
// page boundary where the system allows it (Linux; Windows maps on its 64 KiB granularity), and
// asks the system to back it with large pages: one address translation then covers 2 MiB instead
// of 4 KiB. Only a hint: where large pages are off, the span is mapped with small ones. Null when
// the system has no memory to give. The span is given back with UnmapLargePages(p, size), size as
// asked.
void* MapLargePages(size_t size);
void UnmapLargePages(void* p, size_t size);

// Maps the pages of [p, p + size) writable now, on the calling thread, and leaves every byte as
// it is: the fault a first write to each page would take, and the clearing of a fresh page, are
// paid here instead of by the thread that writes the memory later. Pages mapped already stay as
// they are, so another thread may write the same memory meanwhile. Only a hint: false where the
// system cannot (nothing is done, and the pages fault when first written, as usual).
bool PopulatePages(void* p, size_t size);

// The same for reading: the pages of [p, p + size), which must be readable (a program's
// read-only data, a mapped file), are mapped now, their contents untouched, so that a read
// through them takes no fault a page. Only a hint, false where the system cannot.
bool PopulateReadPages(const void* p, size_t size);

// The pages of a fresh buffer that the calling thread is about to fill from its start (a read, an
// inflation) mapped ahead, in small pages, on `threads` threads of their own that take every
// `threads`-th 2 MiB of it, while the caller fills the pages before: clearing a fresh page costs
// about as much as filling it, so the caller no longer pays for it, and two threads stay ahead of
// one filling thread where one only keeps level. A page the caller reaches first is mapped by its
// own write, as usual, and every byte keeps what the caller writes. The threads map each page with
// a fault of its own, not with PopulatePages, so that they hold no lock of the whole address space
// while other threads map memory. The threads stop and are joined when the object is destroyed;
// nothing is started where PopulatePages does nothing.
class PopulateAhead;

// A buffer to fill with `lead` bytes and then the `size` bytes whose place is `to`: the fresh,
// untouched heap block of a result (a string of `size` bytes) that is made with something in front
// of it (an inflated git object's header). The scratch span is mapped so that its bytes after the
// lead lie at the same offsets within a large page as `to`; once filled, moveInto() moves its
// whole pages to `to` by remapping them (no byte copied, page tables moved whole) and copies only
// the parts of the first and last pages, where a copy of the whole was a pass over memory of
// twice the size. Linux only: elsewhere, or when the span cannot be mapped, data() is null and the
// caller fills `to` its own way. What is left of the span is unmapped when the object is
// destroyed.
class PageMove {
 public:
  PageMove(void* to, size_t lead, size_t size);
  PageMove(const PageMove&) = delete;
  PageMove& operator=(const PageMove&) = delete;
  ~PageMove();

  // Where the lead and then the size bytes are written; null when there is no span.
  char* data() const { return fill_; }
  // The size bytes after the lead put at `to`: their whole pages remapped, the rest copied (all of
  // them copied where the system refuses the remap). Called once, after the span is filled.
  void moveInto();

 private:
  char* to_ = nullptr;
  size_t lead_ = 0, size_ = 0;
  void* map_ = nullptr;
  size_t mapped_ = 0;
  char* fill_ = nullptr;
  char* moved_ = nullptr;  // the part of the span whose pages were moved out, when they were
  size_t movedSize_ = 0;
};

// Pages of large buffers kept for the next large buffers instead of given back to the system:
// KeepPages, called on a buffer about to be freed, moves the whole large pages inside it (their
// 2 MiB-aligned part, large pages moved whole) into a store of at most 128 MiB, and leaves the
// buffer's range mapped with nothing behind it (reading it then gives zeros); ReuseKeptPages
// moves stored pages into the whole large pages inside a fresh buffer that is about to be
// written whole (their bytes are whatever the kept buffer held), and returns how many bytes it
// gave. No byte is copied either way. A fresh page costs a clearing, and in a virtual machine
// whose host takes back the memory its guest frees, a fault in the host a 4 KiB page as well:
// 64 MiB populated in 140-160 ms on this machine after 3 s of rest, 6-9 ms when just freed.
// The store gives its pages back to the system after 10 s without a keep or a reuse. Linux only:
// elsewhere nothing is kept and nothing reused.
void KeepPages(const void* p, size_t size);
size_t ReuseKeptPages(void* p, size_t size);
// The bytes of the pages the store holds.
size_t KeptBytes();

// The same store keeps things at rest within the same 128 MiB: RestBytes gives it the last hold
// of something of `bytes` bytes that no one uses at the moment but whose next user would have to
// make it again (a large blob's inflated text), and the store keeps it 10 s from then, until
// TakeRested takes it back out (the hold again, or null when it is no longer at rest), or until
// its room is needed: a rest that would not fit beside the kept pages and the things at rest lets
// the oldest ones go first (and is refused when that is not enough), and pages are kept only in
// the room the things at rest leave. A thing the store lets go is freed outside its lock, so its
// own end may keep its pages; one let go after its 10 s gives its pages back to the system with it.
// Linux only, as the pages: elsewhere RestBytes lets its hold go at once.
void RestBytes(std::shared_ptr<const void> hold, size_t bytes);
std::shared_ptr<const void> TakeRested(const void* hold);
// The bytes of the things at rest.
size_t RestingBytes();
// Gives back what has rested its 10 s by `now`: the kept pages last kept or reused 10 s before
// it, the things at rest that came to rest 10 s before it. A thread of the store does it on the
// real clock; a test calls it with a clock of its own.
void GiveBackRested(std::chrono::steady_clock::time_point now);

class PopulateAhead {
 public:
  PopulateAhead(void* p, size_t size, size_t threads = 2);
  PopulateAhead(const PopulateAhead&) = delete;
  PopulateAhead& operator=(const PopulateAhead&) = delete;
  ~PopulateAhead() = default;  // the threads' destructors stop and join them

 private:
  // Maps the pages that hold [p, p + size) by touching them, leaving their bytes as they are.
  static void touchPages(char* p, size_t size, const std::stop_token& stop);

  std::vector<std::jthread> threads_;
};

}  // namespace base
