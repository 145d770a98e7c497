#include "qx/platform/internal/slab.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QX_SLAB_USES_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QX_SLAB_USES_HEAP 1
#endif
#endif

namespace qx {

#if defined(QX_SLAB_USES_HEAP)

void* SlabAllocate(size_t size) { return ::operator new(size); }

void SlabFree(void* object, size_t) noexcept { ::operator delete(object); }

size_t SlabIdleBytes() { return 0; }

#else

namespace {

constexpr size_t kGranule = alignof(void*);
constexpr size_t kClasses = kSlabMaxSize / kGranule;
// A chunk and the heap's header together take 4 KB.
constexpr size_t kChunkBytes = 4096 - 2 * sizeof(void*);
// Free objects a thread keeps of each class before it hands half of them to
// the depot.
constexpr size_t kThreadKeeps = 2048;

struct FreeObject {
  FreeObject* next;
};

struct FreeList {
  FreeObject* head;
  size_t count;

  void Push(void* object) {
    auto* item = static_cast<FreeObject*>(object);
    item->next = head;
    head = item;
    ++count;
  }
  void* Pop() {
    FreeObject* const item = head;
    head = item->next;
    --count;
    return item;
  }
  // Moves up to n objects from the front of this list to other.
  void MoveTo(FreeList& other, size_t n) {
    for (; n > 0 && head != nullptr; --n) other.Push(Pop());
  }
};

// What every thread refills from and hands back to, and the chunks.
struct Depot {
  std::mutex mutex;
  FreeList lists[kClasses] = {};
  std::vector<std::unique_ptr<unsigned char[]> > chunks;
};

Depot& TheDepot() {
  // Never destroyed: objects may be freed during the process's exit.
  static Depot* const depot = new Depot;
  return *depot;
}

// A thread's free objects. Trivially destructible, so that it stays usable
// for frees that come after its thread's exit handlers (dead tells them to go
// to the depot).
struct ThreadCache {
  FreeList lists[kClasses];
  bool dead;
};
thread_local ThreadCache t_cache = {};

// Hands a thread's free objects to the depot when the thread ends.
struct CacheReturner {
  ~CacheReturner() {
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    for (size_t c = 0; c < kClasses; ++c) t_cache.lists[c].MoveTo(depot.lists[c], SIZE_MAX);
    t_cache.dead = true;
  }
};
thread_local CacheReturner t_returner;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

// Fills list with free objects of class c from the depot, or from a new
// chunk when the depot has none. REQUIRES: the depot's mutex is held.
void RefillLocked(Depot& depot, size_t c, FreeList& list) {
  FreeList& shared = depot.lists[c];
  if (shared.head != nullptr) {
    shared.MoveTo(list, kThreadKeeps / 2);
    return;
  }
  const size_t size = (c + 1) * kGranule;
  depot.chunks.emplace_back(new unsigned char[kChunkBytes]);
  unsigned char* const chunk = depot.chunks.back().get();
  // Pushed from the end so that the list hands objects out in address order.
  for (size_t at = (kChunkBytes / size) * size; at >= size; at -= size) {
    list.Push(chunk + at - size);
  }
}

}  // namespace

void* SlabAllocate(size_t size) {
  if (size > kSlabMaxSize) return ::operator new(size);
  const size_t c = ClassOf(size);
  ThreadCache& cache = t_cache;
  if (cache.dead) {
    // After this thread's exit handlers: straight from the depot.
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    FreeList& shared = depot.lists[c];
    if (shared.head == nullptr) RefillLocked(depot, c, shared);
    return shared.Pop();
  }
  FreeList& list = cache.lists[c];
  if (list.head == nullptr) {
    (void)&t_returner;  // registers the thread's exit handler
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    RefillLocked(depot, c, list);
  }
  return list.Pop();
}

void SlabFree(void* object, size_t size) noexcept {
  if (object == nullptr) return;
  if (size > kSlabMaxSize) {
    ::operator delete(object);
    return;
  }
  const size_t c = ClassOf(size);
  ThreadCache& cache = t_cache;
  if (cache.dead) {
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    depot.lists[c].Push(object);
    return;
  }
  FreeList& list = cache.lists[c];
  if (list.head == nullptr) (void)&t_returner;  // a thread that only frees keeps some too
  list.Push(object);
  if (list.count > kThreadKeeps) {
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    list.MoveTo(depot.lists[c], kThreadKeeps / 2);
  }
}

size_t SlabIdleBytes() {
  size_t objects[kClasses] = {};
  for (size_t c = 0; c < kClasses; ++c) objects[c] = t_cache.lists[c].count;
  Depot& depot = TheDepot();
  const std::lock_guard<std::mutex> lock(depot.mutex);
  size_t bytes = 0;
  for (size_t c = 0; c < kClasses; ++c) {
    bytes += (objects[c] + depot.lists[c].count) * (c + 1) * kGranule;
  }
  return bytes;
}

#endif

}  // namespace qx
