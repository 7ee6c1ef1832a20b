#include "update/ManualUpdateDialog.h"

#include "update/ManualUpdateGuide.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
bool manualUpdateDialogIsHttps(const QUrl &url)
{
    return url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
}
} // namespace

ManualUpdateDialog::ManualUpdateDialog(const UpdateReleaseInfo &release, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ManualUpdateDialog"));
    setWindowTitle(tr("Pelmora %1 手動更新").arg(release.version.toString()));
    setMinimumWidth(560);
    auto *layout = new QVBoxLayout(this);

    auto *recommended = new QLabel(ManualUpdateGuide::recommendedText(release), this);
    recommended->setObjectName(QStringLiteral("ManualUpdateRecommended"));
    recommended->setWordWrap(true);
    recommended->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(recommended);
    if (!release.hasLauncherAsset) {
        auto *notice = new QLabel(
            tr("このReleaseには手動更新ランチャーがありません。\nGitHub ReleaseページからZIPを利用してください。"), this);
        notice->setObjectName(QStringLiteral("ManualUpdateNoLauncher"));
        notice->setWordWrap(true);
        layout->addWidget(notice);
    }

    m_releasePage = new QPushButton(tr("GitHub Releaseを開く"), this);
    m_launcher = new QPushButton(tr("更新ランチャーをダウンロード"), this);
    m_advancedToggle = new QPushButton(tr("高度な手動更新"), this);
    m_close = new QPushButton(tr("閉じる"), this);
    m_launcher->setEnabled(ManualUpdateGuide::hasDirectLauncherDownload(release));
    for (QPushButton *button : {m_releasePage, m_launcher, m_advancedToggle, m_close}) {
        button->setAutoDefault(false);
        layout->addWidget(button);
    }

    m_advanced = new QWidget(this);
    m_advanced->setObjectName(QStringLiteral("ManualUpdateAdvanced"));
    auto *advancedLayout = new QVBoxLayout(m_advanced);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    m_steps = new QPlainTextEdit(m_advanced);
    m_steps->setObjectName(QStringLiteral("ManualUpdateSteps"));
    m_steps->setReadOnly(true);
    m_steps->setPlainText(ManualUpdateGuide::stepsText(release));
    advancedLayout->addWidget(m_steps);
    m_zip = new QPushButton(tr("ZIPをダウンロード"), m_advanced);
    m_folder = new QPushButton(tr("現在のPelmoraフォルダを開く"), m_advanced);
    m_copySteps = new QPushButton(tr("手順をコピー"), m_advanced);
    m_zip->setEnabled(manualUpdateDialogIsHttps(release.packageAsset.downloadUrl));
    for (QPushButton *button : {m_zip, m_folder, m_copySteps}) {
        button->setAutoDefault(false);
        advancedLayout->addWidget(button);
    }
    m_advanced->hide();
    layout->addWidget(m_advanced);

    // Each action keeps its own copy of the addresses it needs.
    const QUrl page = release.htmlUrl;
    const QUrl launcher = release.launcherAsset.downloadUrl;
    const QUrl package = release.packageAsset.downloadUrl;
    connect(m_releasePage, &QPushButton::clicked, this, [this, page]() { openHttps(page); });
    connect(m_launcher, &QPushButton::clicked, this, [this, launcher]() { openHttps(launcher); });
    connect(m_advancedToggle, &QPushButton::clicked, this, [this]() {
        m_advanced->setVisible(m_advanced->isHidden());
        adjustSize();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_zip, &QPushButton::clicked, this, [this, package]() { openHttps(package); });
    connect(m_folder, &QPushButton::clicked, this, []() {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QCoreApplication::applicationDirPath()));
    });
    connect(m_copySteps, &QPushButton::clicked, this, [this]() {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_steps->toPlainText(), QClipboard::Clipboard);
    });
}

void ManualUpdateDialog::openHttps(const QUrl &url)
{
    if (manualUpdateDialogIsHttps(url)) {
        QDesktopServices::openUrl(url);
        return;
    }
    QMessageBox::warning(this, tr("手動更新"), tr("HTTPS のページだけを開きます。"), QMessageBox::Ok);
}
