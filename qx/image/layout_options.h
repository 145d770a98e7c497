// The pack options a region layout gives to the blocks packed in it.
#ifndef QX_IMAGE_LAYOUT_OPTIONS_H_
#define QX_IMAGE_LAYOUT_OPTIONS_H_

class CqxLayoutOptions {
 public:
  explicit CqxLayoutOptions(int saveBlockInFile) : m_saveBlockInFile(saveBlockInFile) {}
  CqxLayoutOptions(const CqxLayoutOptions&) = default;
  CqxLayoutOptions& operator=(const CqxLayoutOptions&) = default;

  // Non-zero when every packed block of the region is also saved to a file.
  int SaveBlockInFile() const { return m_saveBlockInFile; }
  // Compact layout is never in effect.
  int IsCompactLayout() const { return 0; }

 private:
  int m_saveBlockInFile;
};

#endif  // QX_IMAGE_LAYOUT_OPTIONS_H_
