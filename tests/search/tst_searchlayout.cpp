#include "TestSupport.h"

#include "LayoutAudit.h"
#include "search/ClockTimeEdit.h"
#include "search/SearchPanel.h"
#include "search/SearchResultPanel.h"
#include "search/TimePickerPopup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// The search panel as the tool dock holds it: narrow and tall.
std::unique_ptr<QWidget> searchLayoutPanel(bool duplicate)
{
    auto host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new SearchPanel(host.get());
    layout->addWidget(panel);
    panel->addSearchRootPaths({QStringLiteral("/srv/recordings/2024"), QStringLiteral("/home/user/Videos")});
    panel->addExtensions({QStringLiteral("mp4"), QStringLiteral("ts"), QStringLiteral("mkv")});
    panel->findChild<QCheckBox *>(QStringLiteral("SearchDateFilter"))->setChecked(true);
    panel->findChild<QComboBox *>(QStringLiteral("SearchTimeRange"))->setCurrentIndex(3);
    if (duplicate)
        panel->setDuplicateMode(true);
    host->resize(440, 1000);
    return host;
}

QList<SearchResult> searchLayoutHits()
{
    QList<SearchResult> hits;
    for (int i = 0; i < 30; ++i) {
        SearchResult hit;
        hit.absoluteFilePath = QStringLiteral("/srv/recordings/2024/news/evening_news_%1.ts").arg(i);
        hit.nativePath = hit.absoluteFilePath;
        hit.fileName = hit.absoluteFilePath.mid(hit.absoluteFilePath.lastIndexOf(QLatin1Char('/')) + 1);
        hit.extension = QStringLiteral("ts");
        hit.size = 1024LL * 1024 * (100 + i);
        hit.modified = QDateTime(QDate(2024, 4, 1), QTime(19, i));
        hits << hit;
    }
    return hits;
}

// The result panel in a splitter beside or below a stand-in for the file panels.
std::unique_ptr<QWidget> searchLayoutResults(bool beside)
{
    auto host = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *splitter = new QSplitter(beside ? Qt::Horizontal : Qt::Vertical, host.get());
    auto *content = new QFrame(splitter);
    content->setFrameShape(QFrame::StyledPanel);
    splitter->addWidget(content);
    auto *panel = new SearchResultPanel(splitter);
    splitter->addWidget(panel);
    layout->addWidget(splitter);
    SearchCriteria criteria;
    criteria.roots = {QStringLiteral("/srv/recordings/2024")};
    criteria.text = QStringLiteral("news");
    criteria.extensions = {QStringLiteral(".ts")};
    panel->beginResults(criteria);
    panel->appendResults(searchLayoutHits());
    panel->finishResults(30, false, 1234);
    host->resize(beside ? 1600 : 1100, beside ? 800 : 900);
    splitter->setSizes(beside ? QList<int>{1000, 600} : QList<int>{500, 400});
    return host;
}
} // namespace

class TestSearchLayout : public QObject
{
    Q_OBJECT
private slots:
    void searchPanelInBothModes_data()
    {
        QTest::addColumn<bool>("duplicate");
        QTest::newRow("search") << false;
        QTest::newRow("duplicate") << true;
    }
    void searchPanelInBothModes()
    {
        QFETCH(bool, duplicate);
        const QStringList problems = PelmoraTest::auditInLanguages(
            [duplicate] { return searchLayoutPanel(duplicate); },
            {QStringLiteral("SearchLocationsList")}, {QStringLiteral("ja"), QStringLiteral("en")},
            duplicate ? QStringLiteral("search-panel-duplicate") : QStringLiteral("search-panel"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void resultPanelBelowAndBeside_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::newRow("below") << false;
        QTest::newRow("beside") << true;
    }
    void resultPanelBelowAndBeside()
    {
        QFETCH(bool, beside);
        // Long paths and names scroll or elide inside the views by design.
        const QStringList problems = PelmoraTest::auditInLanguages(
            [beside] { return searchLayoutResults(beside); },
            {QStringLiteral("SearchResultsTree"), QStringLiteral("SearchResultsTable")},
            {QStringLiteral("ja"), QStringLiteral("en")},
            beside ? QStringLiteral("search-results-beside") : QStringLiteral("search-results-below"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void clockPopup()
    {
        QStringList problems;
        for (const QString &language : {QStringLiteral("ja"), QStringLiteral("en")}) {
            QVERIFY(PelmoraTest::switchLanguage(language));
            QWidget host;
            host.resize(300, 80);
            auto *edit = new ClockTimeEdit(&host);
            edit->setGeometry(10, 10, 200, edit->sizeHint().height());
            edit->setTime(QTime(21, 35));
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            edit->openPopup();
            QVERIFY(QTest::qWaitForWindowExposed(edit->popup()));
            for (const QString &line : PelmoraTest::auditLayout(edit->popup()))
                problems << QStringLiteral("[%1] %2").arg(language, line);
            PelmoraTest::saveGrabArtifact(edit->popup(), QStringLiteral("clock-popup-") + language);
            edit->popup()->hide();
            for (const QString &line : PelmoraTest::auditLayout(&host))
                problems << QStringLiteral("[%1] field: %2").arg(language, line);
        }
        PelmoraTest::switchLanguage(QStringLiteral("ja"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void timePickerDialog()
    {
        const QStringList problems = PelmoraTest::auditInLanguages(
            [] {
                auto dialog = std::make_unique<TimePickerPopup>();
                dialog->setModal(false);
                dialog->setUse24Hour(false);
                dialog->setTime(QTime(14, 25));
                return std::unique_ptr<QWidget>(dialog.release());
            },
            {}, {QStringLiteral("ja"), QStringLiteral("en")}, QStringLiteral("time-picker"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

PELMORA_TEST_MAIN(TestSearchLayout)
#include "tst_searchlayout.moc"
