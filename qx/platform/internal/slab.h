// Internal to the library: not part of the public API (not in qx/qx.h).
//
// Memory for the small objects that the library and its applications make
// in bulk and free one at a time: field values, packed fields and packed
// entries, a few of each per field of a codeplug. The heap spends a header
// and rounding on each (a 16-byte field value takes 32 bytes there); here
// objects of one size class (a multiple of 8 bytes, up to kMaxSize) lie
// side by side in shared chunks with no header, and a freed one is reused
// by the next of its class.
//
// Each thread keeps its own lists of free objects, so allocating and
// freeing take no lock; it trades them with a shared depot a magazine (a
// few hundred objects) at a time, in constant time under one lock, and
// hands them all back when it ends. An object may be freed
// on another thread than the one that made it. Chunks are never given back
// to the heap: what the process once held stays ready for reuse.
//
// Under AddressSanitizer every request goes to the heap, so that it still
// sees each object's bounds and lifetime.
#ifndef QX_PLATFORM_INTERNAL_SLAB_H_
#define QX_PLATFORM_INTERNAL_SLAB_H_

#include <cstddef>

namespace qx {

// The largest size served from the slabs; larger requests go to the heap.
constexpr size_t kSlabMaxSize = 64;

// size bytes aligned to alignof(void*) (16 for sizes above kSlabMaxSize);
// throws std::bad_alloc as the heap does.
void* SlabAllocate(size_t size);
// Frees what SlabAllocate(size) gave; size must be the same. Null is ignored.
void SlabFree(void* object, size_t size) noexcept;

// Bytes of the slabs that lie free, ready for reuse, in the depot and in
// this thread's lists (other threads' lists are not counted): what a
// measurement of the heap in use takes off to count the objects alone.
size_t SlabIdleBytes();

}  // namespace qx

#endif  // QX_PLATFORM_INTERNAL_SLAB_H_
