#include "archive/ArchiveSettingsWidget.h"

#include "app/SafeFileDialog.h"
#include "archive/ArchiveBackendCatalog.h"
#include "archive/ArchiveFormatRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QString archiveSettingsCodesText(const QList<int> &codes)
{
    QStringList parts;
    for (int code : codes)
        parts << QString::number(code);
    return parts.join(QStringLiteral(", "));
}

QList<int> archiveSettingsParseCodes(const QString &text)
{
    QList<int> codes;
    for (const QString &part : text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int code = part.toInt(&ok);
        if (ok && code >= 0 && code <= 255 && !codes.contains(code))
            codes << code;
    }
    return codes;
}

void archiveSettingsSelect(QComboBox *box, const QString &id)
{
    const int index = box->findData(id);
    box->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace

ArchiveSettingsWidget::ArchiveSettingsWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ArchiveSettingsWidget"));
    auto *layout = new QVBoxLayout(this);

    m_defaultsTitle = new QLabel(this);
    m_defaultsTitle->setProperty("role", QStringLiteral("sectionTitle"));
    layout->addWidget(m_defaultsTitle);
    auto *defaults = new QFormLayout;
    m_compressLabel = new QLabel(this);
    m_compressDefault = new QComboBox(this);
    m_compressDefault->setObjectName(QStringLiteral("ArchiveDefaultCompress"));
    m_extractLabel = new QLabel(this);
    m_extractDefault = new QComboBox(this);
    m_extractDefault->setObjectName(QStringLiteral("ArchiveDefaultExtract"));
    m_openLabel = new QLabel(this);
    m_openDefault = new QComboBox(this);
    m_openDefault->setObjectName(QStringLiteral("ArchiveDefaultOpen"));
    defaults->addRow(m_compressLabel, m_compressDefault);
    defaults->addRow(m_extractLabel, m_extractDefault);
    defaults->addRow(m_openLabel, m_openDefault);
    layout->addLayout(defaults);

    m_customTitle = new QLabel(this);
    m_customTitle->setProperty("role", QStringLiteral("sectionTitle"));
    layout->addWidget(m_customTitle);
    auto *listRow = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ArchiveCustomList"));
    m_list->setMinimumHeight(90);
    listRow->addWidget(m_list, 1);
    auto *listButtons = new QVBoxLayout;
    m_add = new QPushButton(this);
    m_add->setObjectName(QStringLiteral("ArchiveCustomAdd"));
    m_remove = new QPushButton(this);
    m_remove->setObjectName(QStringLiteral("ArchiveCustomRemove"));
    listButtons->addWidget(m_add);
    listButtons->addWidget(m_remove);
    listButtons->addStretch(1);
    listRow->addLayout(listButtons);
    layout->addLayout(listRow);

    auto *form = new QGridLayout;
    int row = 0;
    m_nameLabel = new QLabel(this);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("ArchiveCustomName"));
    form->addWidget(m_nameLabel, row, 0);
    form->addWidget(m_name, row++, 1, 1, 2);
    m_programLabel = new QLabel(this);
    m_program = new QLineEdit(this);
    m_program->setObjectName(QStringLiteral("ArchiveCustomProgram"));
    m_browse = new QPushButton(this);
    m_browse->setObjectName(QStringLiteral("ArchiveCustomBrowse"));
    form->addWidget(m_programLabel, row, 0);
    form->addWidget(m_program, row, 1);
    form->addWidget(m_browse, row++, 2);
    m_cli = new QCheckBox(this);
    m_cli->setObjectName(QStringLiteral("ArchiveCustomCli"));
    form->addWidget(m_cli, row++, 1, 1, 2);
    m_canCompress = new QCheckBox(this);
    m_canCompress->setObjectName(QStringLiteral("ArchiveCustomCanCompress"));
    m_compressTemplate = new QLineEdit(this);
    m_compressTemplate->setObjectName(QStringLiteral("ArchiveCustomCompressTemplate"));
    form->addWidget(m_canCompress, row, 0);
    form->addWidget(m_compressTemplate, row++, 1, 1, 2);
    m_formatLabel = new QLabel(this);
    m_compressFormat = new QComboBox(this);
    m_compressFormat->setObjectName(QStringLiteral("ArchiveCustomFormat"));
    for (const ArchiveFormat &format : ArchiveFormatRegistry::formats()) {
        if (!format.compressedTar && format.id != QLatin1String("rar"))
            m_compressFormat->addItem(format.displayName, format.id);
    }
    form->addWidget(m_formatLabel, row, 0);
    form->addWidget(m_compressFormat, row++, 1, 1, 2);
    m_canExtract = new QCheckBox(this);
    m_canExtract->setObjectName(QStringLiteral("ArchiveCustomCanExtract"));
    m_extractTemplate = new QLineEdit(this);
    m_extractTemplate->setObjectName(QStringLiteral("ArchiveCustomExtractTemplate"));
    form->addWidget(m_canExtract, row, 0);
    form->addWidget(m_extractTemplate, row++, 1, 1, 2);
    m_codesLabel = new QLabel(this);
    m_codes = new QLineEdit(this);
    m_codes->setObjectName(QStringLiteral("ArchiveCustomCodes"));
    form->addWidget(m_codesLabel, row, 0);
    form->addWidget(m_codes, row++, 1, 1, 2);
    form->setColumnStretch(1, 1);
    layout->addLayout(form);

    m_help = new QLabel(this);
    m_help->setWordWrap(true);
    m_help->setProperty("role", QStringLiteral("secondary"));
    layout->addWidget(m_help);
    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("ArchiveCustomProblem"));
    m_problem->setWordWrap(true);
    m_problem->setProperty("role", QStringLiteral("warning"));
    layout->addWidget(m_problem);
    layout->addStretch(1);

    connect(m_add, &QPushButton::clicked, this, &ArchiveSettingsWidget::addCustomBackend);
    connect(m_remove, &QPushButton::clicked, this, &ArchiveSettingsWidget::removeCurrentBackend);
    connect(m_browse, &QPushButton::clicked, this, &ArchiveSettingsWidget::browseExecutable);
    connect(m_list, &QListWidget::currentRowChanged, this, &ArchiveSettingsWidget::showEntry);
    for (QLineEdit *edit : {m_name, m_program, m_compressTemplate, m_extractTemplate, m_codes})
        connect(edit, &QLineEdit::textEdited, this, &ArchiveSettingsWidget::storeEntry);
    for (QCheckBox *box : {m_cli, m_canCompress, m_canExtract})
        connect(box, &QCheckBox::toggled, this, &ArchiveSettingsWidget::storeEntry);
    connect(m_compressFormat, &QComboBox::currentIndexChanged, this, &ArchiveSettingsWidget::storeEntry);

    retranslateUi();
    loadFromCatalog();
}

void ArchiveSettingsWidget::retranslateUi()
{
    m_defaultsTitle->setText(tr("既定のアーカイバ"));
    m_compressLabel->setText(tr("圧縮:"));
    m_extractLabel->setText(tr("展開:"));
    m_openLabel->setText(tr("開く:"));
    m_customTitle->setText(tr("独自のアーカイバ"));
    m_add->setText(tr("追加"));
    m_remove->setText(tr("削除"));
    m_nameLabel->setText(tr("名前:"));
    m_programLabel->setText(tr("実行ファイル:"));
    m_browse->setText(tr("参照..."));
    m_cli->setText(tr("コマンドライン（終了を待って結果を確かめる）"));
    m_canCompress->setText(tr("圧縮:"));
    m_formatLabel->setText(tr("圧縮形式:"));
    m_canExtract->setText(tr("展開:"));
    m_codesLabel->setText(tr("成功コード:"));
    m_compressTemplate->setPlaceholderText(tr("例: a -tzip {archive} {sources}"));
    m_extractTemplate->setPlaceholderText(tr("例: x -o{destination} {archive}"));
    m_help->setText(tr("{archive} はアーカイブ、{destination} は展開先、{sources} は圧縮する項目（1項目ずつ別の引数）に置き換わります。"
                       "引数はシェルを通さずにそのまま渡されます。"));
    if (!m_filling)
        refillDefaults();
}

void ArchiveSettingsWidget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QWidget::changeEvent(event);
}

void ArchiveSettingsWidget::loadFromCatalog()
{
    m_custom = ArchiveBackendCatalog::instance()->customBackends();
    refillDefaults();
    refillList();
}

void ArchiveSettingsWidget::refillDefaults()
{
    ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
    const QString compress = m_compressDefault->count() ? m_compressDefault->currentData().toString()
                                                        : catalog->defaultCompressBackendId();
    const QString extract = m_extractDefault->count() ? m_extractDefault->currentData().toString()
                                                      : catalog->defaultExtractBackendId();
    const QString open =
        m_openDefault->count() ? m_openDefault->currentData().toString() : catalog->defaultOpenBackendId();
    QList<ArchiveBackend> all;
    for (const ArchiveBackend &b : catalog->backends()) {
        if (b.kind != ArchiveBackendKind::Custom)
            all << b;
    }
    all << m_custom;
    for (QComboBox *box : {m_compressDefault, m_extractDefault, m_openDefault}) {
        const QSignalBlocker block(box);
        box->clear();
    }
    for (const ArchiveBackend &b : std::as_const(all)) {
        const QString name = b.kind == ArchiveBackendKind::WindowsAssociated ? tr("関連付けられたアプリ")
                             : b.displayName.isEmpty()                       ? tr("（名前なし）")
                                                                             : b.displayName;
        if (b.kind != ArchiveBackendKind::WindowsAssociated) {
            m_compressDefault->addItem(name, b.id);
            m_extractDefault->addItem(name, b.id);
        }
        m_openDefault->addItem(name, b.id);
    }
    archiveSettingsSelect(m_compressDefault, compress);
    archiveSettingsSelect(m_extractDefault, extract);
    archiveSettingsSelect(m_openDefault, open);
}

void ArchiveSettingsWidget::refillList()
{
    const int current = m_list->currentRow();
    {
        const QSignalBlocker block(m_list);
        m_list->clear();
        for (const ArchiveBackend &b : std::as_const(m_custom))
            m_list->addItem(b.displayName.isEmpty() ? tr("（名前なし）") : b.displayName);
    }
    const int row = m_custom.isEmpty() ? -1 : qBound(0, current, int(m_custom.size()) - 1);
    m_list->setCurrentRow(row);
    showEntry(row);
}

void ArchiveSettingsWidget::showEntry(int row)
{
    const bool valid = row >= 0 && row < m_custom.size();
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_program, m_browse, m_cli, m_canCompress,
                                                       m_compressTemplate, m_compressFormat, m_canExtract,
                                                       m_extractTemplate, m_codes, m_remove})
        w->setEnabled(valid);
    m_filling = true;
    const ArchiveBackend b = valid ? m_custom.at(row) : ArchiveBackend();
    m_name->setText(valid ? b.displayName : QString());
    m_program->setText(b.executablePath);
    m_cli->setChecked(valid && b.isCli);
    m_canCompress->setChecked(b.canCompress);
    m_compressTemplate->setText(b.compressTemplate);
    archiveSettingsSelect(m_compressFormat, b.compressFormatIds.isEmpty() ? QStringLiteral("zip")
                                                                          : b.compressFormatIds.constFirst());
    m_canExtract->setChecked(b.canExtract);
    m_extractTemplate->setText(b.extractTemplate);
    m_codes->setText(valid ? archiveSettingsCodesText(b.successExitCodes) : QString());
    m_filling = false;
    m_problem->setText(currentProblem());
}

void ArchiveSettingsWidget::storeEntry()
{
    const int row = m_list->currentRow();
    if (m_filling || row < 0 || row >= m_custom.size())
        return;
    ArchiveBackend &b = m_custom[row];
    b.displayName = m_name->text().trimmed();
    b.executablePath = m_program->text().trimmed();
    b.isCli = m_cli->isChecked();
    b.canCompress = m_canCompress->isChecked();
    b.compressTemplate = m_compressTemplate->text();
    b.compressFormatIds = {m_compressFormat->currentData().toString()};
    b.canExtract = m_canExtract->isChecked();
    b.extractTemplate = m_extractTemplate->text();
    b.successExitCodes = archiveSettingsParseCodes(m_codes->text());
    if (QListWidgetItem *item = m_list->item(row))
        item->setText(b.displayName.isEmpty() ? tr("（名前なし）") : b.displayName);
    m_problem->setText(currentProblem());
}

QString ArchiveSettingsWidget::currentProblem() const
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_custom.size())
        return QString();
    QString error;
    return m_custom.at(row).validateCustom(&error) ? QString() : error;
}

void ArchiveSettingsWidget::addCustomBackend()
{
    ArchiveBackend b;
    b.id = QStringLiteral("custom-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    b.kind = ArchiveBackendKind::Custom;
    b.displayName = tr("新しいアーカイバ");
    b.isCli = true;
    b.canCompress = true;
    b.canExtract = true;
    b.compressFormatIds = {QStringLiteral("zip")};
    b.compressTemplate = QStringLiteral("a {archive} {sources}");
    b.extractTemplate = QStringLiteral("x {archive}");
    m_custom << b;
    refillList();
    m_list->setCurrentRow(int(m_custom.size()) - 1);
    refillDefaults();
}

void ArchiveSettingsWidget::removeCurrentBackend()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_custom.size())
        return;
    m_custom.removeAt(row);
    refillList();
    refillDefaults();
}

void ArchiveSettingsWidget::browseExecutable()
{
    const QString path = SafeFileDialog::getOpenFileName(this, tr("実行ファイルの選択"), m_program->text());
    if (path.isEmpty())
        return;
    m_program->setText(path);
    storeEntry();
}

void ArchiveSettingsWidget::applyToCatalog()
{
    ArchiveBackendCatalog *catalog = ArchiveBackendCatalog::instance();
    // Every entry is kept as typed; a direction whose template cannot be
    // used is switched off by the catalogue's split and never runs.
    catalog->setCustomBackends(m_custom);
    catalog->setDefaultCompressBackendId(m_compressDefault->currentData().toString());
    catalog->setDefaultExtractBackendId(m_extractDefault->currentData().toString());
    catalog->setDefaultOpenBackendId(m_openDefault->currentData().toString());
    catalog->save();
}
