#pragma once
// Turns per-pixel decision images into objects: the settings that say which decisions are foreground and how an
// object is decided, their checking, and a one-pass 4-connected labelling engine that serves whole images (project
// images, reports, snapshot frames) and endless streams of camera lines. The project owns one, the window a second
// one for regions; the live loop borrows the project's while a camera runs.

#include "objects/VexaObjectRecord.h"
#include "objects/VexaPlaneAllocator.h"
#include "objects/VexaSegmenterRule.h"

#include <QImage>
#include <QObject>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <memory>
#include <vector>

namespace vx {
class Array;
}

// What the output images of a segmentation show.
enum VexaObjOutput : int32_t { VexaObjOutputIds = 1, VexaObjOutputDecisions = 2 };

class VexaImage;

class VexaSegmenter : public QObject {
    Q_OBJECT
public:
    static constexpr int maxLabels = 100000;
    static constexpr int maxObjects = 50000;
    static constexpr int finishPeriod = 20;
    // Whole images up to this width are labelled by runs, whose columns are kept in 16 bits.
    static constexpr int maxRunWidth = 65536;
    // int32 per working label record: state, target, decision, area and box. The row and column sums and the
    // per-decision counts are kept in tables of their own, so that the variants without counts, and labels that
    // live one row, touch 32 bytes a label instead of 124 (a clean 4096 x 4096 image opens ~96,000 labels).
    static constexpr int labelRecordSize = 8;
    // Per-decision pixel counts exist for decision values 0..20 only.
    static constexpr int countSlots = VexaObjectRecord::countSlots;

    explicit VexaSegmenter(QObject *parent = nullptr);
    ~VexaSegmenter() override;

    // --- set-up ---
    void setDecisionList(const QStringList &names, bool useUnknown);
    // 0, or -1 when there is no flag vector or no decision of that name.
    int setForeground(const QString &name, bool flag);
    // The set-up every segmentation of the window and the live loop runs; returns compileDecisions().
    int setDecisions(const QStringList &decisionNames, bool useUnknown, const QStringList &projectClassNames,
                     const QByteArray &projectForegroundFlags);
    int setDecisions(const QStringList &decisionNames, bool useUnknown, const QStringList &projectClassNames,
                     const QVector<bool> &projectForegroundFlags);
    int setDecisions(const QStringList &decisionNames, bool useUnknown, const QStringList &projectClassNames,
                     const QVector<bool> *projectForegroundFlags);
    void setMinObjectSize(int size); // values below 1 are ignored
    void setSeparationMask(const QImage &image);
    // 0, or one of -3500 .. -3522 with lastErrorCode/lastErrorMessage set.
    int compileDecisions();
    // Marks the settings as changed: a segmentation must compile them again.
    void invalidate();

    // --- sessions ---
    int initSession(bool streaming, int width, int outputCount); // 0 or -3600
    int setLineIndex(int index);                                 // 0, or -1 for a negative index
    void endSession();

    // --- whole images (0 or a negative code; see objectCount/object/labelPlane) ---
    int segmentEachForeground(const QImage &decisions, QImage *output, int objDecOutput, bool keepLabels);
    int labelImageEachForeground(const QImage &decisions);
    int labelImageEachForeground(const QImage *decisions) { return labelImageEachForeground(*decisions); }
    int segmentAllForeground(const QImage &decisions, QImage *output, int objDecOutput, bool keepLabels);
    int labelImageAllForeground(const QImage &decisions);
    // values: host floats, outputCount per pixel (pixel-interleaved), width x height pixels row-major.
    int segmentWithRegression(int outputCount, const QImage &decisions, QImage *output, const float *values,
                              int objDecOutput, bool keepLabels);
    // values: the same layout in an array of the compute layer on the packed backend and device.
    int labelImageWithRegression(int outputCount, const QImage &decisions, QImage *output, const vx::Array &values,
                                 int objDecOutput, int backendDevice, bool keepLabels);

    // --- streams: one call per camera line; 0 or -1. The row's bytes must stay unchanged until the next call. ---
    int labelLineEachForeground(const uint8_t *row);
    int labelLineAllForeground(const uint8_t *row);
    int labelLineRegression(const uint8_t *row, const float *values);
    int labelLineMultiRegression(const uint8_t *row, const float *values);

    int allocateLabelPlane(int width, int height, bool second);

    // --- results and queries ---
    int objectCount() const { return m_objectCount; }
    VexaObjectRecord *object(int i);
    const VexaObjectRecord *object(int i) const;
    QString decisionName(int index) const;
    int foregroundCount() const;
    int firstForegroundDecision() const;
    QString cacheKey() const;
    // 0 with the decision the rules give from a regression output alone, -1 when they cannot decide.
    int ruleDecision(float value, int *decision) const;

    bool isStreaming() const { return m_streaming; }
    int rowWidth() const { return m_width; }
    int lineIndex() const { return m_lineIndex; }
    int regressionOutputCount() const { return m_outputCount; }
    int totalObjectPixels() const { return m_totalObjectPixels; }
    int labelPlaneCapacity() const { return int(labelPlane.size()); }

    // --- settings (stored by the project in this order) ---
    QStringList classNames;
    bool useUnknown = false;
    std::unique_ptr<QVector<bool>> foregroundVec; // one flag per decision; absent until a decision list is set
    int32_t minObjSize = 50;
    int32_t objMask = 1; // 1 each foreground decision, 2 all foreground decisions join
    int32_t objDecOutput = VexaObjOutputIds;
    int32_t objDecType = 1; // 1 largest fraction, 2 rules
    QString ruleDefDecName;
    VexaSegmenterRule rule1;
    VexaSegmenterRule rule2;
    QString backgroundDecName;
    int32_t objSep = 1; // 1 none, 2 the separation mask splits objects

    // --- resolved by compileDecisions ---
    int32_t backgroundDecision = 0;
    int32_t defaultDecision = 0;
    int32_t rule1Decision = 0;
    int32_t rule2Decision = 0;
    bool compiled = false;

    bool objectsValid = false;
    int32_t lastErrorCode = 0;
    QString lastErrorMessage;
    QVector<QRgb> colorTable;
    QImage separationMask;
    bool bgMask = false;

    // Whole images: the provisional labels during labelling, object IDs afterwards where asked for. Its size is the
    // capacity: it only grows, and only the first width x height entries belong to the last image.
    VexaPlane<int32_t> labelPlane;
    // Filled by allocateLabelPlane(..., true); whole-image labelling keeps the foreground flags of two rows only.
    VexaPlane<int32_t> foregroundPlane;
    // objectCount() x regressionOutputCount() means, object-major; entries past them are not defined.
    VexaPlane<float> objectValues;

private:
    enum Variant { EachForeground, AllForeground, Regression, MultiRegression };
    template <Variant V> int labelLine(const uint8_t *row, const float *values);
    template <Variant V>
    int segmentImage(const QImage &decisions, QImage *output, const float *values, int outputCount, int objDecOutput,
                     bool keepLabels, bool labelOnly, bool useBgMask = true);
    template <Variant V> int finishWholeImage();
    // Whole images without regression: labels per run of a row, not per pixel (see VexaSegmenter.cpp).
    template <Variant V> int labelRuns(const uint8_t *rows, ptrdiff_t stride, int width, int height);
    template <Variant V> int finishRuns(int labels);
    void writeRunIds(int width, int height);
    template <Variant V> int finishStream();
    template <Variant V> int finishLabel(int root);
    template <Variant V> void merge(int f, int g, int column, const uint8_t *row, const float *pixelValues);
    int newLabel();
    template <Variant V>
    int decideObject(const int32_t *rec, const int32_t *counts, int32_t area, const float *means) const;
    void sizeSessionTables(int outputCount);
    void sizeLabelPlane(size_t entries);
    int resolveRuleDecision(const VexaSegmenterRule &rule, int unknownNotFlagged, int noUnknown, int notInList,
                            int notFlagged, int outOfBounds, QString *name, int32_t *index);
    int fail(int code, const QString &text);

    int m_decisionCount = 0;
    bool m_hasFlagView = false;
    uint8_t m_flagView[256];

    bool m_streaming = false;
    int m_width = 0;
    int m_outputCount = 0;
    int m_lineIndex = -1;
    int m_nextObjectId = 1;
    int m_totalObjectPixels = 0;
    int m_objectCount = 0;
    int m_nextFree = 1;
    int m_lastCreated = -1;
    int m_highWater = 1;

    // The label tables are sized once and never cleared: an entry below the high-water mark was written by this
    // session, one above it is free whatever it holds, so a session only touches the labels it creates.
    VexaPlane<int32_t> m_labels; // maxLabels x labelRecordSize
    VexaPlane<int32_t> m_counts; // maxLabels x countSlots, written by the all-foreground variant only
    VexaPlane<float> m_labelSums;
    VexaPlane<VexaObjectRecord> m_objects;
    // The per-label tables below share one block of huge pages. Apart, each would sit in small pages, and a 4096 x
    // 4096 image of 96,000 labels touched ~750 of them for the first time, at ~15 us each; the two huge pages of the
    // shared block cost ~0.5 ms.
    std::unique_ptr<unsigned char, void (*)(void *)> m_labelTables{nullptr, vexaPlaneFree};
    // Row and column sums of each label, wider than the record's int32 so that large objects keep their centroid.
    int64_t *m_rowSum = nullptr;
    int64_t *m_colSum = nullptr;
    int32_t *m_root = nullptr;
    int32_t *m_labelToObject = nullptr;
    // Whole images keep a member list per root so that a merge touches the loser's labels only.
    int32_t *m_nextMember = nullptr;
    int32_t *m_lastMember = nullptr;

    std::vector<int32_t> m_rowLabels[2];
    std::vector<int32_t> m_rowFlags[2];
    int m_rowSlot = 0;
    int32_t *m_cur = nullptr;
    int32_t *m_prev = nullptr;
    int32_t *m_curFlags = nullptr;
    int32_t *m_prevFlags = nullptr;
    const uint8_t *m_prevRow = nullptr;
    VexaPlane<uint8_t> m_work; // decision image with separation and 255-masking applied
    VexaPlane<float> m_hostValues;
    struct RunWork;
    std::unique_ptr<RunWork> m_runWork; // the run labelling's tables, made on its first image and kept
};

// The separation picture a segmentation in this segmenter's mode needs: the image's marks in the manual separation
// mode (objSep 2), as the view shows them when rotated; in the other modes (or without marks) a blank picture of the
// decisions' size, so no picture of another image is left behind.
QImage vexaSeparationMask(const VexaSegmenter *segmenter, VexaImage *image, QSize size, bool rotated = false);
