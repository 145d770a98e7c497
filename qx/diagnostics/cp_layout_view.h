// A codeplug layout shown as a tree, for developers of the application: the
// layout, its regions, each region's blocks, each block's entry and the
// entry's fields. The view only displays; it changes nothing.
//
//   CodePlugLayout VersionIndex( v ) ModelIndex( m )
//     ReadOnly Region - Start( s ) End( e )        (when there is one)
//       Block - Offset( byte ) Bit Number( bit )   (one per block, region order)
//         Entry ( i ) Size( max entry size ) Byte|Bit
//           <field name>                           (one per field, entry order)
//     Read-Write Region - Start( s ) End( e )
//       ...
//
// Field names are the application's texts numbered by field key ("" when it
// has none). Fields are listed in their order in the entry: byte offset,
// then most significant bit first, then field key.
#ifndef QX_DIAGNOSTICS_CP_LAYOUT_VIEW_H_
#define QX_DIAGNOSTICS_CP_LAYOUT_VIEW_H_

#include <cstdint>

#include "qx/platform/view.h"

class CqxCpLayout;

class CqxCpLayoutView : public qx::TreeView {
  QX_DECLARE_RUNTIME_CLASS(CqxCpLayoutView)
 public:
  CqxCpLayoutView();
  ~CqxCpLayoutView() override;

  // Shows layout beside the other views of document. The first call
  // registers the layout view's template with the host. A layout view of
  // the document that shows a layout of the same version and model index is
  // brought forward; otherwise a new view filled with the layout's tree is
  // added to the document and the host opens its frame (when the host cannot,
  // the view is dropped and nothing is shown). Null arguments do nothing.
  static void showLayoutView(const CqxCpLayout* layout, qx::Document* document);

  // Replaces the tree with layout's and adds the styles has-buttons,
  // has-lines and lines-at-root. Block nodes carry the note
  // "absolute id <id>, <block name>". A null layout does nothing.
  void FillLayoutTree(const CqxCpLayout* layout);

  // The version and model index of the layout shown; 0 and 0 before any.
  int8_t GetVersionIndex() const { return m_versionIndex; }
  int8_t GetModelIndex() const { return m_modelIndex; }
  // 1 when the view shows a layout of the same version and model index.
  int IsShowing(const CqxCpLayout* layout) const;

 private:
  int8_t m_versionIndex;
  int8_t m_modelIndex;
  int m_filled;
};

#endif  // QX_DIAGNOSTICS_CP_LAYOUT_VIEW_H_
