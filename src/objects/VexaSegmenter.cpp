/*
 * Groups the foreground pixels of 8-bit decision pictures into objects and records box, area,
 * centroid and decision of each. The decision setters fill the name and flag lists, and
 * compileDecisions must accept them before initSession opens a session. Pixels then go line by
 * line through labelLine or, for whole images that are not too wide and carry no regression
 * values, by runs through labelRuns. Both gather statistics in the same tables, indexed by label.
 * Finished labels pass through finishLabel, which applies the size limit and writes the object
 * record; streams report objects as they close, whole images at the end.
 */
#include "objects/VexaSegmenter.h"

#include "compute/VexaArray.h"
#include "compute/VexaBackend.h"
#include "compute/VexaComputeException.h"
#include "images/VexaImage.h"
#include "objects/VexaRowChanges.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Matched literally against decision names. Its flag sits one entry behind the listed decisions in
// foregroundVec, at index classNames.size().
const QString unknownName = QStringLiteral("Unknown");

// Label record fields (labelRecordSize int32 per label). The row and column sums and the per-decision counts live
// in tables of their own.
enum LabelField : int {
    LState = 0,
    LTarget = 1,
    LDecision = 2,
    LArea = 3,
    LTop = 4,
    LBottom = 5,
    LLeft = 6,
    LRight = 7,
};

// Open has to stay the one positive state: newLabel takes a record whose state is zero or below as
// free for reuse.
enum LabelState : int32_t { Free = 0, Open = 1, Finished = -1, Dropped = -2 };

} // namespace

VexaSegmenter::VexaSegmenter(QObject *parent) : QObject(parent)
{
    std::memset(m_flagView, 0, sizeof(m_flagView));
}

VexaSegmenter::~VexaSegmenter() = default;

void VexaSegmenter::invalidate()
{
    // After this initSession refuses to start until compileDecisions has succeeded again.
    compiled = false;
    objectsValid = false;
}

// Replaces the list and switches every flag off, with one extra flag at the end when the unknown
// decision is in use. Flags set earlier are lost, so they must be set again and compiled
// afterwards.
void VexaSegmenter::setDecisionList(const QStringList &names, bool unknown)
{
    classNames = names;
    useUnknown = unknown;
    m_decisionCount = names.size();
    foregroundVec.reset(new QVector<bool>(names.size() + (unknown ? 1 : 0), false));
    invalidate();
}

// Changes one flag by name and returns -1 when there is no list yet or the name is not in it. The
// compiled state is dropped even then, because invalidate() runs before the lookup.
int VexaSegmenter::setForeground(const QString &name, bool flag)
{
    invalidate();
    if (!foregroundVec)
        return -1;
    int index = -1;
    if (useUnknown && name == unknownName)
        index = classNames.size();
    else
        index = classNames.indexOf(name);
    if (index < 0 || index >= foregroundVec->size())
        return -1;
    (*foregroundVec)[index] = flag;
    return 0;
}

// Builds the list from the classifier's decisions plus the project classes that are flagged as
// foreground but missing from it, then sets the flags and compiles. With decisions A and B and
// project classes C (flagged) and D (not flagged) the list becomes A, B, C; D is left out.
int VexaSegmenter::setDecisions(const QStringList &decisionNames, bool unknown, const QStringList &projectClassNames,
                                const QVector<bool> &projectForegroundFlags)
{
    // The shorter of the two lists rules, so a class without a flag, or a flag without a class, is
    // ignored.
    const int n = std::min<int>(projectClassNames.size(), projectForegroundFlags.size());
    QStringList names = decisionNames;
    for (int i = 0; i < n; ++i) {
        const QString &c = projectClassNames.at(i);
        if (c != unknownName && !names.contains(c) && projectForegroundFlags.at(i))
            names.append(c);
    }
    setDecisionList(names, unknown);
    // A second pass is needed because setDecisionList has just cleared the flags and fixed the
    // indexes. When a class name occurs twice, its later flag wins.
    for (int i = 0; i < n; ++i) {
        const QString &c = projectClassNames.at(i);
        const bool flag = projectForegroundFlags.at(i);
        if (unknown && c == unknownName) {
            (*foregroundVec)[classNames.size()] = flag;
        } else {
            const int d = classNames.indexOf(c);
            if (d >= 0)
                (*foregroundVec)[d] = flag;
        }
    }
    return compileDecisions();
}

int VexaSegmenter::setDecisions(const QStringList &decisionNames, bool unknown, const QStringList &projectClassNames,
                                const QByteArray &projectForegroundFlags)
{
    QVector<bool> flags(projectForegroundFlags.size());
    for (int i = 0; i < projectForegroundFlags.size(); ++i)
        flags[i] = projectForegroundFlags.at(i) != 0;
    return setDecisions(decisionNames, unknown, projectClassNames, flags);
}

int VexaSegmenter::setDecisions(const QStringList &decisionNames, bool unknown, const QStringList &projectClassNames,
                                const QVector<bool> *projectForegroundFlags)
{
    // A null pointer counts as an empty flag list. No decision is foreground then, so
    // compileDecisions returns an error.
    return setDecisions(decisionNames, unknown, projectClassNames,
                        projectForegroundFlags ? *projectForegroundFlags : QVector<bool>());
}

void VexaSegmenter::setMinObjectSize(int size)
{
    // Zero and negative sizes are ignored and the previous limit stays.
    if (size > 0)
        minObjSize = size;
}

void VexaSegmenter::setSeparationMask(const QImage &image)
{
    separationMask = image;
}

// Stores the error and hands the code back, so that a check can report and leave in one return
// statement.
int VexaSegmenter::fail(int code, const QString &text)
{
    lastErrorCode = code;
    lastErrorMessage = text;
    return code;
}

// Looks up the index of a rule's decision and checks that it is flagged as foreground. The caller
// passes the error code for each kind of failure, which lets both rules share the lookup and still
// report codes of their own.
int VexaSegmenter::resolveRuleDecision(const VexaSegmenterRule &rule, int unknownNotFlagged, int noUnknown,
                                       int notInList, int notFlagged, int outOfBounds, QString *name, int32_t *index)
{
    int code = 0;
    QString text;
    int d = -1;
    const int flags = foregroundVec->size();
    if (rule.decisionName == unknownName) {
        if (!useUnknown) {
            code = noUnknown;
        } else {
            d = classNames.size();
            if (d >= flags)
                code = outOfBounds;
            else if (!foregroundVec->at(d))
                code = unknownNotFlagged;
        }
    } else {
        d = classNames.indexOf(rule.decisionName);
        if (d < 0)
            code = notInList;
        else if (d >= flags)
            code = outOfBounds;
        else if (!foregroundVec->at(d))
            code = notFlagged;
    }
    // On failure the name is cleared as well as the index. The callers pass the rule's own name
    // here, so it must not be cleared before the last comparison with rule.decisionName above.
    if (code != 0) {
        name->clear();
        *index = -1;
        return code;
    }
    *index = d;
    return 0;
}

// Checks the lists and the rules in a fixed order and stops at the first error, then builds the
// flag table the labelling reads. Success returns 0 and sets compiled; a failing check returns its
// negative code through fail().
int VexaSegmenter::compileDecisions()
{
    // Cleared before the checks, so that an early return cannot leave an older compilation looking
    // valid.
    m_hasFlagView = false;
    compiled = false;
    if (classNames.isEmpty() || !foregroundVec)
        return fail(-3500, QStringLiteral("Empty decision list or foregound specification."));
    if (useUnknown && foregroundVec->size() != classNames.size() + 1)
        return fail(-3501, QStringLiteral("Incorrect foreground definition due to missing unknown class"));
    if (!useUnknown && foregroundVec->size() != classNames.size())
        return fail(-3502, QStringLiteral("Incorrect length of decision list or foreground specification"));
    // At least one decision must be foreground and at least one must not be, as the background
    // decision checked below has to be an unflagged one.
    const int on = int(std::count(foregroundVec->cbegin(), foregroundVec->cend(), true));
    if (on == 0)
        return fail(-3520, QStringLiteral("No decision flagged as foreground."));
    if (on == foregroundVec->size())
        return fail(-3521, QStringLiteral("All decisions flagged as foreground."));
    if (on > 20)
        return fail(-3522, QStringLiteral("Max 20 foreground classes allowed."));

    // The background decision must be a listed name, so the unknown entry behind the list cannot
    // serve. A failed check also forgets the name, which then has to be set anew before another
    // compilation.
    const int bg = classNames.indexOf(backgroundDecName);
    if (bg < 0) {
        backgroundDecName.clear();
        backgroundDecision = -1;
        return fail(-3505, QStringLiteral("Background decision not present in classifier decision list."));
    }
    if (foregroundVec->at(bg)) {
        backgroundDecName.clear();
        backgroundDecision = -1;
        return fail(-3506, QStringLiteral("Background decision is flagged as foreground."));
    }
    backgroundDecision = bg;

    // Only this decision type uses the default decision and the two rules; for other types their
    // names are not checked.
    if (objDecType == 2) {
        int d = -1;
        if (useUnknown && ruleDefDecName == unknownName)
            d = classNames.size();
        else
            d = classNames.indexOf(ruleDefDecName);
        if (d < 0) {
            ruleDefDecName.clear();
            defaultDecision = -1;
            return fail(-3507, QStringLiteral("Rule: Default decision not present in classifier decision list"));
        }
        if (!foregroundVec->at(d)) {
            ruleDefDecName.clear();
            defaultDecision = -1;
            return fail(-3508, QStringLiteral("Rule: Default decision not flagged as foreground"));
        }
        defaultDecision = d;

        // Texts and codes are parallel: entry i of one belongs to entry i of the other. The codes
        // are passed in this order, which is the order of resolveRuleDecision's code parameters,
        // so reordering one list means reordering the others.
        static const char *const texts1[] = {"Rule 1: 'Unknown' decision not flagged as foreground.",
                                             "Rule 1: Classifier does not return 'unknown' decision",
                                             "Rule 1 decision not present in the classifier decision list",
                                             "Rule 1 decision not flagged as foreground",
                                             "Rule 1 decision out of bounds"};
        static const int codes1[] = {-3511, -3512, -3513, -3514, -3510};
        int code = resolveRuleDecision(rule1, codes1[0], codes1[1], codes1[2], codes1[3], codes1[4],
                                       &rule1.decisionName, &rule1Decision);
        if (code != 0) {
            for (int i = 0; i < 5; ++i)
                if (codes1[i] == code)
                    return fail(code, QString::fromLatin1(texts1[i]));
        }
        if (!rule2.enabled) {
            // A disabled rule is not looked up, so a stale name in it cannot make the compilation
            // fail.
            rule2Decision = -1;
        } else {
            static const char *const texts2[] = {"Rule 2: 'Unknown' decision not flagged as foreground.",
                                                 "Rule 2: Classifier does not return 'unknown' decision",
                                                 "Rule 2 decision not present in the classifier decision list",
                                                 "Rule 2 decision not flagged as foreground",
                                                 "Rule 2 decision out of bounds"};
            static const int codes2[] = {-3515, -3516, -3517, -3518, -3519};
            code = resolveRuleDecision(rule2, codes2[0], codes2[1], codes2[2], codes2[3], codes2[4],
                                       &rule2.decisionName, &rule2Decision);
            if (code != 0) {
                for (int i = 0; i < 5; ++i)
                    if (codes2[i] == code)
                        return fail(code, QString::fromLatin1(texts2[i]));
            }
        }
    }

    // A pixel value indexes this table directly. Entries behind the flags stay 0, so with 4 flags
    // the values 4 to 255 count as not foreground and need no range check while labelling.
    std::memset(m_flagView, 0, sizeof(m_flagView));
    for (int i = 0; i < foregroundVec->size() && i < 256; ++i)
        m_flagView[i] = foregroundVec->at(i) ? 1 : 0;
    m_hasFlagView = true;
    m_decisionCount = classNames.size();
    compiled = true;
    lastErrorCode = 0;
    lastErrorMessage = QStringLiteral("OK");
    return 0;
}

QString VexaSegmenter::decisionName(int index) const
{
    // Once compiled, an index outside the list, negative ones included, gives the unknown name.
    if (!compiled)
        return QString();
    if (index >= 0 && index < classNames.size())
        return classNames.at(index);
    return unknownName;
}

int VexaSegmenter::foregroundCount() const
{
    if (!compiled || !foregroundVec)
        return -1;
    return int(std::count(foregroundVec->cbegin(), foregroundVec->cend(), true));
}

int VexaSegmenter::firstForegroundDecision() const
{
    if (!foregroundVec)
        return -1;
    const int i = foregroundVec->indexOf(true);
    return i;
}

QString VexaSegmenter::cacheKey() const
{
    if (!compiled)
        return QStringLiteral("not-compiled");
    // Joins the lowest foreground index and the size limit: index 2 with a limit of 50 gives
    // seg2-50.
    return QStringLiteral("seg%1-%2").arg(firstForegroundDecision()).arg(minObjSize);
}

int VexaSegmenter::ruleDecision(float value, int *decision) const
{
    *decision = -1;
    if (objDecType != 2)
        return -1;
    *decision = defaultDecision;
    int result = 0;
    if (rule1.kind == VexaSegmenterRule::SizeOf || rule1.kind == VexaSegmenterRule::FractionOf)
        result = -1;
    else if (rule1.kind == VexaSegmenterRule::RegressionOutput && value > rule1.realThreshold)
        *decision = rule1Decision;
    if (rule2.enabled) {
        if (rule2.kind == VexaSegmenterRule::SizeOf || rule2.kind == VexaSegmenterRule::FractionOf) {
            result = -1;
        } else if (rule2.kind == VexaSegmenterRule::RegressionOutput && value > rule2.realThreshold) {
            *decision = rule2Decision;
            // Rule 2 overrides rule 1, so once it fires it no longer matters that rule 1 could not
            // be evaluated.
            result = 0;
        }
    }
    return *decision == -1 ? -1 : result;
}

int VexaSegmenter::setLineIndex(int index)
{
    if (index < 0)
        return -1;
    m_lineIndex = index;
    return 0;
}

VexaObjectRecord *VexaSegmenter::object(int i)
{
    // The index counts from 0 while object IDs count from 1. In a stream labelLine resets the
    // count at each line, so a record must be read before the next line is labelled.
    if (i < 0 || i >= m_objectCount)
        return nullptr;
    return &m_objects[size_t(i)];
}

const VexaObjectRecord *VexaSegmenter::object(int i) const
{
    if (i < 0 || i >= m_objectCount)
        return nullptr;
    return &m_objects[size_t(i)];
}

// ---------------------------------------------------------------------------------------------------------------
// Sessions

void VexaSegmenter::sizeSessionTables(int outputCount)
{
    // The label tables are allocated once and kept from session to session; those that depend on
    // the number of outputs are replaced when that number changes.
    const size_t labels = size_t(maxLabels);
    // m_labelTables is set last, so if one of the allocations throws, the next session runs the
    // whole block again.
    if (!m_labelTables) {
        m_labels.resize(labels * size_t(labelRecordSize));
        m_counts.resize(labels * size_t(countSlots));
        m_objects.resize(size_t(maxObjects));
        // Two int64 tables, then four int32 tables, none zero-filled (a label's entries are written when it is
        // created).
        m_labelTables.reset(
            static_cast<unsigned char *>(vexaPlaneAllocate(labels * (2 * sizeof(int64_t) + 4 * sizeof(int32_t)))));
        // One block is cut into six tables, 32 bytes a label in total. The int64 tables come
        // first, so the int32 tables behind them are aligned without padding.
        m_rowSum = reinterpret_cast<int64_t *>(m_labelTables.get());
        m_colSum = m_rowSum + labels;
        m_root = reinterpret_cast<int32_t *>(m_colSum + labels);
        m_labelToObject = m_root + labels;
        m_nextMember = m_labelToObject + labels;
        m_lastMember = m_nextMember + labels;
    }
    // Background pixels keep label 0 and map to no object.
    m_labelToObject[0] = 0;
    // With no outputs both float tables shrink to nothing. The swap frees the old table before the
    // new one is allocated, so the two never exist side by side.
    const size_t n = size_t(outputCount);
    if (m_labelSums.size() != labels * n) {
        VexaPlane<float>().swap(m_labelSums);
        m_labelSums.resize(labels * n);
    }
    if (objectValues.size() != size_t(maxObjects) * n) {
        VexaPlane<float>().swap(objectValues);
        objectValues.resize(size_t(maxObjects) * n);
    }
}

// Resets the counters for a new image or stream and sizes the tables. Old label records are not
// cleared, because labels are rewritten when they are created and m_highWater tells which ones
// belong to this session.
int VexaSegmenter::initSession(bool streaming, int width, int outputCount)
{
    if (!compiled)
        return fail(-3600, QStringLiteral("initSession: Decisions not compiled."));
    if (width < 0)
        width = 0;
    if (outputCount < 0)
        outputCount = 0;
    m_streaming = streaming;
    if (streaming) {
        for (auto &row : m_rowLabels)
            row.assign(size_t(width), 0); // keeps the allocation when the width is unchanged
        // Flag rows are needed just when all foreground decisions join. If they are not sized
        // here, labelLine does it at the first line that needs them.
        if (objMask == 2 || !m_rowFlags[0].empty())
            for (auto &row : m_rowFlags)
                row.assign(size_t(width), 0);
    }
    m_width = width;

    sizeSessionTables(outputCount);
    m_outputCount = outputCount;
    // Label 0 and object ID 0 both mean background, so labels and IDs start at 1.
    m_objectCount = 0;
    m_nextObjectId = 1;
    m_totalObjectPixels = 0;
    m_nextFree = 1;
    m_lastCreated = -1;
    // One past the highest label in use. Loops over the labels stop here, which keeps them off
    // records of earlier sessions.
    m_highWater = 1;
    m_lineIndex = 0;
    // Without a previous row labelLine takes its first-row path, which looks to the left neighbour
    // alone.
    m_prevRow = nullptr;
    m_rowSlot = 0;
    m_cur = m_prev = m_curFlags = m_prevFlags = nullptr;
    return 0;
}

void VexaSegmenter::endSession()
{
    // Swapping with an empty vector gives the memory back, which clear() would not do. The label
    // and object tables stay for the next session.
    if (m_streaming) {
        for (auto &row : m_rowLabels)
            std::vector<int32_t>().swap(row);
        for (auto &row : m_rowFlags)
            std::vector<int32_t>().swap(row);
    }
    m_width = 0;
    m_prevRow = nullptr;
    m_cur = m_prev = m_curFlags = m_prevFlags = nullptr;
}

int VexaSegmenter::allocateLabelPlane(int width, int height, bool second)
{
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    // Growing replaces both planes, and the foreground plane stays empty unless it is asked for.
    // Both are freed before the new allocation to keep the peak memory low.
    if (n > labelPlane.size()) {
        VexaPlane<int32_t>().swap(labelPlane);
        VexaPlane<int32_t>().swap(foregroundPlane);
        labelPlane.assign(n, 0);
        if (second)
            foregroundPlane.assign(n, 0);
    } else {
        // A plane that is already large enough is kept, and only the first n entries are cleared;
        // those behind them hold old values.
        std::fill_n(labelPlane.begin(), n, 0);
        if (second) {
            if (foregroundPlane.size() != labelPlane.size())
                foregroundPlane.assign(labelPlane.size(), 0);
            else
                std::fill_n(foregroundPlane.begin(), n, 0);
        }
    }
    return 0;
}

void VexaSegmenter::sizeLabelPlane(size_t entries)
{
    // The plane never shrinks, and one that is large enough keeps its old entries, so the user of
    // the plane has to write each entry it reads.
    if (entries <= labelPlane.size())
        return;
    // Freed first so that growing never copies the old plane.
    VexaPlane<int32_t>().swap(labelPlane);
    labelPlane.resize(entries);
}

// ---------------------------------------------------------------------------------------------------------------
// Labelling

int VexaSegmenter::newLabel()
{
    // Whole images hand out labels in sequence and never reuse one. The call prepares the label
    // after the one just created, so the limit is met one early: with maxLabels at 100, labels 1
    // to 98 succeed and creating label 99 reports failure.
    if (!m_streaming) {
        m_lastCreated = m_nextFree;
        m_nextFree = m_nextFree + 1;
        if (m_nextFree >= maxLabels)
            return -1;
        return 0;
    }
    int32_t *L = m_labels.data();
    // A stream can run without end, so it takes the lowest label that can be reused. The label
    // just created is already marked Open by its creator and is therefore not found here.
    for (int i = 1; i < maxLabels; ++i) {
        int32_t *rec = L + size_t(i) * labelRecordSize;
        if (i >= m_highWater || rec[LState] <= 0) {
            m_nextFree = i;
            return 0;
        }
        const int32_t t = rec[LTarget];
        // A label that lost a merge stays Open and names its winner as target. The winner's top is
        // never below the loser's bottom while it holds the same object, so this test passes only
        // once the winner's record has been reopened for a later object.
        if (rec[LState] == Open && t > 0 && rec[LBottom] < L[size_t(t) * labelRecordSize + LTop]) {
            std::fill_n(rec, labelRecordSize, 0);
            m_rowSum[size_t(i)] = 0;
            m_colSum[size_t(i)] = 0;
            if (m_outputCount > 0)
                std::fill_n(m_labelSums.begin() + ptrdiff_t(i) * m_outputCount, m_outputCount, 0.0f);
            m_nextFree = i;
            return 0;
        }
    }
    return -1;
}

// Joins two different root labels at the pixel in the given column, which touches one on its left
// and the other above. Members, statistics and the pixel itself go to the lower label, so a root
// stays the lowest label of its set.
template <VexaSegmenter::Variant V>
void VexaSegmenter::merge(int f, int g, int column, const uint8_t *row, const float *pixelValues)
{
    const int winner = std::min(f, g);
    const int loser = std::max(f, g);
    int32_t *L = m_labels.data();
    int32_t *R = m_root;
    int32_t *w = L + size_t(winner) * labelRecordSize;
    int32_t *l = L + size_t(loser) * labelRecordSize;

    if (!m_streaming) {
        // The loser's members are exactly the labels whose root entry names it.
        for (int j = loser; j != 0; j = m_nextMember[size_t(j)]) {
            R[j] = winner;
            L[size_t(j) * labelRecordSize + LTarget] = winner;
        }
        // Appends the loser's member list to the winner's in one step, which the kept last member
        // makes possible.
        m_nextMember[size_t(m_lastMember[size_t(winner)])] = loser;
        m_lastMember[size_t(winner)] = m_lastMember[size_t(loser)];
    } else {
        // Labels are reused in a stream, so no member lists are kept and the labels in use are
        // searched instead.
        for (int j = 1; j < m_highWater; ++j) {
            if (R[j] == loser) {
                R[j] = winner;
                L[size_t(j) * labelRecordSize + LTarget] = winner;
            }
        }
    }

    // Row sums are relative to the top of their label, so both are shifted to the common top
    // first. A winner with top 3, area 3 and sum 3 and a loser with top 5, area 4 and sum 2,
    // meeting in row 6, give 3 + (2 + 4 * 2) + 3 = 16. The old tops and areas must be read before
    // they are overwritten below.
    const int r = m_lineIndex;
    const int64_t wArea = w[LArea], lArea = l[LArea];
    const int32_t newTop = std::min(w[LTop], l[LTop]);
    m_rowSum[size_t(winner)] = m_rowSum[size_t(winner)] + wArea * (w[LTop] - newTop) + m_rowSum[size_t(loser)] +
                               lArea * (l[LTop] - newTop) + (r - newTop);
    m_colSum[size_t(winner)] += m_colSum[size_t(loser)] + column;
    // The extra 1 is the joining pixel, which belongs to neither label yet; the row, column, count
    // and value sums include it too.
    w[LArea] = int32_t(wArea + lArea + 1);
    w[LTop] = newTop;
    w[LBottom] = r;
    w[LLeft] = std::min(w[LLeft], l[LLeft]);
    w[LRight] = std::max(w[LRight], l[LRight]);
    // The loser's counts move to the winner and are zeroed, so a pixel is counted under one label.
    if (V == AllForeground) {
        int32_t *wc = m_counts.data() + size_t(winner) * countSlots;
        int32_t *lc = m_counts.data() + size_t(loser) * countSlots;
        for (int d = 0; d < countSlots; ++d) {
            wc[d] += lc[d];
            lc[d] = 0;
        }
        const int d = row[column];
        if (d < countSlots)
            ++wc[d];
    }
    if (V == Regression || V == MultiRegression) {
        const int n = m_outputCount;
        float *ws = m_labelSums.data() + size_t(winner) * size_t(n);
        float *ls = m_labelSums.data() + size_t(loser) * size_t(n);
        for (int k = 0; k < n; ++k) {
            ws[k] += ls[k] + pixelValues[k];
            ls[k] = 0.0f;
        }
    }
    l[LTarget] = winner;
    l[LArea] = 0;
    m_rowSum[size_t(loser)] = 0;
    m_colSum[size_t(loser)] = 0;
}

// Labels one row by looking at the left and upper neighbours, so pixels that touch only at a
// corner do not join. Neighbours join when both are foreground in the all-foreground variant, and
// when their decisions are equal in the others. Returns -1 on unusable input or when the label or
// object table is full.
template <VexaSegmenter::Variant V> int VexaSegmenter::labelLine(const uint8_t *D, const float *values)
{
    const int width = m_width;
    if (width <= 0 || !D || (V == Regression || V == MultiRegression ? !values : false))
        return -1;
    if ((V == Regression && m_outputCount != 1) || (V == MultiRegression && m_outputCount < 1))
        return -1;
    // A stream keeps two label rows and switches between them, current and previous. For a whole
    // image the caller has to point m_cur and m_prev at the rows before the call.
    if (m_streaming) {
        if (V == AllForeground && m_rowFlags[0].size() != size_t(width))
            for (auto &row : m_rowFlags)
                row.assign(size_t(width), 0);
        m_cur = m_rowLabels[m_rowSlot].data();
        m_prev = m_rowLabels[1 - m_rowSlot].data();
        if (V == AllForeground) {
            m_curFlags = m_rowFlags[m_rowSlot].data();
            m_prevFlags = m_rowFlags[1 - m_rowSlot].data();
        }
    } else if (!m_cur || (V == AllForeground && !m_curFlags)) {
        return -1;
    }

    const uint8_t *P = m_prevRow;
    int32_t *cur = m_cur;
    const int32_t *prev = m_prev;
    int32_t *curF = m_curFlags;
    const int32_t *prevF = m_prevFlags;
    int32_t *R = m_root;
    int32_t *Lab = m_labels.data();
    int64_t *RS = m_rowSum;
    int64_t *CS = m_colSum;
    const uint8_t *fg = m_flagView;
    const int r = m_lineIndex;
    const int n = m_outputCount;
    float *sums = m_labelSums.data();
    int32_t *counts = V == AllForeground ? m_counts.data() : nullptr;

    // Filled for the whole row before labelling; the next row reads it as its upper flags.
    if (V == AllForeground)
        for (int i = 0; i < width; ++i)
            curF[i] = fg[D[i]];

    // Values are interleaved by pixel: with 3 outputs, pixel 2 has entries 6 to 8.
    auto pixelValues = [&](int i) -> const float * { return values + size_t(i) * size_t(n); };
    auto addPixel = [&](int lab, int i) {
        if (V == AllForeground) {
            const int d = D[i];
            if (d < countSlots)
                ++counts[size_t(lab) * countSlots + size_t(d)];
        }
        if (V == Regression) {
            sums[lab] += values[i];
        } else if (V == MultiRegression) {
            const float *pv = pixelValues(i);
            float *s = sums + size_t(lab) * size_t(n);
            for (int k = 0; k < n; ++k)
                s[k] += pv[k];
        }
    };
    // Returns the new label, or -1 when no further label is free.
    auto create = [&](int c) -> int {
        // The label to use was prepared by the previous call of newLabel or by initSession, and
        // the next one is prepared at the end. The label is therefore complete even when create
        // reports that no further one is free.
        const int N = m_nextFree;
        int32_t *rec = Lab + size_t(N) * labelRecordSize;
        rec[LState] = Open;
        rec[LTarget] = 0;
        rec[LDecision] = D[c];
        rec[LArea] = 1;
        rec[LTop] = r;
        rec[LBottom] = r;
        rec[LLeft] = c;
        rec[LRight] = c;
        // The row sum starts at 0 because rows are counted from the label's top, whereas columns
        // are counted from the image's left edge.
        RS[N] = 0;
        CS[N] = c;
        if (V == AllForeground) {
            int32_t *cn = counts + size_t(N) * countSlots;
            std::fill_n(cn, countSlots, 0);
            if (D[c] < countSlots)
                cn[D[c]] = 1;
        }
        if (V == Regression) {
            sums[N] = values[c];
        } else if (V == MultiRegression) {
            std::copy_n(pixelValues(c), n, sums + size_t(N) * size_t(n));
        }
        cur[c] = N;
        // A new label is its own root, and in whole images also the first and last member of its
        // own list.
        R[N] = N;
        if (!m_streaming) {
            m_nextMember[size_t(N)] = 0;
            m_lastMember[size_t(N)] = N;
        }
        if (N + 1 > m_highWater)
            m_highWater = N + 1;
        return newLabel() == 0 ? N : -1;
    };

    // Column 0.
    if (fg[D[0]]) {
        // The label above already covers column 0, so its left edge stays, and the column sum
        // would grow by 0.
        const bool up = P && (V == AllForeground ? prevF[0] != 0 : P[0] == D[0]);
        if (up) {
            const int lab = R[prev[0]];
            int32_t *rec = Lab + size_t(lab) * labelRecordSize;
            ++rec[LArea];
            rec[LBottom] = r;
            RS[lab] += r - rec[LTop];
            addPixel(lab, 0);
            cur[0] = lab;
        } else if (create(0) < 0) {
            return -1;
        }
    }

    // In the first row nothing lies above, so no merge can happen, and the bottom edge set at
    // creation stays right.
    if (!P) {
        for (int i = 1; i < width; ++i) {
            const uint8_t d = D[i];
            if (!fg[d])
                continue;
            const bool left = V == AllForeground ? curF[i - 1] != 0 : D[i - 1] == d;
            if (left) {
                // The neighbour's entry may name a label that has lost a merge since it was
                // written, so labels are read through the root table.
                const int lab = R[cur[i - 1]];
                int32_t *rec = Lab + size_t(lab) * labelRecordSize;
                ++rec[LArea];
                rec[LRight] = i;
                CS[lab] += i;
                RS[lab] += r - rec[LTop];
                addPixel(lab, i);
                cur[i] = lab;
            } else if (create(i) < 0) {
                return -1;
            }
        }
    } else {
        for (int i = 1; i < width; ++i) {
            const uint8_t d = D[i];
            if (!fg[d])
                continue;
            const bool left = V == AllForeground ? curF[i - 1] != 0 : D[i - 1] == d;
            const bool up = V == AllForeground ? prevF[i] != 0 : P[i] == d;
            if (left && up) {
                const int f = R[cur[i - 1]];
                const int g = R[prev[i]];
                // Both neighbours belong to one object already. The left pixel has set the bottom
                // to this row and the upper pixel covers this column, so the box needs no update.
                if (f == g) {
                    int32_t *rec = Lab + size_t(f) * labelRecordSize;
                    ++rec[LArea];
                    RS[f] += r - rec[LTop];
                    CS[f] += i;
                    addPixel(f, i);
                    cur[i] = f;
                } else {
                    merge<V>(f, g, i, D, (V == Regression || V == MultiRegression) ? pixelValues(i) : nullptr);
                    // Merge keeps the lower label, and this stores the same one.
                    cur[i] = std::min(f, g);
                }
            } else if (left) {
                // The object reaches this column from the left, perhaps for the first time, so its
                // right edge may move.
                const int lab = R[cur[i - 1]];
                int32_t *rec = Lab + size_t(lab) * labelRecordSize;
                ++rec[LArea];
                if (i > rec[LRight])
                    rec[LRight] = i;
                rec[LBottom] = r;
                RS[lab] += r - rec[LTop];
                CS[lab] += i;
                addPixel(lab, i);
                cur[i] = lab;
            } else if (up) {
                // The upper pixel has this column already, so the bottom edge is the one side that
                // can change.
                const int lab = R[prev[i]];
                int32_t *rec = Lab + size_t(lab) * labelRecordSize;
                ++rec[LArea];
                rec[LBottom] = r;
                RS[lab] += r - rec[LTop];
                CS[lab] += i;
                addPixel(lab, i);
                cur[i] = lab;
            } else if (create(i) < 0) {
                return -1;
            }
        }
    }

    if (m_streaming) {
        // Records of objects reported with the previous line are given up here; the object IDs go
        // on counting.
        m_objectCount = 0;
        // Closed objects are collected just on lines whose index is a multiple of finishPeriod,
        // since the search runs over the labels in use. Even if it fails, the line counts as
        // labelled.
        if (r % finishPeriod == 0 && finishStream<V>() < 0) {
            m_prevRow = D;
            ++m_lineIndex;
            return -1;
        }
        m_rowSlot = 1 - m_rowSlot;
        // Labelling skips background pixels without writing them, so the row that is filled next
        // must start at zero.
        std::fill_n(m_rowLabels[m_rowSlot].begin(), width, 0);
        if (V == AllForeground)
            std::fill_n(m_rowFlags[m_rowSlot].begin(), width, 0);
    }
    // The pointer is kept, not the pixels: the caller's row must stay readable and unchanged until
    // the next line has been labelled.
    m_prevRow = D;
    ++m_lineIndex;
    return 0;
}

int VexaSegmenter::labelLineEachForeground(const uint8_t *row)
{
    return labelLine<EachForeground>(row, nullptr);
}

int VexaSegmenter::labelLineAllForeground(const uint8_t *row)
{
    return labelLine<AllForeground>(row, nullptr);
}

// Fails unless the session was opened with exactly one output.
int VexaSegmenter::labelLineRegression(const uint8_t *row, const float *values)
{
    return labelLine<Regression>(row, values);
}

int VexaSegmenter::labelLineMultiRegression(const uint8_t *row, const float *values)
{
    return labelLine<MultiRegression>(row, values);
}

// ---------------------------------------------------------------------------------------------------------------
// Finishing

template <VexaSegmenter::Variant V>
int VexaSegmenter::decideObject(const int32_t *rec, const int32_t *counts, int32_t area, const float *means) const
{
    // For the remaining variants an object consists of pixels of one decision, so the decision of
    // its first pixel stands for the whole.
    const bool allForeground = V == AllForeground;
    const bool oneOutput = V == Regression;
    if (!allForeground && !oneOutput)
        return rec[LDecision];
    // Without rules the regression variant keeps the first pixel's decision, and the
    // all-foreground variant takes the most frequent one.
    if (objDecType != 2) {
        if (oneOutput)
            return rec[LDecision];
        // Largest count; a tie goes to the lower decision value.
        int best = 0;
        for (int d = 1; d < countSlots; ++d)
            if (counts[d] > counts[best])
                best = d;
        return best;
    }
    auto fires = [&](const VexaSegmenterRule &rule, int d) {
        // Only the all-foreground variant counts pixels per decision, and only for decisions 0..20.
        const int32_t count = (allForeground && d >= 0 && d < countSlots) ? counts[d] : 0;
        // Thresholds must be exceeded, not just reached: 30 of 120 pixels are a fraction of 0.25,
        // which does not fire at a threshold of 0.25.
        switch (rule.kind) {
        case VexaSegmenterRule::SizeOf:
            return count > rule.intThreshold;
        case VexaSegmenterRule::FractionOf:
            return float(count) / float(area) > rule.realThreshold;
        case VexaSegmenterRule::RegressionOutput:
            return oneOutput && means && means[0] > rule.realThreshold;
        default:
            return false;
        }
    };
    // Rule 2 is tested last, so its decision replaces rule 1's when both fire.
    int decision = defaultDecision;
    if (fires(rule1, rule1Decision))
        decision = rule1Decision;
    if (rule2.enabled && fires(rule2, rule2Decision))
        decision = rule2Decision;
    return decision;
}

// Turns one root label into an object record. Returns the new object ID, 0 when the label is
// dropped as too small, or -1 when the object table is full. The row sum must be relative to the
// label's top by now.
template <VexaSegmenter::Variant V> int VexaSegmenter::finishLabel(int a)
{
    int32_t *rec = m_labels.data() + size_t(a) * labelRecordSize;
    const int32_t area = rec[LArea];
    // The test for an empty area also protects the divisions below.
    if (area < minObjSize || area <= 0) {
        rec[LState] = Dropped;
        return 0;
    }
    const int oi = m_objectCount;
    VexaObjectRecord &o = m_objects[size_t(oi)];
    const int id = m_nextObjectId;
    o[VexaObjectRecord::Id] = id;
    // Three pixels in rows 10, 11 and 11 have top 10 and sum 2; 2 / 3 rounds to 1, which gives row
    // 11. Column sums are absolute, so columns 4, 4 and 5 give 13 / 3, rounded to 4.
    o[VexaObjectRecord::CentroidRow] = rec[LTop] + int32_t(std::round(float(m_rowSum[size_t(a)]) / float(area)));
    o[VexaObjectRecord::CentroidColumn] = int32_t(std::round(float(m_colSum[size_t(a)]) / float(area)));
    o[VexaObjectRecord::Top] = rec[LTop];
    o[VexaObjectRecord::Bottom] = rec[LBottom];
    o[VexaObjectRecord::Left] = rec[LLeft];
    o[VexaObjectRecord::Right] = rec[LRight];
    o[VexaObjectRecord::Area] = area;
    float *means = nullptr;
    if ((V == Regression || V == MultiRegression) && m_outputCount > 0) {
        const int n = m_outputCount;
        // The means are stored by record index, n floats each, so they belong to the record at the
        // same position.
        means = objectValues.data() + size_t(oi) * size_t(n);
        const float *s = m_labelSums.data() + size_t(a) * size_t(n);
        for (int k = 0; k < n; ++k)
            means[k] = s[k] / float(area);
    }
    const int32_t *counts = V == AllForeground ? m_counts.data() + size_t(a) * countSlots : nullptr;
    o[VexaObjectRecord::Decision] = decideObject<V>(rec, counts, area, means);
    // Records are reused, so variants without counts write zeros over what an earlier object may
    // have left.
    for (int d = 0; d < countSlots; ++d)
        o[VexaObjectRecord::Counts + d] = V == AllForeground ? counts[d] : 0;
    ++m_objectCount;
    ++m_nextObjectId;
    rec[LState] = Finished;
    // Failure is reported by the object that fills the last record, after that record is written.
    // A table of 100 records thus allows 99 objects without an error.
    if (m_objectCount >= maxObjects)
        return -1;
    return id;
}

// Finishes the roots in label order and fills the table from label to object ID. A root is the
// lowest label of its set, so it is finished when its own number comes up, and the members after
// it find the result in its record.
template <VexaSegmenter::Variant V> int VexaSegmenter::finishWholeImage()
{
    int32_t *R = m_root;
    int32_t *L2O = m_labelToObject;
    for (int i = 1; i < m_highWater; ++i) {
        const int a = R[i];
        int32_t *rec = m_labels.data() + size_t(a) * labelRecordSize;
        if (rec[LState] == Finished) {
            // For a finished root the target field holds the object ID, not a label.
            L2O[i] = rec[LTarget];
        } else if (rec[LState] == Dropped) {
            L2O[i] = 0;
        } else if (rec[LState] == Open) {
            const int id = finishLabel<V>(a);
            if (id < 0)
                return -1;
            if (rec[LState] == Finished) {
                rec[LTarget] = id;
                L2O[i] = id;
                m_totalObjectPixels += rec[LArea];
            } else {
                L2O[i] = 0;
            }
        } else {
            L2O[i] = 0;
        }
    }
    return 0;
}

// Reports the stream's objects that can no longer grow and leaves the others open for a later
// call.
template <VexaSegmenter::Variant V> int VexaSegmenter::finishStream()
{
    int32_t *R = m_root;
    const int r = m_lineIndex;
    for (int i = 1; i < m_highWater; ++i) {
        const int a = R[i];
        if (a == 0)
            continue;
        const int32_t *rec = m_labels.data() + size_t(a) * labelRecordSize;
        // An object is closed when its last row lies at least two rows above the current one: one
        // that ends in row 5 is passed over in row 6 and can be finished from row 7 on.
        if (rec[LState] != Open || rec[LBottom] + 1 >= r)
            continue;
        if (finishLabel<V>(a) < 0)
            return -1;
        // Root 0 marks the label as done, so later calls skip it at once.
        R[i] = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Whole images by runs
//
// Without regression values, a whole image is labelled per run rather than per pixel: the vectorised change scan
// splits a row into runs of one decision (of foreground or not when all foreground decisions join), and each
// foreground run joins the like runs of the row above that overlap it, in a union-find whose roots are always the
// lowest label of their set. Labels are opened in raster order, so the objects keep the raster order of their first
// pixels, and the statistics are integer sums, so they are exactly the pixel engine's. Regression sums are floats
// summed in the pixel engine's order, which is why those variants keep it.
//
// The labels live in the pixel engine's tables: the parent in the root table, area, box and decision in the
// record, absolute row and column sums in the sum tables (made relative to the top when the label is finished).
// The first pass keeps two entries per run, its label and its columns, in the label plane itself, from its start;
// the second pass writes the plane back to front, so what the rows still to be written need lies below the row being
// written as long as their runs are at most one for every second pixel. Rows with more move them to a table of their
// own. The second pass reads no decisions again. Rows wider than 65,536 pixels, whose columns do not fit 16 bits,
// take the pixel engine.

struct VexaSegmenter::RunWork {
    // The label is the one the run had when it was stored. Later unions may give it another root,
    // so it has to go through find() before use.
    struct Run {
        int32_t start, end, label, decision; // end exclusive
    };
    static constexpr int fillStep = 8;
    typedef int32_t Fill __attribute__((vector_size(fillStep * sizeof(int32_t))));

    // The runs' entries when the plane cannot hold them. Grown by realloc, which copies no pages.
    std::unique_ptr<int32_t, void (*)(void *)> spans{nullptr, std::free};
    size_t spanCapacity = 0; // entries
    bool runsInPlane = true;
    std::vector<int32_t> rowStart; // per row, the index of its first run, and the run count at the end
    std::vector<int32_t> changes;  // one row's changes and an end mark
    std::vector<int32_t> rowRuns;  // one row's run entries while the row is written
    std::vector<int32_t> rowIds;   // one row of object IDs before it goes to the plane, and room for fillSpan
    std::vector<uint8_t> flags;    // one row of foreground flags (all foreground decisions join)
    std::vector<Run> rows[2];

    void size(int width, int height)
    {
        // Tables that are already large enough are kept. A row has at most one run per pixel,
        // which bounds the run tables at the width, and the extra fillStep entries cover the
        // scratch that the change scan and fillSpan write behind the row.
        const size_t w = size_t(std::max(width, 0));
        rowStart.resize(size_t(std::max(height, 0)) + 1);
        for (std::vector<int32_t> *v : {&changes, &rowIds})
            if (v->size() < w + fillStep)
                v->resize(w + fillStep);
        if (rowRuns.size() < 2 * w)
            rowRuns.resize(2 * w);
        if (flags.size() < w)
            flags.resize(w);
        for (std::vector<Run> &r : rows)
            if (r.size() < w)
                r.resize(w);
    }

    // Room for the entries of another row after the first `runs`. Throws std::bad_alloc as the other tables do.
    int32_t *spanRoom(size_t runs, int width)
    {
        const size_t needed = 2 * (runs + size_t(width));
        if (spanCapacity < needed) {
            // Capacity at least doubles when it grows, so the copying stays small however many
            // rows follow.
            const size_t capacity = std::max(needed, 2 * spanCapacity);
            void *p = std::realloc(spans.get(), capacity * sizeof(int32_t));
            if (!p)
                throw std::bad_alloc();
            // A successful realloc has already taken over the old block, so the pointer is
            // released without freeing it. After a failed one the old block is still valid and
            // still owned.
            spans.release();
            spans.reset(static_cast<int32_t *>(p));
            spanCapacity = capacity;
        }
        return spans.get();
    }

    // Sets row[from..to) to value, in whole vectors: what it writes past `to` the next span overwrites, or lies in
    // the row's spare room.
    static void fillSpan(int32_t *row, int from, int to, int32_t value)
    {
        const Fill v = Fill{} + value;
        // A span from 3 to 5 writes entries 3 to 10, so spans must be filled from left to right.
        // An empty span writes nothing.
        for (int i = from; i < to; i += fillStep)
            std::memcpy(row + i, &v, sizeof(v));
    }
};

namespace {

// Calls fn(start, end) for each foreground run of a row, left to right, while it returns true; false when it
// stopped early. Inlined with its callback, so that the run loop keeps the tables in registers.
template <bool allForeground, class Fn>
inline __attribute__((always_inline)) bool forEachRun(const uint8_t *D, int width, const uint8_t *fg, uint8_t *flags,
                                                      int32_t *changes, Fn fn)
{
    const uint8_t *scan = D;
    if (allForeground) {
        for (int x = 0; x < width; ++x)
            flags[x] = fg[D[x]];
        scan = flags;
    }
    const int n = vexaRowChanges(scan, width, changes);
    // The end mark closes the last run. The row 0 0 3 3 3 1 has changes at 2 and 5; with the mark
    // 6 that gives the runs 0 to 2, 2 to 5 and 5 to 6, ends exclusive.
    changes[n] = width;
    int start = 0;
    for (int c = 0; c <= n; ++c) {
        const int end = changes[c];
        if ((allForeground ? scan[start] : fg[D[start]]) && !fn(start, end))
            return false;
        start = end;
    }
    return true;
}

} // namespace

// First pass over a whole image: finds the runs, joins them with those above and gathers the
// statistics, then lets finishRuns turn the roots into objects. The plane holds run entries
// afterwards, not IDs, until writeRunIds has run.
template <VexaSegmenter::Variant V>
int VexaSegmenter::labelRuns(const uint8_t *rows, ptrdiff_t stride, int width, int height)
{
    constexpr bool all = V == AllForeground;
    if (height > 0 && width <= 0)
        return -1;
    RunWork &W = *m_runWork;
    W.size(width, height);
    int32_t *parent = m_root;
    int32_t *Lab = m_labels.data();
    int64_t *RS = m_rowSum;
    int64_t *CS = m_colSum;
    int32_t *counts = m_counts.data();
    int32_t *runs = labelPlane.data();
    W.runsInPlane = true;
    const uint8_t *fg = m_flagView;
    // Finds the root and shortens the path on the way by pointing the labels it passes at their
    // grandparents.
    auto find = [parent](int32_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    // Expects two different roots. Row sums are absolute here, so they simply add up, without the
    // shift that merge() needs. The loser's record is left as it is, since only roots are
    // finished.
    auto unite = [&](int32_t a, int32_t b) {
        const int32_t winner = std::min(a, b), loser = std::max(a, b);
        int32_t *w = Lab + size_t(winner) * labelRecordSize;
        const int32_t *l = Lab + size_t(loser) * labelRecordSize;
        w[LArea] += l[LArea];
        w[LTop] = std::min(w[LTop], l[LTop]);
        w[LBottom] = std::max(w[LBottom], l[LBottom]);
        w[LLeft] = std::min(w[LLeft], l[LLeft]);
        w[LRight] = std::max(w[LRight], l[LRight]);
        RS[winner] += RS[loser];
        CS[winner] += CS[loser];
        if (all) {
            int32_t *wc = counts + size_t(winner) * countSlots;
            const int32_t *lc = counts + size_t(loser) * countSlots;
            for (int d = 0; d < countSlots; ++d)
                wc[d] += lc[d];
        }
        parent[loser] = winner;
        return winner;
    };

    int labels = 0;
    // Counted apart from the labels opened here, which are never more: a run without a like run
    // above also has no like pixel above its first one. The limit on this count therefore keeps
    // the label tables in range too.
    int pixelLabels = 0;
    int32_t k = 0;
    RunWork::Run *prev = W.rows[0].data(), *cur = W.rows[1].data();
    int prevCount = 0;
    const uint8_t *P = nullptr;
    for (int y = 0; y < height; ++y) {
        const uint8_t *D = rows + ptrdiff_t(y) * stride;
        W.rowStart[size_t(y)] = k;
        // Below the row, and the row's own entries inside the plane.
        if (W.runsInPlane && (2 * size_t(k) > size_t(y) * size_t(width) ||
                              2 * (size_t(k) + size_t(width)) > size_t(width) * size_t(height))) {
            // Moves the entries out of the plane once they reach into the current row, or when
            // this row's entries might pass its end. At width 100 and row 10, 501 runs need 1002
            // entries, but only 1000 lie below the row. From then on the rest of the image uses
            // the separate table.
            std::copy_n(runs, 2 * size_t(k), W.spanRoom(size_t(k), width));
            W.runsInPlane = false;
        }
        // Asked for anew at each row, because growing may move the block.
        if (!W.runsInPlane)
            runs = W.spanRoom(size_t(k), width);
        int curCount = 0, j = 0;
        const bool ok = forEachRun<all>(
            D, width, fg, W.flags.data(), W.changes.data(), [&](int start, int end) __attribute__((always_inline)) {
                const int d = D[start];
                // The pixel engine opens a label where a run's first pixel has no like pixel above, and fails on the
                // same count of them.
                if ((!P || (all ? !fg[P[start]] : P[start] != d)) && ++pixelLabels >= maxLabels - 1)
                    return false;
                // Both rows are sorted by column, so runs that end at or before this start cannot
                // meet a later run either, and j never goes back.
                while (j < prevCount && prev[j].end <= start)
                    ++j;
                int32_t root = 0;
                // Runs must share a column to join: a run over columns 0 to 3 above does not meet
                // one that starts at 4. The walk uses its own index because the last run above may
                // reach the next run of this row as well.
                for (int q = j; q < prevCount && prev[q].start < end; ++q) {
                    if (!all && prev[q].decision != d)
                        continue;
                    const int32_t p = find(prev[q].label);
                    root = root == 0 ? p : p == root ? root : unite(root, p);
                }
                int32_t *rec;
                if (root == 0) {
                    root = ++labels;
                    parent[root] = root;
                    rec = Lab + size_t(root) * labelRecordSize;
                    rec[LDecision] = d;
                    // The area starts at 0, as the run's pixels are added below in the same way
                    // for new and existing labels.
                    rec[LArea] = 0;
                    rec[LTop] = y;
                    rec[LLeft] = start;
                    rec[LRight] = end - 1;
                    RS[root] = 0;
                    CS[root] = 0;
                    if (all)
                        std::fill_n(counts + size_t(root) * countSlots, countSlots, 0);
                } else {
                    rec = Lab + size_t(root) * labelRecordSize;
                    rec[LLeft] = std::min(rec[LLeft], start);
                    rec[LRight] = std::max(rec[LRight], end - 1);
                }
                const int32_t length = end - start;
                rec[LArea] += length;
                rec[LBottom] = y;
                RS[root] += int64_t(y) * length;
                // Sum of the columns as an arithmetic series: start 3 and end 6 give (3 + 5) * 3 /
                // 2 = 12, which is 3 + 4 + 5. The product is even for any run, so the division is
                // exact.
                CS[root] += (int64_t(start) + (end - 1)) * length / 2;
                if (all) {
                    int32_t *c = counts + size_t(root) * countSlots;
                    // A run may mix foreground decisions in this variant, so they are counted
                    // pixel by pixel.
                    for (int x = start; x < end; ++x)
                        if (D[x] < countSlots)
                            ++c[D[x]];
                }
                cur[curCount++] = RunWork::Run{start, end, root, d};
                runs[2 * size_t(k)] = root;
                // Packs the first column into the low half and the last, inclusive, into the high
                // half: columns 3 to 5 become 3 + 5 * 65536 = 327683. An exclusive end could be
                // 65536, which does not fit 16 bits.
                runs[2 * size_t(k) + 1] = int32_t(uint32_t(start) | uint32_t(end - 1) << 16);
                ++k;
                return true;
            });
        if (!ok)
            return -1;
        std::swap(prev, cur);
        prevCount = curCount;
        P = D;
    }
    // The extra entry lets writeRunIds compute the last row's run count like the others.
    W.rowStart[size_t(height)] = k;
    return finishRuns<V>(labels);
}

template <VexaSegmenter::Variant V> int VexaSegmenter::finishRuns(int labels)
{
    const int32_t *parent = m_root;
    int32_t *L2O = m_labelToObject;
    for (int i = 1; i <= labels; ++i) {
        // A parent has a lower label, so its object is known already.
        if (parent[i] != i) {
            L2O[i] = L2O[parent[i]];
            continue;
        }
        int32_t *rec = m_labels.data() + size_t(i) * labelRecordSize;
        rec[LState] = Open;
        rec[LTarget] = 0;
        // Turns the absolute row sum into one relative to the top, as finishLabel expects: rows
        // 10, 11 and 11 sum to 32, and 32 - 3 * 10 = 2.
        m_rowSum[size_t(i)] -= int64_t(rec[LArea]) * rec[LTop];
        const int id = finishLabel<V>(i);
        if (id < 0)
            return -1;
        // A dropped label gets ID 0, so its pixels are written as background.
        L2O[i] = id;
        if (id > 0)
            m_totalObjectPixels += rec[LArea];
    }
    return 0;
}

void VexaSegmenter::writeRunIds(int width, int height)
{
    RunWork &W = *m_runWork;
    const int32_t *L2O = m_labelToObject;
    int32_t *plane = labelPlane.data();
    const int32_t *runs = W.runsInPlane ? plane : W.spans.get();
    int32_t *rowRuns = W.rowRuns.data();
    int32_t *out = W.rowIds.data();
    for (int y = height - 1; y >= 0; --y) {
        const int32_t first = W.rowStart[size_t(y)], count = W.rowStart[size_t(y) + 1] - first;
        // The row's own entries may lie within the part of the plane about to be written, so they
        // are copied out first.
        std::copy_n(runs + 2 * size_t(first), 2 * size_t(count), rowRuns);
        int x = 0;
        for (int r = 0; r < count; ++r) {
            const uint32_t columns = uint32_t(rowRuns[2 * r + 1]);
            const int start = int(columns & 0xFFFFu), end = int(columns >> 16) + 1;
            // Fills the gap before the run and then the run, left to right, so that each fill
            // covers what the previous one wrote too far.
            RunWork::fillSpan(out, x, start, 0);
            RunWork::fillSpan(out, start, end, L2O[rowRuns[2 * r]]);
            x = end;
        }
        RunWork::fillSpan(out, x, width, 0);
        vexaStreamRow(plane + ptrdiff_t(y) * width, out, width);
    }
    vexaStreamDone();
}

// ---------------------------------------------------------------------------------------------------------------
// Whole images

template <VexaSegmenter::Variant V>
int VexaSegmenter::segmentImage(const QImage &decisions, QImage *output, const float *values, int outputCount,
                                int objOutput, bool keepLabels, bool labelOnly, bool useBgMask)
{
    // Runs one whole image from session start to output. A failure leaves objectsValid false, and
    // the error code is returned.
    const int w = decisions.width();
    const int h = decisions.height();
    const bool regression = V == Regression || V == MultiRegression;
    int result = initSession(false, w, regression ? outputCount : 0);
    if (result != 0) {
        objectsValid = false;
        return result;
    }
    // A label-only call switches to ID output for its own duration and done() restores the
    // setting; other calls leave their mode in place.
    const int32_t savedOutput = objDecOutput;
    objDecOutput = labelOnly ? int32_t(VexaObjOutputIds) : objOutput;

    // Exits from here on go through done(), which also drops the row pointers into the picture and
    // the plane, as these may not outlive the call.
    auto done = [&](int code) {
        if (labelOnly)
            objDecOutput = savedOutput;
        m_cur = m_prev = m_curFlags = m_prevFlags = nullptr;
        m_prevRow = nullptr;
        objectsValid = code == 0;
        return code;
    };

    if (h > 0 && (decisions.depth() != 8 || (regression && !values)))
        return done(-1);
    // Not zero-filled here: every entry is written once, as the labelling comes to it, so a fresh plane is touched
    // once.
    sizeLabelPlane(size_t(w) * size_t(h));

    const bool separate = objSep == 2;
    if (separate && (separationMask.isNull() || separationMask.width() != w || separationMask.height() != h)) {
        lastErrorCode = -3524;
        lastErrorMessage = QStringLiteral("%1: %2").arg(-3524).arg(
            QStringLiteral("object separation mask not matching decision images"));
        m_objectCount = 0;
        return done(-3524);
    }
    const bool masking = bgMask && useBgMask;
    const size_t stride = size_t(w);
    if (h > 0 && (separate || masking)) {
        // The changes go into a packed copy, so the caller's picture stays as it was. Marked
        // pixels turn into background, which cuts touching objects apart.
        m_work.resize(stride * size_t(h));
        const QImage mask = !separate || separationMask.depth() == 8
                                ? separationMask
                                : separationMask.convertToFormat(QImage::Format_Grayscale8);
        const uint8_t bg = uint8_t(backgroundDecision);
        for (int y = 0; y < h; ++y) {
            uint8_t *dst = m_work.data() + size_t(y) * stride;
            std::memcpy(dst, decisions.constScanLine(y), stride);
            if (separate) {
                const uint8_t *m = mask.constScanLine(y);
                for (int x = 0; x < w; ++x)
                    if (m[x] > 0)
                        dst[x] = bg;
            }
            if (masking)
                for (int x = 0; x < w; ++x)
                    if (dst[x] == 255)
                        dst[x] = bg;
        }
    }
    auto rowOf = [&](int y) -> const uint8_t * {
        return (separate || masking) ? m_work.data() + size_t(y) * stride : decisions.constScanLine(y);
    };

    const bool byRuns = !regression && w <= maxRunWidth;
    if (byRuns) {
        // The plane holds object IDs afterwards.
        const uint8_t *rows = h > 0 ? rowOf(0) : nullptr;
        // The copy has no row padding, whereas a QImage may pad its rows, so the two need
        // different strides.
        const ptrdiff_t rowStride = separate || masking ? ptrdiff_t(stride) : ptrdiff_t(decisions.bytesPerLine());
        // Kept for later images, so that its buffers are reused.
        if (!m_runWork)
            m_runWork.reset(new RunWork);
        if (labelRuns<V>(rows, rowStride, w, h) < 0)
            return done(-1);
        writeRunIds(w, h);
    } else {
        if (V == AllForeground)
            for (auto &row : m_rowFlags)
                row.resize(size_t(w));
        const size_t rowValues = stride * size_t(regression ? outputCount : 0);
        for (int y = 0; y < h; ++y) {
            m_cur = labelPlane.data() + size_t(y) * stride;
            m_prev = y > 0 ? m_cur - stride : nullptr;
            // labelLine writes foreground pixels only, so the row is cleared just before it is
            // labelled.
            std::fill_n(m_cur, stride, 0);
            if (V == AllForeground) {
                // A row's flags are only read by the row below it.
                m_curFlags = m_rowFlags[y & 1].data();
                m_prevFlags = y > 0 ? m_rowFlags[(y - 1) & 1].data() : nullptr;
            }
            if (labelLine<V>(rowOf(y), regression ? values + size_t(y) * rowValues : nullptr) < 0)
                return done(-1);
        }
        if (finishWholeImage<V>() < 0)
            return done(-1);
    }

    // The plane's entries as object IDs: the run labelling wrote IDs, the pixel engine's labels are mapped.
    const int32_t *L2O = m_labelToObject;
    auto idOf = [&](int32_t label) { return byRuns ? label : L2O[label]; };
    // An output picture of another size or depth is skipped without an error; the objects are
    // still computed.
    const bool writeOutput =
        !labelOnly && output && output->depth() == 8 && output->width() == w && output->height() == h;
    const bool ids = labelOnly || objDecOutput == VexaObjOutputIds;
    if (writeOutput) {
        const uint8_t bg = uint8_t(backgroundDecision);
        for (int y = 0; y < h; ++y) {
            const int32_t *lab = labelPlane.data() + size_t(y) * stride;
            uint8_t *out = output->scanLine(y);
            if (ids) {
                // A pixel has room for the low byte of the ID, so object 257 is written as 1.
                for (int x = 0; x < w; ++x)
                    out[x] = uint8_t(idOf(lab[x]) & 0xFF);
            } else {
                for (int x = 0; x < w; ++x) {
                    const int32_t id = idOf(lab[x]);
                    // In a whole image the record index is the ID less 1, because both counters
                    // start together and the object count is not reset between rows.
                    out[x] = id > 0 ? uint8_t(m_objects[size_t(id - 1)][VexaObjectRecord::Decision]) : bg;
                }
            }
        }
    }
    // The pixel engine leaves labels in the plane; they become IDs only when the plane is going to
    // be read.
    if (!byRuns && (labelOnly || keepLabels)) {
        int32_t *lab = labelPlane.data();
        const size_t n = stride * size_t(h);
        for (size_t p = 0; p < n; ++p)
            lab[p] = L2O[lab[p]];
    }
    return done(0);
}

int VexaSegmenter::segmentEachForeground(const QImage &decisions, QImage *output, int objOutput, bool keepLabels)
{
    return segmentImage<EachForeground>(decisions, output, nullptr, 0, objOutput, keepLabels, false);
}

// Needs no output picture: the result is the object IDs in the label plane and the object records.
int VexaSegmenter::labelImageEachForeground(const QImage &decisions)
{
    return segmentImage<EachForeground>(decisions, nullptr, nullptr, 0, VexaObjOutputIds, true, true);
}

int VexaSegmenter::segmentAllForeground(const QImage &decisions, QImage *output, int objOutput, bool keepLabels)
{
    return segmentImage<AllForeground>(decisions, output, nullptr, 0, objOutput, keepLabels, false);
}

int VexaSegmenter::labelImageAllForeground(const QImage &decisions)
{
    return segmentImage<AllForeground>(decisions, nullptr, nullptr, 0, VexaObjOutputIds, true, true);
}

int VexaSegmenter::segmentWithRegression(int outputCount, const QImage &decisions, QImage *output, const float *values,
                                         int objOutput, bool keepLabels)
{
    if (outputCount < 1) {
        objectsValid = false;
        return -1;
    }
    // Unlike the other whole-image functions this one leaves decisions of value 255 alone under bgMask.
    if (outputCount == 1)
        return segmentImage<Regression>(decisions, output, values, 1, objOutput, keepLabels, false, false);
    return segmentImage<MultiRegression>(decisions, output, values, outputCount, objOutput, keepLabels, false, false);
}

int VexaSegmenter::labelImageWithRegression(int outputCount, const QImage &decisions, QImage *output,
                                            const vx::Array &values, int objOutput, int backendDevice, bool keepLabels)
{
    // Worked out in size_t to avoid overflow in int; the array must hold outputCount values for
    // each pixel.
    const size_t needed = size_t(std::max(decisions.width(), 0)) * size_t(std::max(decisions.height(), 0)) *
                          size_t(std::max(outputCount, 0));
    if (outputCount < 1 || values.type() != vx::DType::f32 || size_t(values.elements()) < needed) {
        objectsValid = false;
        return -1;
    }
    // The values are copied to host memory within the scope of the given device. An exception on
    // the way becomes an error code and message, so it does not reach the caller.
    try {
        vx::DeviceScope scope(static_cast<int>(backendDevice));
        m_hostValues.resize(size_t(values.elements()));
        values.host(m_hostValues.data());
    } catch (const std::exception &e) {
        lastErrorCode = -1;
        lastErrorMessage = QString::fromStdString(vx::exceptionText(e));
        objectsValid = false;
        return -1;
    }
    if (outputCount == 1)
        return segmentImage<Regression>(decisions, output, m_hostValues.data(), 1, objOutput, keepLabels, false);
    return segmentImage<MultiRegression>(decisions, output, m_hostValues.data(), outputCount, objOutput, keepLabels,
                                         false);
}

QImage vexaSeparationMask(const VexaSegmenter *segmenter, VexaImage *image, QSize size, bool rotated)
{
    // Marks are used only when separation is switched on and the image has some. Otherwise the
    // mask is all zeros, which segmentImage treats as no separation, since it acts on values above
    // 0.
    if (segmenter && segmenter->objSep == 2 && image) {
        const QImage marks = rotated ? image->rotatedSeparationImage() : image->separationImage();
        if (!marks.isNull())
            return marks;
    }
    QImage blank(size, QImage::Format_Indexed8);
    blank.fill(0);
    return blank;
}
