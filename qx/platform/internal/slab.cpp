#include "qx/platform/internal/slab.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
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
// Objects in a full magazine: the free objects a thread trades with the
// depot at once, under one lock.
constexpr size_t kMagazine = 512;

struct FreeObject {
  FreeObject* next;
};

// A magazine: a list of free objects of one class.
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
};

// What every thread refills from and hands back to, and the chunks.
struct Depot {
  std::mutex mutex;
  std::vector<FreeList> magazines[kClasses];
  std::vector<std::unique_ptr<unsigned char[]> > chunks;
};

Depot& TheDepot() {
  // Never destroyed: objects may be freed during the process's exit.
  static Depot* const depot = new Depot;
  return *depot;
}

// A thread's free objects: for each class the magazine it takes from and
// frees into, and a spare, so that a thread that allocates and frees
// around a magazine's edge does not go to the depot each time.
// Trivially destructible, so that it stays usable for frees that come
// after its thread's exit handlers (dead tells them to go to the depot).
struct ThreadCache {
  FreeList loaded[kClasses];
  FreeList spare[kClasses];
  bool dead;
};
thread_local ThreadCache t_cache = {};

// Hands a thread's free objects to the depot when the thread ends.
struct CacheReturner {
  ~CacheReturner() {
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    for (size_t c = 0; c < kClasses; ++c) {
      for (FreeList* list : {&t_cache.loaded[c], &t_cache.spare[c]}) {
        if (list->count != 0) depot.magazines[c].push_back(*list);
        *list = FreeList{};
      }
    }
    t_cache.dead = true;
  }
};
thread_local CacheReturner t_returner;

size_t ClassOf(size_t size) { return size == 0 ? 0 : (size - 1) / kGranule; }

// Fills the empty list with a magazine of class c from the depot, or with
// the objects of a new chunk when the depot has none. REQUIRES: the depot's
// mutex is held.
void RefillLocked(Depot& depot, size_t c, FreeList& list) {
  std::vector<FreeList>& shared = depot.magazines[c];
  if (!shared.empty()) {
    list = shared.back();
    shared.pop_back();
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

// What SlabAllocate does when this thread's loaded magazine is empty.
__attribute__((noinline)) void* AllocateSlow(size_t size) {
  if (size > kSlabMaxSize) return ::operator new(size);
  const size_t c = ClassOf(size);
  ThreadCache& cache = t_cache;
  FreeList& list = cache.loaded[c];
  if (list.head != nullptr) return list.Pop();
  if (cache.dead) {
    // After this thread's exit handlers: straight from the depot.
    Depot& depot = TheDepot();
    const std::lock_guard<std::mutex> lock(depot.mutex);
    FreeList one{};
    RefillLocked(depot, c, one);
    void* const object = one.Pop();
    if (one.count != 0) depot.magazines[c].push_back(one);
    return object;
  }
  if (cache.spare[c].count != 0) {
    std::swap(list, cache.spare[c]);
    return list.Pop();
  }
  (void)&t_returner;  // registers the thread's exit handler
  Depot& depot = TheDepot();
  const std::lock_guard<std::mutex> lock(depot.mutex);
  RefillLocked(depot, c, list);
  return list.Pop();
}

// What SlabFree does when this thread's loaded magazine is empty or full,
// or the thread has ended.
__attribute__((noinline)) void FreeSlow(void* object, size_t size) noexcept {
  if (object == nullptr) return;
  if (size > kSlabMaxSize) {
    ::operator delete(object);
    return;
  }
  const size_t c = ClassOf(size);
  ThreadCache& cache = t_cache;
  FreeList& list = cache.loaded[c];
  if (list.count < kMagazine && !cache.dead) {
    if (list.head == nullptr) (void)&t_returner;  // a thread that only frees keeps some too
    list.Push(object);
    return;
  }
  Depot& depot = TheDepot();
  // The depot's lists grow only here and when a thread ends; push_back
  // fails only when the heap is exhausted, which ends the process.
  if (cache.dead) {
    const std::lock_guard<std::mutex> lock(depot.mutex);
    std::vector<FreeList>& shared = depot.magazines[c];
    if (shared.empty() || shared.back().count >= kMagazine) shared.push_back(FreeList{});
    shared.back().Push(object);
    return;
  }
  // The loaded magazine is full: it becomes the spare, and a full spare
  // goes to the depot.
  if (cache.spare[c].count != 0) {
    const std::lock_guard<std::mutex> lock(depot.mutex);
    depot.magazines[c].push_back(cache.spare[c]);
  }
  cache.spare[c] = list;
  list = FreeList{};
  list.Push(object);
}

}  // namespace

void* SlabAllocate(size_t size) {
  if (size <= kSlabMaxSize) {
    FreeList& list = t_cache.loaded[ClassOf(size)];
    if (list.head != nullptr) return list.Pop();
  }
  return AllocateSlow(size);
}

void SlabFree(void* object, size_t size) noexcept {
  if (object != nullptr && size <= kSlabMaxSize) {
    ThreadCache& cache = t_cache;
    FreeList& list = cache.loaded[ClassOf(size)];
    // Neither empty (the thread's exit handler may not be registered yet)
    // nor full, and the thread has not ended.
    if (list.count - 1 < kMagazine - 1 && !cache.dead) {
      list.Push(object);
      return;
    }
  }
  FreeSlow(object, size);
}

size_t SlabIdleBytes() {
  size_t objects[kClasses] = {};
  for (size_t c = 0; c < kClasses; ++c) {
    objects[c] = t_cache.loaded[c].count + t_cache.spare[c].count;
  }
  Depot& depot = TheDepot();
  const std::lock_guard<std::mutex> lock(depot.mutex);
  size_t bytes = 0;
  for (size_t c = 0; c < kClasses; ++c) {
    for (const FreeList& magazine : depot.magazines[c]) objects[c] += magazine.count;
    bytes += objects[c] * (c + 1) * kGranule;
  }
  return bytes;
}

#endif

}  // namespace qx
