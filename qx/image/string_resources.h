// Texts that belong to the application, loaded by number through the host.
// Field names use the field key as their number. Loading never fails loudly:
// a number without a text gives "", and texts are loaded afresh at each use.
#ifndef QX_IMAGE_STRING_RESOURCES_H_
#define QX_IMAGE_STRING_RESOURCES_H_

#include <cstdint>
#include <string>

namespace qx {

// Message of the exception thrown when the type control block cannot be read.
constexpr uint32_t kTextTypeControlBlockUnreadable = 28554;
// Message of the exception thrown when the vector block cannot be read.
constexpr uint32_t kTextVectorBlockUnreadable = 28555;

// Operation numbers carried in the wParam of start progress messages.
constexpr uint32_t kProgressPacking = 28589;
constexpr uint32_t kProgressUnpackFirstPass = 28599;
constexpr uint32_t kProgressImportFirstPass = 28593;
constexpr uint32_t kProgressSecondPass = 28594;

std::string LoadResourceText(uint32_t id);

}  // namespace qx

#endif  // QX_IMAGE_STRING_RESOURCES_H_
