#include "qx/platform/internal/arena.h"

namespace qx {
namespace {

thread_local Arena* t_arena = nullptr;

}  // namespace

void* Arena::Allocate(size_t size) {
  size = (size + kAlign - 1) / kAlign * kAlign;
  if (size > m_left) {
    // A request larger than the next chunk gets a chunk of its own size.
    const size_t bytes = size > m_nextChunk ? size : m_nextChunk;
    if (m_nextChunk < kLastChunk) m_nextChunk *= 2;
    // operator new[] aligns it for any object.
    m_chunks.emplace_back(new unsigned char[bytes]);
    m_next = m_chunks.back().get();
    m_left = bytes;
    m_reserved += bytes;
  }
  void* const at = m_next;
  m_next += size;
  m_left -= size;
  return at;
}

Arena* CurrentArena() { return t_arena; }

ArenaScope::ArenaScope(Arena* arena) : m_outer(t_arena) { t_arena = arena; }

ArenaScope::~ArenaScope() { t_arena = m_outer; }

}  // namespace qx
