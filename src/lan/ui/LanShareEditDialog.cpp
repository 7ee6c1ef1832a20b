#include "lan/ui/LanShareEditDialog.h"

#include "app/DialogSizeHelper.h"
#include "app/MessageBoxHelper.h"
#include "app/SafeFileDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

LanShareEditDialog::LanShareEditDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LanShareEditDialog"));
    setWindowTitle(tr("共有フォルダ"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout();
    m_name = new QLineEdit(this);
    form->addRow(tr("共有名"), m_name);
    auto *folderRow = new QHBoxLayout();
    m_folder = new QLineEdit(this);
    folderRow->addWidget(m_folder, 1);
    auto *browse = new QPushButton(tr("参照..."), this);
    folderRow->addWidget(browse);
    form->addRow(tr("フォルダー"), folderRow);
    auto *permissionRow = new QHBoxLayout();
    m_readOnly = new QRadioButton(tr("読み取り専用"), this);
    m_readWrite = new QRadioButton(tr("読み書き"), this);
    m_readOnly->setChecked(true);
    permissionRow->addWidget(m_readOnly);
    permissionRow->addWidget(m_readWrite);
    permissionRow->addStretch(1);
    form->addRow(tr("権限"), permissionRow);
    layout->addLayout(form);
    auto *note = new QLabel(tr("共有名は相手に見える名前です。フォルダーのパスそのものは送りません。"), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    layout->addStretch(1);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("キャンセル"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LanShareEditDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(browse, &QPushButton::clicked, this, &LanShareEditDialog::browseFolder);

    DialogSizeHelper::applyRestoredOrDefault(this, QSize(480, 280), QSize(360, 220));
}

void LanShareEditDialog::setShare(const LanShare &share)
{
    m_id = share.id;
    m_name->setText(share.displayName);
    m_folder->setText(share.localPath);
    m_readWrite->setChecked(share.permissions == LanSharePermission::ReadWrite);
    m_readOnly->setChecked(share.permissions != LanSharePermission::ReadWrite);
}

LanShare LanShareEditDialog::share() const
{
    LanShare share;
    share.id = m_id;
    share.displayName = m_name->text().trimmed();
    share.localPath = m_folder->text().trimmed();
    share.permissions = m_readWrite->isChecked() ? LanSharePermission::ReadWrite : LanSharePermission::Read;
    return share;
}

QString LanShareEditDialog::storedFolder(const QString &typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return QString();
    return QDir::cleanPath(QDir::isAbsolutePath(trimmed) ? trimmed : QDir::current().absoluteFilePath(trimmed));
}

void LanShareEditDialog::browseFolder()
{
    const QString folder = SafeFileDialog::getExistingDirectory(this, tr("共有するフォルダー"), m_folder->text(),
                                                                QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (!folder.isEmpty())
        m_folder->setText(folder);
}

void LanShareEditDialog::tryAccept()
{
    const QString name = m_name->text().trimmed();
    const QString folder = m_folder->text().trimmed();
    if (name.isEmpty() || folder.isEmpty()) {
        QMessageBox::warning(this, tr("共有フォルダ"), tr("共有名とフォルダーを指定してください。"), QMessageBox::Ok);
        return;
    }
    // The question is about the folder the registry will store, so "/ " or
    // "~/" with a trailing blank cannot pass for a harmless folder.
    QString reason;
    if (isDangerousSharePath(storedFolder(folder), &reason)) {
        const QMessageBox::StandardButton answer =
            MessageBoxHelper::question(this, tr("共有フォルダ"), reason + QLatin1Char('\n') + tr("このフォルダーを共有しますか？"),
                                       QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    accept();
}
