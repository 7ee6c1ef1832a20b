#include "ruleeditor/RuleEditorMessage.h"

namespace RuleEditorMessage {

void show(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace RuleEditorMessage
