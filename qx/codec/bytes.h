// Bytes handed to the codec layer: a read-only view of the caller's bytes,
// made from whatever holds them, and the owned bytes the layer hands back.
#ifndef QX_CODEC_BYTES_H_
#define QX_CODEC_BYTES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

using Bytes = std::vector<uint8_t>;

// A view of bytes the caller owns; they must outlive the call it is passed to.
class ByteView {
 public:
  constexpr ByteView() noexcept = default;
  constexpr ByteView(const uint8_t* data, size_t size) noexcept : data_(data), size_(size) {}
  ByteView(const Bytes& bytes) noexcept : data_(bytes.data()), size_(bytes.size()) {}
  ByteView(std::string_view text) noexcept
      : data_(reinterpret_cast<const uint8_t*>(text.data())), size_(text.size()) {}
  ByteView(const std::string& text) noexcept : ByteView(std::string_view(text)) {}

  constexpr const uint8_t* data() const noexcept { return data_; }
  constexpr size_t size() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const uint8_t* begin() const noexcept { return data_; }
  constexpr const uint8_t* end() const noexcept { return data_ + size_; }
  constexpr uint8_t operator[](size_t i) const noexcept { return data_[i]; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace qx

#endif  // QX_CODEC_BYTES_H_
