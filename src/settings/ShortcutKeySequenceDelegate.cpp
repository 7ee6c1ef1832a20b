#include "settings/ShortcutKeySequenceDelegate.h"

#include <QKeySequenceEdit>

QWidget *ShortcutKeySequenceDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QKeySequenceEdit(parent);
    editor->setClearButtonEnabled(true);
    return editor;
}

void ShortcutKeySequenceDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QKeySequenceEdit *>(editor))
        edit->setKeySequence(index.data(Qt::EditRole).value<QKeySequence>());
}

void ShortcutKeySequenceDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *edit = qobject_cast<QKeySequenceEdit *>(editor))
        model->setData(index, QVariant::fromValue(edit->keySequence()), Qt::EditRole);
}

void ShortcutKeySequenceDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                       const QModelIndex &index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}
