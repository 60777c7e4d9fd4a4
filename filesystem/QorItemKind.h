// What a path or a child of a folder names: a file or a folder. The root, the folder and
// the collections tell the two apart by this one enumeration.
#pragma once

enum class QorItemKind { File, Folder };

// The kind that a path of `kind` must not be (a copy's destination, a new item's path).
constexpr QorItemKind QorOtherItemKind(QorItemKind kind) {
  return kind == QorItemKind::File ? QorItemKind::Folder : QorItemKind::File;
}
