#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class CloudEvidenceScope;
class CloudEvidenceSource;

// Detects and caches the cloud-synchronised folders of this machine.
//
// A detection reads the evidence (registered folders, mounted volumes, running
// clients), classifies and assembles it into roots, logs every step with
// "[Cloud]" and "[Cloud][Detect]" lines, stores the result when it is still the
// newest detection and announces it with rootsUpdated. detect() is synchronous
// and may run on any thread, several at once; of overlapping detections only
// the one started last stores its result. The cache never expires.
//
// A caller that shows the result and may start detections faster than they
// end (the drive sidebar) numbers each one when it starts it
// (beginDetection, on its own thread) and runs it later (run): the numbers
// then follow the order the caller asked in, and run tells whether the
// detection was still the newest when it ended. An overtaken detection's
// list is never shown: the one that overtook it announces its own.
//
// A detection asks every mounted volume, the shares side by side within one
// wait; a transfer asks only about the volumes its own paths lie on
// (rootsForPaths), so shares it does not touch never hold it up.
class CloudStorageDetector : public QObject
{
    Q_OBJECT
public:
    // A detector of its own (tests); the program uses instance(). A null
    // source means the evidence of this machine.
    explicit CloudStorageDetector(std::shared_ptr<const CloudEvidenceSource> source = nullptr,
                                  QObject *parent = nullptr);
    ~CloudStorageDetector() override;

    // The process-wide detector; first call it on the GUI thread, whose
    // thread then delivers rootsUpdated.
    static CloudStorageDetector *instance();
    // Printed by the build information; answers 1 in every build that has detection.
    static int featureMarker() { return 1; }

    // What one numbered detection found.
    struct Detection
    {
        QList<CloudStorageRoot> roots; // its own scan, always
        qint64 number = 0;
        // Still the newest when it ended: its list was stored and announced.
        bool stored = false;
    };

    // Full scan on the calling thread. Returns its result, or the stored list
    // when a detection started after it has stored one meanwhile (never a
    // list older than its own scan).
    QList<CloudStorageRoot> detect();
    // Takes the number of a new detection now, so that it overtakes every
    // detection numbered before it; run(number) then scans, on any thread.
    // Each number taken must be run, or nothing older is stored meanwhile.
    qint64 beginDetection();
    Detection run(qint64 number);
    QList<CloudStorageRoot> cached() const;
    bool hasCachedResult() const;
    // What a transfer needs: the roots that may hold any of the paths. The
    // cached list when there is one; else a detection limited to the
    // volumes and folders the paths lie in, kept for later paths of the
    // same scope until a full detection stores its list. Asks no other
    // volume and waits for no other detection.
    QList<CloudStorageRoot> rootsForPaths(const QStringList &paths);
    // Number of detections started (numbered) so far: the newest's number.
    qint64 generation() const { return m_generation.load(); }

    void setEvidenceSource(std::shared_ptr<const CloudEvidenceSource> source);
    std::shared_ptr<const CloudEvidenceSource> evidenceSource() const;

signals:
    void rootsUpdated(const QList<CloudStorageRoot> &roots);

private:
    QList<CloudStorageRoot> scan(const CloudEvidenceSource &source) const;
    static QList<CloudStorageRoot> scanScope(const CloudEvidenceSource &source, const CloudEvidenceScope &scope);

    mutable QMutex m_mutex;
    QList<CloudStorageRoot> m_cachedRoots;
    bool m_hasResult = false;
    // The number of the detection whose list m_cachedRoots is.
    qint64 m_cachedNumber = 0;
    // Limited detections by the sorted scope keys of their paths.
    QHash<QString, QList<CloudStorageRoot>> m_scopedRoots;
    std::shared_ptr<const CloudEvidenceSource> m_source;
    std::atomic<qint64> m_generation{0};
};
