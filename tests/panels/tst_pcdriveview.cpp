#include "TestSupport.h"

#include "LayoutAudit.h"
#include "app/AppSettingsStore.h"
#include "app/IconSizeSettings.h"
#include "cloud/CloudStorageDetector.h"
#include "cloud/CloudStoragePaths.h"
#include "cloud/CloudStoragePreferences.h"
#include "panels/DriveItemDelegate.h"
#include "panels/DriveListRole.h"
#include "panels/FilePanel.h"
#include "panels/PanelDriveListWidget.h"
#include "platform/DriveList.h"
#include "FakeVolumeActions.h"
#include "FixtureCloudEvidenceSource.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

namespace {

struct DriveViewSeenBox
{
    QString title;
    QString text;
};

// Presses the first button of every message box that comes up while it lives.
class PcBoxAnswerer : public QObject
{
public:
    PcBoxAnswerer()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || box == m_last)
                return;
            m_last = box;
            boxes << DriveViewSeenBox{box->windowTitle(), box->text()};
            if (QAbstractButton *button = box->buttons().value(0))
                button->click();
            else
                box->reject();
        });
        m_timer.start(10);
    }
    QList<DriveViewSeenBox> boxes;

private:
    QTimer m_timer;
    QPointer<QMessageBox> m_last;
};

// The process-wide detector answers with these roots until the guard ends.
struct PcCloudFixture
{
    std::shared_ptr<FixtureCloudEvidenceSource> source = std::make_shared<FixtureCloudEvidenceSource>();
    explicit PcCloudFixture(const QStringList &roots)
    {
        QList<CloudSyncRootRecord> records;
        for (const QString &root : roots) {
            CloudSyncRootRecord record;
            record.id = QStringLiteral("Dropbox!") + root;
            record.providerName = QStringLiteral("Dropbox");
            record.displayName = QStringLiteral("Dropbox");
            record.rootPath = root;
            records << record;
        }
        source->setSyncRoots(records);
        CloudStorageDetector::instance()->setEvidenceSource(source);
        CloudStorageDetector::instance()->detect();
    }
    ~PcCloudFixture()
    {
        CloudStorageDetector::instance()->setEvidenceSource(std::make_shared<FixtureCloudEvidenceSource>());
        CloudStorageDetector::instance()->detect();
    }
};

QByteArray escapeMountPoint(const QString &path)
{
    return path.toUtf8().replace(" ", "\\040");
}

struct Row
{
    QString text;
    bool header = false;
    QString path;
    bool cloud = false;
};

QList<Row> rowsOf(PanelDriveListWidget *list)
{
    QList<Row> rows;
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem *item = list->item(i);
        rows << Row{item->text(), item->data(DriveHeaderRole).toBool(), item->data(DrivePathRole).toString(),
                    item->data(DriveIsCloudRole).toBool()};
    }
    return rows;
}

QStringList textsOf(PanelDriveListWidget *list)
{
    QStringList texts;
    for (const Row &r : rowsOf(list))
        texts << r.text;
    return texts;
}

QListWidgetItem *tileFor(PanelDriveListWidget *list, const QString &path)
{
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(DrivePathRole).toString() == path && !list->item(i)->data(DriveHeaderRole).toBool())
            return list->item(i);
    }
    return nullptr;
}

// Opens the context menu on the tile (or empty space) and hands the menu to fn.
void withDriveMenu(FilePanel &panel, QListWidgetItem *tile, const std::function<void(QMenu *)> &fn)
{
    PanelDriveListWidget *list = panel.findChild<PanelDriveListWidget *>();
    FilePanel::setContextMenuHookForTesting(fn);
    QPoint pos(list->viewport()->width() - 2, list->viewport()->height() - 2);
    if (tile)
        pos = list->visualItemRect(tile).center();
    emit list->customContextMenuRequested(pos);
    FilePanel::setContextMenuHookForTesting({});
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

int countColor(const QImage &image, const QColor &color)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - color.red()) < 6 && qAbs(c.green() - color.green()) < 6
                && qAbs(c.blue() - color.blue()) < 6)
                ++n;
        }
    }
    return n;
}

} // namespace

class TestPcDriveView : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_root = QFileInfo(m_dir->path()).canonicalFilePath();
        m_usb = m_root + QStringLiteral("/USB STICK");
        m_cloud = m_root + QStringLiteral("/cloud");
        QDir().mkpath(m_usb);
        QDir().mkpath(m_cloud);
        setTable(true);
        m_fakeHolder = std::make_unique<FakeVolumeActions>();
        VolumeActions::setInstance(&m_fake());
        m_fake().setEjectable(m_usb, true);
        AppSettingsStore::setValue(QStringLiteral("cloud/sidebarVisible"), true);
    }
    void cleanup()
    {
        VolumeActions::setInstance(nullptr);
        DriveList::setMountInfoForTesting({});
        FilePanel::setContextMenuHookForTesting({});
    }

    void rowsAndRoles()
    {
        PcCloudFixture cloud({m_cloud});
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        const QList<Row> rows = rowsOf(list);
        QStringList texts = textsOf(list);
        QCOMPARE(texts.first(), CloudStoragePaths::categoryLabel());
        QCOMPARE(texts.mid(2), (QStringList{QStringLiteral("ローカル ドライブ"), QStringLiteral("ローカル ディスク (/)"),
                                            QStringLiteral("ローカル ディスク (%1)").arg(m_usb),
                                            QStringLiteral("ネットワーク ドライブ"), QStringLiteral("/mnt/share")}));
        // The cloud root is mounted too, yet shows only as a cloud tile.
        QVERIFY(rows.at(1).cloud);
        QCOMPARE(rows.at(1).path, m_cloud);
        int cloudPaths = 0;
        for (const Row &r : rows)
            cloudPaths += r.path == m_cloud ? 1 : 0;
        QCOMPARE(cloudPaths, 1);

        const QListWidgetItem *cloudTile = list->item(1);
        QVERIFY(cloudTile->data(DriveIsCloudRole).toBool());
        QCOMPARE(cloudTile->data(DriveTotalBytesRole).toLongLong(), 0);
        QCOMPARE(cloudTile->data(DriveCloudProviderRole).toInt(), int(CloudProviderType::Dropbox));
        QVERIFY(cloudTile->data(DriveCloudStatusRole).isValid());
        const QListWidgetItem *usb = tileFor(list, m_usb);
        QVERIFY(usb);
        QVERIFY(usb->data(DriveTotalBytesRole).toLongLong() > 0); // a real folder: its volume's size
        QVERIFY(usb->data(DriveFreeBytesRole).toLongLong() > 0);
        QVERIFY(!usb->data(DriveHeaderRole).toBool());
        QVERIFY(!usb->data(DriveIsCloudRole).toBool());
        QCOMPARE(usb->toolTip(), m_usb);
        const QListWidgetItem *share = tileFor(list, QStringLiteral("/mnt/share"));
        QCOMPARE(share->data(DriveTotalBytesRole).toLongLong(), 0); // not mounted here: sizes 0
        for (int i = 0; i < list->count(); ++i) {
            if (rows.at(i).header)
                QCOMPARE(list->item(i)->flags(), Qt::NoItemFlags);
        }
    }

    void categoryOffStillHidesTheCloudMount()
    {
        PcCloudFixture cloud({m_cloud});
        AppSettingsStore::setValue(QStringLiteral("cloud/sidebarVisible"), false);
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QCOMPARE(textsOf(list).first(), QStringLiteral("ローカル ドライブ"));
        QVERIFY(!tileFor(list, m_cloud));
    }

    void placeholders()
    {
        AppSettingsStore::setValue(QStringLiteral("cloud/sidebarVisible"), true);
        DriveList::setMountInfoForTesting("1 0 0:30 / / rw - overlay overlay rw\n");
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QCOMPARE(textsOf(list).mid(1),
                 (QStringList{QStringLiteral("登録されたクラウドストレージはありません"), QStringLiteral("ローカル ドライブ"),
                              QStringLiteral("ローカル ディスク (/)"), QStringLiteral("ネットワーク ドライブ"),
                              QStringLiteral("（ネットワーク ドライブなし）")}));
    }

    void iconModeHidesHeadings()
    {
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        panel.setViewMode(FilePanel::Icons);
        QCOMPARE(list->viewMode(), QListView::IconMode);
        auto hiddenHeadings = [list] {
            int hidden = 0;
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                if (item->data(DriveHeaderRole).toBool())
                    hidden += item->isHidden() ? 1 : 0;
                else if (item->isHidden())
                    return -1;
            }
            return hidden;
        };
        QVERIFY(hiddenHeadings() >= 3);
        // A refresh keeps them hidden in the grid.
        panel.refresh();
        QVERIFY(hiddenHeadings() >= 3);
        panel.setViewMode(FilePanel::Details);
        QCOMPARE(list->viewMode(), QListView::ListMode);
        QCOMPARE(hiddenHeadings(), 0);
        QCOMPARE(list->gridSize(), QSize(-1, -1));
    }

    void names_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("name");
        QTest::newRow("root") << "/" << false << "ローカル ディスク (/)";
        QTest::newRow("missing mount, trailing slash") << "/nowhere/usb/" << false << "ローカル ディスク (/nowhere/usb)";
        QTest::newRow("network without label") << "/nowhere/share" << true << "/nowhere/share";
    }
    void names()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        QFETCH(QString, name);
        QCOMPARE(FilePanel::displayNameForDrivePath(path, network), name);
    }

    void ejectSucceedsAndRebuilds()
    {
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QListWidgetItem *usb = tileFor(list, m_usb);
        QVERIFY(usb);
        usb->setText(QStringLiteral("stale")); // a rebuild names it again
        PcBoxAnswerer boxes;
        withDriveMenu(panel, usb, [&](QMenu *menu) {
            QAction *eject = actionNamed(menu, QStringLiteral("取り出し"));
            QVERIFY(eject && eject->isEnabled());
            eject->trigger();
        });
        QCOMPARE(m_fake().ejected(), QStringList{m_usb});
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("取り出し"));
        QCOMPARE(boxes.boxes.first().text, QStringLiteral("デバイス %1 を安全に取り外すことができます。").arg(m_usb));
        QCOMPARE(tileFor(list, m_usb)->text(), QStringLiteral("ローカル ディスク (%1)").arg(m_usb));
    }

    void ejectFailureKeepsTheList()
    {
        m_fake().setEjectResult(false);
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        tileFor(list, m_usb)->setText(QStringLiteral("stale"));
        const QStringList before = textsOf(list);
        PcBoxAnswerer boxes;
        withDriveMenu(panel, tileFor(list, m_usb), [&](QMenu *menu) {
            actionNamed(menu, QStringLiteral("取り出し"))->trigger();
        });
        QCOMPARE(m_fake().ejected(), QStringList{m_usb});
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text,
                 QStringLiteral("デバイス %1 を取り出せませんでした。使用中である可能性があります。").arg(m_usb));
        QCOMPARE(textsOf(list), before);
    }

    void formatRebuildsWhenTheUtilityExits()
    {
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        withDriveMenu(panel, tileFor(list, m_usb), [&](QMenu *menu) {
            QAction *format = actionNamed(menu, QStringLiteral("フォーマット..."));
            QVERIFY(format && format->isEnabled());
            format->trigger();
        });
        QCOMPARE(m_fake().formatted(), QStringList{QStringLiteral("/dev/sdb1")});
        setTable(false);
        QVERIFY(tileFor(list, m_usb));
        m_fake().finishFormat();
        QVERIFY(!tileFor(list, m_usb));
    }

    void driveCommandsRefuseWhatTheyMayNotTouch()
    {
        m_fake().setFormatAvailable(false);
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        // Without a format utility the entry is disabled; "/" is never ejected.
        withDriveMenu(panel, tileFor(list, m_usb), [](QMenu *menu) {
            QVERIFY(!actionNamed(menu, QStringLiteral("フォーマット..."))->isEnabled());
        });
        m_fake().setFormatAvailable(true);
        m_fake().setEjectable(QStringLiteral("/"), true);
        withDriveMenu(panel, tileFor(list, QStringLiteral("/")), [](QMenu *menu) {
            QVERIFY(!actionNamed(menu, QStringLiteral("フォーマット..."))->isEnabled());
            QVERIFY(!actionNamed(menu, QStringLiteral("取り出し"))->isEnabled());
        });
        QVERIFY(!FilePanel::ejectVolume(QStringLiteral("/")));
        QVERIFY(!FilePanel::ejectVolume(QStringLiteral("/boot")));
        QVERIFY(!FilePanel::ejectVolume(m_root)); // not a mount of the table
        QVERIFY(m_fake().ejected().isEmpty());

        // The drive became a cloud root after the list was built: both refuse.
        PcCloudFixture cloud({m_usb});
        PcBoxAnswerer boxes;
        QListWidgetItem *usb = tileFor(list, m_usb);
        withDriveMenu(panel, usb, [](QMenu *menu) { actionNamed(menu, QStringLiteral("フォーマット..."))->trigger(); });
        withDriveMenu(panel, usb, [](QMenu *menu) { actionNamed(menu, QStringLiteral("取り出し"))->trigger(); });
        QCOMPARE(boxes.boxes.size(), 2);
        QCOMPARE(boxes.boxes.at(0).title, QStringLiteral("フォーマット不可"));
        QCOMPARE(boxes.boxes.at(0).text, QStringLiteral("クラウドストレージはフォーマットできません。"));
        QCOMPARE(boxes.boxes.at(1).text, QStringLiteral("クラウドストレージは取り出せません。"));
        QVERIFY(m_fake().formatted().isEmpty());
        QVERIFY(m_fake().ejected().isEmpty());
    }

    void ejectLabelCountsWholeSeconds()
    {
        QVERIFY(FilePanel::ejectProgressLabel(1999).contains(QStringLiteral("経過時間: 1秒")));
        QVERIFY(FilePanel::ejectProgressLabel(0).endsWith(QStringLiteral("経過時間: 0秒")));
        QVERIFY(FilePanel::ejectProgressLabel(61000).contains(QStringLiteral("61秒")));
    }

    void cloudTileMenuAndOpening()
    {
        PcCloudFixture cloud({m_cloud});
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QListWidgetItem *tile = tileFor(list, m_cloud);
        QVERIFY(tile);
        // Force a known status into the snapshot.
        tile->setData(DriveCloudStatusRole, 1);
        PcBoxAnswerer boxes;
        withDriveMenu(panel, tile, [](QMenu *menu) {
            QStringList texts;
            for (QAction *a : menu->actions())
                texts << a->text();
            QCOMPARE(texts, (QStringList{QStringLiteral("開く"), QStringLiteral("更新"),
                                         QStringLiteral("ファイルマネージャーで開く"), QStringLiteral("状態を確認")}));
            menu->actions().at(0)->trigger();
        });
        QCOMPARE(boxes.boxes.size(), 1); // refused: unavailable
        QVERIFY(panel.isPcView());
        tile->setData(DriveCloudStatusRole, 0);
        withDriveMenu(panel, tile, [](QMenu *menu) { menu->actions().at(0)->trigger(); });
        QVERIFY(!panel.isPcView());
        QCOMPARE(panel.currentPath(), m_cloud);
    }

    void openInFileManagerOnlyForAnExistingFolder()
    {
        PcCloudFixture cloud({m_cloud});
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QListWidgetItem *tile = tileFor(list, m_cloud);
        tile->setData(DriveCloudStatusRole, 0);
        QDir(m_cloud).removeRecursively(); // vanished after the rebuild
        PcBoxAnswerer boxes;
        withDriveMenu(panel, tile, [](QMenu *menu) {
            actionNamed(menu, QStringLiteral("ファイルマネージャーで開く"))->trigger();
        });
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(panel.isPcView());
    }

    void driveMenus_data()
    {
        QTest::addColumn<QStringList>("selection"); // "usb", "root", "cloud"
        QTest::addColumn<QString>("enabled");       // one letter per entry, "1"/"0"
        QTest::newRow("empty space") << QStringList{} << "000000";
        QTest::newRow("root volume") << QStringList{QStringLiteral("root")} << "111001";
        QTest::newRow("usb stick") << QStringList{QStringLiteral("usb")} << "111111";
        QTest::newRow("drive and cloud") << QStringList{QStringLiteral("usb"), QStringLiteral("cloud")} << "000000";
    }
    void driveMenus()
    {
        QFETCH(QStringList, selection);
        QFETCH(QString, enabled);
        PcCloudFixture cloud({m_cloud});
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QListWidgetItem *clicked = nullptr;
        for (const QString &s : selection) {
            QListWidgetItem *t = tileFor(list, s == QLatin1String("usb")   ? m_usb
                                               : s == QLatin1String("root") ? QStringLiteral("/")
                                                                            : m_cloud);
            QVERIFY(t);
            t->setSelected(true);
            clicked = t;
        }
        withDriveMenu(panel, clicked, [&](QMenu *menu) {
            QStringList texts;
            QString states;
            for (QAction *a : menu->actions()) {
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!a->isSeparator())
                    states += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
            }
            QCOMPARE(texts, (QStringList{QStringLiteral("開く"), QStringLiteral("新しいパネルで開く"), QStringLiteral("-"),
                                         QStringLiteral("パスのコピー"), QStringLiteral("-"),
                                         QStringLiteral("フォーマット..."), QStringLiteral("取り出し"),
                                         QStringLiteral("-"), QStringLiteral("プロパティ")}));
            QCOMPARE(states, enabled);
        });
        QCOMPARE(list->selectedItems().size(), selection.size());
    }

    void driveMenuActionsReachTheirTargets()
    {
        FilePanel panel;
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        QSignalSpy newPanel(&panel, &FilePanel::openInNewPanelRequested);
        withDriveMenu(panel, tileFor(list, m_usb), [](QMenu *menu) {
            actionNamed(menu, QStringLiteral("新しいパネルで開く"))->trigger();
        });
        QCOMPARE(newPanel.size(), 1);
        QCOMPARE(newPanel.first().first().toString(), m_usb);
        withDriveMenu(panel, tileFor(list, m_usb), [](QMenu *menu) {
            actionNamed(menu, QStringLiteral("パスのコピー"))->trigger();
        });
        QCOMPARE(QApplication::clipboard()->text(), m_usb);
        withDriveMenu(panel, tileFor(list, m_usb), [](QMenu *menu) { actionNamed(menu, QStringLiteral("開く"))->trigger(); });
        QVERIFY(!panel.isPcView());
        QCOMPARE(panel.currentPath(), m_usb);
    }

    void dragCarriesOnlyAvailableRoots()
    {
        PanelDriveListWidget list;
        auto add = [&list](const QString &path, bool cloud, int status) {
            auto *item = new QListWidgetItem(path, &list);
            item->setData(DrivePathRole, path);
            item->setData(DriveIsCloudRole, cloud);
            item->setData(DriveCloudStatusRole, status);
            return item;
        };
        QListWidgetItem *offline = add(QStringLiteral("/home/u/Dropbox"), true, 1);
        QListWidgetItem *drive = add(QStringLiteral("/media/usb"), false, 0);
        offline->setSelected(true);
        drive->setSelected(true);
        QCOMPARE(list.dragUrls(), QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/media/usb"))});
        drive->setSelected(false);
        QVERIFY(list.dragUrls().isEmpty());
        offline->setSelected(false);
        list.setCurrentItem(drive, QItemSelectionModel::NoUpdate);
        QCOMPARE(list.dragUrls().size(), 1); // nothing selected: the current tile
    }

    void delegateTiles_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        QTest::newRow("90 % used") << qint64(1000) << qint64(100) << 1 << 0;
        QTest::newRow("84 % used") << qint64(1000) << qint64(160) << 0 << 1;
        QTest::newRow("total 0") << qint64(0) << qint64(0) << 0 << 0;
        QTest::newRow("more free than total") << qint64(1000) << qint64(2000) << 0 << 0;
    }
    void delegateTiles()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, available);
        QFETCH(int, red);
        QFETCH(int, blue);
        QListWidget list;
        list.setViewMode(QListView::IconMode);
        list.setItemDelegate(new DriveItemDelegate(&list));
        list.resize(300, 200);
        auto *item = new QListWidgetItem(QStringLiteral("USB"), &list);
        item->setData(DriveTotalBytesRole, total);
        item->setData(DriveFreeBytesRole, available);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage image = list.viewport()->grab().toImage();
        QCOMPARE(countColor(image, QColor(220, 50, 50)) > 20, red == 1);
        QCOMPARE(countColor(image, QColor(30, 144, 255)) > 20, blue == 1);
        // The track is drawn whenever the size is known.
        QCOMPARE(countColor(image, QColor(220, 220, 220)) > 20, total > 0);
    }

    void delegateRowsInDetailsOnly()
    {
        FilePanel panel;
        panel.resize(700, 400);
        panel.navigateToPc();
        auto *list = panel.findChild<PanelDriveListWidget *>();
        list->clear();
        auto *item = new QListWidgetItem(QStringLiteral("USB"), list);
        item->setData(DriveTotalBytesRole, qint64(1000));
        item->setData(DriveFreeBytesRole, qint64(50));
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.setViewMode(FilePanel::Details);
        QVERIFY(countColor(list->viewport()->grab().toImage(), QColor(220, 50, 50)) > 10);
        panel.setViewMode(FilePanel::List);
        QCOMPARE(countColor(list->viewport()->grab().toImage(), QColor(220, 50, 50)), 0);
        const QString half = QLocale().formattedDataSize(512 * 1024, 1, QLocale::DataSizeTraditionalFormat);
        QVERIFY(half.startsWith(QStringLiteral("512.0 ")));
        QCOMPARE(DriveItemDelegate::capacityText(1024 * 1024, 512 * 1024, false), half + QStringLiteral(" 空き / 1.0 MB"));
        QCOMPARE(DriveItemDelegate::capacityText(1024 * 1024, 512 * 1024, true), half + QStringLiteral(" / 1.0 MB"));
    }

    void gridIcon36GivesTiles120x100()
    {
        IconSizeConfig sizes = IconSizeSettings::instance()->current();
        const IconSizeConfig saved = sizes;
        sizes.fileGridIcon = 36;
        IconSizeSettings::instance()->setCurrent(sizes, false);
        QListWidget list;
        list.setViewMode(QListView::IconMode);
        DriveItemDelegate delegate(&list);
        auto *item = new QListWidgetItem(QStringLiteral("USB"), &list);
        QStyleOptionViewItem option;
        option.widget = &list;
        option.fontMetrics = list.fontMetrics();
        QCOMPARE(delegate.sizeHint(option, list.model()->index(0, 0)), QSize(120, 100));
        item->setData(DriveHeaderRole, true);
        option.rect = QRect(0, 0, 250, 20);
        QCOMPARE(delegate.sizeHint(option, list.model()->index(0, 0)).width(), 250);
        IconSizeSettings::instance()->setCurrent(saved, false);
    }

    void screens_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("icons") << int(FilePanel::Icons);
        QTest::newRow("details") << int(FilePanel::Details);
    }
    void screens()
    {
        QFETCH(int, mode);
        PcCloudFixture cloud({m_cloud});
        const QStringList problems = PelmoraTest::auditInLanguages([mode] {
            auto panel = std::make_unique<FilePanel>();
            panel->resize(720, 480);
            panel->setViewMode(FilePanel::ViewMode(mode));
            panel->navigateToPc();
            return std::unique_ptr<QWidget>(std::move(panel));
        }, {QStringLiteral("PanelPathEdit")});
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

private:
    void setTable(bool withUsb)
    {
        QByteArray table = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
        if (withUsb)
            table += "21 20 8:17 / " + escapeMountPoint(m_usb) + " rw - vfat /dev/sdb1 rw\n";
        table += "22 20 8:33 / " + escapeMountPoint(m_cloud) + " rw - ext4 /dev/sdc1 rw\n";
        table += "23 20 0:50 / /mnt/share rw - cifs //nas/share rw\n";
        DriveList::setMountInfoForTesting(table);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_usb;
    QString m_cloud;
    std::unique_ptr<FakeVolumeActions> m_fakeHolder;
    FakeVolumeActions &m_fake() { return *m_fakeHolder; }
};

PELMORA_TEST_MAIN(TestPcDriveView)
#include "tst_pcdriveview.moc"
