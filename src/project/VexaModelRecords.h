#pragma once
// The stored records of the trained models: the classifier (versions 1 to 4, version 4 written), its operating
// points and constraints, the four classifier stages and the regression model (versions 1 to 3, version 3
// written). The model classes keep their members public; their records live here beside the project file that
// carries them. Readers fill an object constructed with its defaults and refuse a record that is damaged (a
// foreign tag where the writer always writes one, a count beyond the bytes left) instead of reading on out of
// step.

class QDataStream;
class VexaAFPipelineM1;
class VexaAFPipelineM2;
class VexaAFPipelineM3;
class VexaAFPipelineM5;
class VexaClassifier;
class VexaROC;
class VexaRegressor;

class VexaModelRecords {
public:
    static void saveClassifier(QDataStream &s, const VexaClassifier &c);
    // Reads the fields after the tag "VexaClassifier:<version>" (the caller read and dispatched on it). 0, or -1
    // for a damaged record or a version outside 1 to 4.
    static int loadClassifier(QDataStream &s, VexaClassifier &c, int version);

    static void saveROC(QDataStream &s, const VexaROC &roc);
    static int loadROC(QDataStream &s, VexaROC &roc); // 0 or -1

    // Stage records with their own tags; readers give 0, or -1 for a foreign tag or unreadable arrays.
    static void saveM1(QDataStream &s, const VexaAFPipelineM1 &m);
    static int loadM1(QDataStream &s, VexaAFPipelineM1 &m);
    static void saveM2(QDataStream &s, const VexaAFPipelineM2 &m);
    static int loadM2(QDataStream &s, VexaAFPipelineM2 &m);
    static void saveM3(QDataStream &s, const VexaAFPipelineM3 &m);
    static int loadM3(QDataStream &s, VexaAFPipelineM3 &m);
    static void saveM5(QDataStream &s, const VexaAFPipelineM5 &m);
    static int loadM5(QDataStream &s, VexaAFPipelineM5 &m);

    static void saveRegressor(QDataStream &s, const VexaRegressor &r);
    // 0, or -1101 .. -1112, or -1 for a missing "ModelSettings" of a version-3 record.
    static int loadRegressor(QDataStream &s, VexaRegressor &r);

    // Largest band count a stored stage may ask a filter matrix for; beyond it the record is damaged.
    static constexpr int maxStoredBands = 4096;
};
