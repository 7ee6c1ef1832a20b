#include "dialogs/ShareWaitBoxes.h"

#include "app/MessageBoxHelper.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {
QString shareWaitText(const char *source)
{
    return QCoreApplication::translate("ShareWaitBoxes", source);
}
} // namespace

std::unique_ptr<QMessageBox> ShareWaitBoxes::cancelQuestion(QWidget *parent, const QStringList &folders,
                                                             bool quitting)
{
    const QString text =
        quitting ? shareWaitText("次の転送が共有フォルダの応答を待っています。\n%1\n\n"
                                 "転送を取り消して終了しますか？ 取り消した転送は行われず、ファイルは元の場所に残ります。")
                 : shareWaitText("次の転送が共有フォルダの応答を待っています。\n%1\n\n"
                                 "待機中の転送を取り消しますか？ 取り消した転送は行われず、ファイルは元の場所に残ります。");
    auto box = std::make_unique<QMessageBox>(
        QMessageBox::Question, quitting ? shareWaitText("終了の確認") : shareWaitText("待機中の転送"),
        text.arg(folders.join(QLatin1Char('\n'))), QMessageBox::Yes | QMessageBox::No, parent);
    box->setObjectName(QStringLiteral("ShareWaitCancelQuestion"));
    // Folder names are never markup.
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
    MessageBoxHelper::applyButtonLabels(box.get());
    MessageBoxHelper::fitWidthToTitle(box.get());
    return box;
}

QMessageBox *ShareWaitBoxes::failureNotice(QWidget *parent, const QString &text)
{
    auto *box = new QMessageBox(QMessageBox::Warning, shareWaitText("転送エラー"), text, QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("ShareWaitFailureNotice"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    MessageBoxHelper::applyButtonLabels(box);
    MessageBoxHelper::fitWidthToTitle(box);
    return box;
}
