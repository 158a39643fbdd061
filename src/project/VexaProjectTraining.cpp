// Training the project's classifier from its labelled images and installing it.

#include "project/VexaProject.h"

#include "data/VexaDataSet.h"
#include "models/VexaClassifier.h"
#include "models/VexaROC.h"
#include "objects/VexaSegmenter.h"
#include "project/VexaModelRecords.h"

#include <QBuffer>
#include <QDataStream>

#include <memory>

namespace {

// Applies to each class on its own: a single class with 49 samples stops the training.
constexpr int kFewestSamples = 50;
constexpr int kProjectionDimension = 30;

// A deep copy of the operating points, through their record: the new classifier trains on the copy, so a failed
// training leaves the installed classifier with its own.
VexaROC *copyROC(const VexaROC &roc)
{
    QByteArray bytes;
    {
        // The inner block ends the writing stream before the bytes are read back.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        VexaModelRecords::saveROC(out, roc);
    }
    QDataStream in(bytes);
    auto copy = std::make_unique<VexaROC>();
    if (VexaModelRecords::loadROC(in, *copy) != 0)
        return nullptr;
    return copy.release();
}

} // namespace

// Gathers the samples, sets up and trains a new classifier beside the installed one, and swaps
// them only on success. Every return of false comes before the swap.
bool VexaProject::trainClassifier(bool search)
{
    int total = 0;
    // With the value limit on, total includes the samples it rejected. Without it total equals the
    // set size, so the invalid count below is 0.
    std::unique_ptr<VexaDataSet> set(maxValidEnabled ? validTrainingDataSet(&total) : trainingDataSet(&total));
    if (!set)
        return false;
    const int valid = set->sampleCount;
    if (!maxValidEnabled)
        total = valid;

    QString report =
        QStringLiteral("Training data sample size: %1 samples, %2 bands :").arg(set->sampleCount).arg(set->bandCount);
    bool few = false;
    for (int i = 0; i < set->classes; ++i) {
        const int n = set->samplesPerClass[i];
        QString entry = QStringLiteral(" [%1: '%2' %3]").arg(i).arg(set->classNames.value(i)).arg(n);
        if (n < kFewestSamples) {
            entry = QStringLiteral("<a href=\"#fewsamples\"><font color=\"red\"><b>") + entry +
                    QStringLiteral("</b></font></a>");
            // The loop goes on after a small class, so the report names all of them before the
            // training is given up.
            few = true;
        }
        report += entry;
    }
    emit displayMessage(report);
    if (few)
        return false;

    // The unique pointer holds the new classifier until it is installed. On an early return it is
    // deleted, and as a QObject it then removes itself from its parent.
    auto next = std::make_unique<VexaClassifier>(this);
    connect(next.get(), &VexaClassifier::curopChanged, this, &VexaProject::curopChanged);
    updateSelectedBands();
    next->sourceBandCount = bandCount;
    next->inputBandCount = selectedBandCount;
    next->setBandSelection(selectedBandCount, selectedBands);
    next->backendDevice = backendDevice;
    // The preprocessing comes after the band selection, whose size can make it fail.
    if (preprocessingEnabled && next->setPreprocessing(true, preprocessingParam1, preprocessingParam2) != 0) {
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Cannot apply preprocessing, too few selected "
                                           "bands?</b></font>"));
        return false;
    }
    if (classifier) {
        // Operating points carry over only when the number of classes is unchanged. After going
        // from three classes to four, the new classifier gets none from here.
        if (classifier->roc && classifier->roc->classCount == set->classes)
            next->roc = copyROC(*classifier->roc);
        next->prototypeCounts = classifier->prototypeCounts;
        if (!classifier->rejectionThresholds.empty()) {
            next->rejectionLevelCount = classifier->rejectionLevelCount;
            next->rejectionLevelIndexCount = classifier->rejectionLevelIndexCount;
            next->rejectionLevels = classifier->rejectionLevels;
            next->rejectionLevelIndex = classifier->rejectionLevelIndex;
            next->rejectionTable = classifier->rejectionTable;
        }
    }
    next->randomSeed = randomSeed;

    // Of 1000 samples, 930 valid ones make a share of 7 percent and a red note, 980 make 2 percent
    // and a yellow one. Exactly 5 percent is still yellow and exactly 1 percent stays plain. The
    // test on total avoids a division by zero.
    const float share = total > 0 ? float(total - valid) * 100.0f / float(total) : 0.0f;
    QString invalidNote = QStringLiteral("%1 invalid").arg(total - valid);
    if (share > 5.0f)
        invalidNote = QStringLiteral("<a href=\"#invalid5\"><font color=\"red\"><b>") + invalidNote +
                      QStringLiteral("</b></font></a>");
    else if (share > 1.0f)
        invalidNote = QStringLiteral("<a href=\"#invalid1\"><font color=\"yellow\"><b>") + invalidNote +
                      QStringLiteral("</b></font></a>");
    // The number the classifier will carry once installed, rather than the -1 it holds until then.
    emit displayMessage(QStringLiteral("<font color=\"cyan\"><b>Training classifier #%1 :</b> training set size %2 "
                                       "samples, </font>%3")
                            .arg(classifierNumber + 1)
                            .arg(total)
                            .arg(invalidNote));

    int result = -1;
    switch (trainingAlgorithm) {
    case 0:
        result = next->trainProjected(set.get(), kProjectionDimension, search);
        break;
    case 1:
        result = next->trainProjectedExtra(set.get(), kProjectionDimension, search);
        break;
    case 2:
        result = next->trainDirect(set.get());
        break;
    default:
        // An unknown algorithm trains nothing. Clearing the error leaves 0 and an empty text for
        // the message below, and result stays -1, so the function returns false.
        next->lastError = 0;
        next->lastMessage.clear();
        break;
    }
    if (result != 0 || (trainingAlgorithm < 0 || trainingAlgorithm > 2)) {
        // The installed classifier kept its own operating points and rejection levels (the new one trained on
        // copies), so it stays in place: a failed retraining loses no working model.
        emit displayMessage(QStringLiteral("<font color=\"red\"><b>Error %1: %2</b></font>")
                                .arg(next->lastError)
                                .arg(next->lastMessage));
        return false;
    }

    // The old classifier can go only now, since its operating points and settings were copied from
    // it above. Pointers to it held elsewhere end here.
    delete classifier;
    classifier = next.release();
    connect(classifier, &VexaClassifier::displayMessage, this, &VexaProject::displayMessage);
    connect(classifier, &VexaClassifier::displayMemInfo, this, &VexaProject::displayMemInfo);
    connect(classifier, &VexaClassifier::progressChanged, this, &VexaProject::setProgress);
    dropDecisionCache(classifierNumber);
    classifier->trainingRound = classifierNumber + 1;
    updateClassifierColors();
    // Decisions made by the previous classifier no longer hold, so they are marked for renewal.
    decisionsValid = false;
    modified = true;
    // The segmenter is created with the first successful training and kept through later ones.
    if (!segmenter)
        segmenter = new VexaSegmenter(nullptr);
    return true;
}
