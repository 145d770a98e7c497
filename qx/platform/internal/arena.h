// Internal to the library: not part of the public API (not in qx/qx.h).
//
// A pool from which the objects that the library makes in bulk (the field
// values of unpacked entries and the unpacked fields that hold them) are
// carved one after the other and freed all at once with the pool, instead
// of one heap allocation and one release each.
//
// The pool's owner opens an ArenaScope around the code that makes the
// objects; code that makes a pooled kind of object asks CurrentArena() and
// falls back on the heap when no scope is open. Objects carved from a pool
// must be destroyed before it (their destructors still run), and never
// released to the heap: the classes that use a pool record where each of
// their objects came from.
#ifndef QX_PLATFORM_INTERNAL_ARENA_H_
#define QX_PLATFORM_INTERNAL_ARENA_H_

#include <cstddef>
#include <memory>
#include <vector>

namespace qx {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // The alignment of every allocation: enough for the pooled objects, which
  // hold pointers and integers, and no more, so that they pack tightly.
  static constexpr size_t kAlign = alignof(void*);

  // size bytes aligned to kAlign; throws std::bad_alloc as the heap does.
  void* Allocate(size_t size);
  // Bytes taken from the heap so far.
  size_t GetReserved() const { return m_reserved; }

 private:
  // Chunks grow from the first size to the last by doubling, so that a
  // pool used for a few objects stays small and a large one takes few
  // chunks.
  static constexpr size_t kFirstChunk = 256;
  static constexpr size_t kLastChunk = 16 * 1024;

  std::vector<std::unique_ptr<unsigned char[]>> m_chunks;
  unsigned char* m_next = nullptr;
  size_t m_left = 0;
  size_t m_reserved = 0;
  size_t m_nextChunk = kFirstChunk;
};

// The pool of the innermost open ArenaScope of this thread, or null.
Arena* CurrentArena();

// Makes arena the current pool of this thread while it lives. Scopes nest.
class ArenaScope {
 public:
  explicit ArenaScope(Arena* arena);
  ~ArenaScope();
  ArenaScope(const ArenaScope&) = delete;
  ArenaScope& operator=(const ArenaScope&) = delete;

 private:
  Arena* m_outer;
};

}  // namespace qx

#endif  // QX_PLATFORM_INTERNAL_ARENA_H_
