#pragma once

#include "cloud/CloudStorageTypes.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>

class CloudEvidenceSource;

// Detects and caches the cloud-synchronised folders of this machine.
//
// A detection reads the evidence (registered folders, mounted volumes, running
// clients), classifies and assembles it into roots, logs every step with
// "[Cloud]" and "[Cloud][Detect]" lines, stores the result when it is still the
// newest detection and announces it with rootsUpdated. detect() is synchronous
// and may run on any thread, several at once; of overlapping detections only
// the one started last stores its result. The cache never expires.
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

    // Full scan on the calling thread. Returns its result, or the stored list
    // when a later detection has stored one meanwhile.
    QList<CloudStorageRoot> detect();
    QList<CloudStorageRoot> cached() const;
    bool hasCachedResult() const;
    // The cached list, or a synchronous detect() when nothing is cached yet.
    QList<CloudStorageRoot> rootsForTransfer();
    // Number of detections started so far.
    qint64 generation() const { return m_generation.load(); }

    void setEvidenceSource(std::shared_ptr<const CloudEvidenceSource> source);
    std::shared_ptr<const CloudEvidenceSource> evidenceSource() const;

signals:
    void rootsUpdated(const QList<CloudStorageRoot> &roots);

private:
    QList<CloudStorageRoot> scan(const CloudEvidenceSource &source) const;

    mutable QMutex m_mutex;
    QList<CloudStorageRoot> m_cachedRoots;
    bool m_hasResult = false;
    std::shared_ptr<const CloudEvidenceSource> m_source;
    std::atomic<qint64> m_generation{0};
};
