#pragma once
// The keyed store of numbered typed objects from which run-time pipeline files are written: a tree of at most
// 5000 nodes whose data lives in a pool of eight-byte words, and a header list of 32-bit integers that describes
// the pipeline. save() turns it into the binary image that the run-time reads, encrypted with AES-256 in ECB
// mode and framed as Base64 text. A store lives for one export.

#include <QObject>
#include <QString>
#include <QVector>

#include <cstdint>
#include <vector>

class QSettings;

enum VexaStoreNodeType : int32_t {
    VexaStoreGroup = 1,
    VexaStoreMatrix64 = 2,
    VexaStoreVector = 3, // float64 and int32 vectors alike: the run-time tells them apart by their code
    VexaStoreText = 4,
    VexaStoreMatrix32 = 6,
    VexaStoreVector32 = 7
};

struct VexaStoreImage {
    static constexpr int maxNodes = 5000;
    static constexpr int tableCount = 12;

    int32_t nodeCount = 1;
    std::vector<int32_t> tables[tableCount]; // maxNodes entries each; see the table indices below
    int32_t poolUsed = 0;
    int32_t poolCapacity = 0;
    std::vector<uint64_t> pool; // poolCapacity words; grows when a node does not fit
    std::vector<int32_t> header;

    enum Table { Type, Code, Parent, NextSibling, FirstChild, LastChild, Offset, Size, Dim1, Dim2, IsMatrix, Leading };
};

// Null when the memory cannot be had.
VexaStoreImage *storeCreate(int32_t poolCapacity);
void storeFree(VexaStoreImage *image);
int storePushGroup(VexaStoreImage *image, int parent, int code);
int storePushMatrix64(VexaStoreImage *image, int parent, int code, int rows, int cols, int flag, int leading,
                      const double *data);
int storePushVector64(VexaStoreImage *image, int parent, int code, int count, const double *data);
int storePushInts(VexaStoreImage *image, int parent, int code, int count, const int32_t *data);
int storePushText(VexaStoreImage *image, int parent, int code, int length, const char *text);
int storePushMatrix32(VexaStoreImage *image, int parent, int code, int rows, int cols, int flag, int leading,
                      const float *data);
int storePushVector32(VexaStoreImage *image, int parent, int code, int count, const float *data);
void storeSetHeader(VexaStoreImage *image, const int32_t *values, int count);
// The plain image of the file: its byte count is 4 x (8 + 2U + 12N + H).
QByteArray storePlainImage(const VexaStoreImage &image);
// The Base64 text of the 12-byte header and the encrypted image, with the run-time's line breaks and padding.
QByteArray storeFrame(const QByteArray &encryptedWithHeader);
// Writes the file under key (its first 32 bytes up to a zero byte). An empty key refuses the file, as does a
// file that cannot be created; both return -1 with *error set.
int storeSave(const VexaStoreImage &image, const QString &path, int targetType, const QByteArray &key, QString *error);

class VexaStore : public QObject {
    Q_OBJECT
public:
    explicit VexaStore(QObject *parent = nullptr);
    ~VexaStore() override;

    bool reset(int poolCapacity);
    int pushString(int parent, int code, const QByteArray &text);
    int pushInts(int parent, int code, int count, const int32_t *values);
    void appendHeader(std::initializer_list<int32_t> values);
    void appendHeader(int32_t value) { headerList.push_back(value); }

    // Pipeline objects; each returns the group's id or -1.
    int addBlock(const QByteArray &name, int rows, int cols);
    int addBuffer(const QByteArray &name, int a, int b, int c, int d);
    int addBuffer2(const QByteArray &name, int a, int b, int c, int d);
    int addLink(const QByteArray &name, const QByteArray &source);
    int addStep(const QByteArray &command, const QByteArray &input, const QByteArray &output);

    // Stage objects, children of a step; 0 or -1. Matrices are column-major as the array backend holds them.
    int addBandSelection(int step, int B, int nSel, const int32_t *indices);
    int addAffine(int step, int nIn, int nOut, const double *W, const double *b);
    int addRbf(int step, int d, int K, int n, const double *P, const double *widths, const double *O);
    int addDecisionWeights(int step, int n, int v, int a, int c, const float *w);
    int addClassifierDouble(int step, int nIn, int first, int last, int n, int nFeat, const double *W, const double *b,
                            int K, const double *P, const double *widths, const double *O, int o, int t,
                            const float *w);
    int addClassifierSingle(int step, int nIn, int first, int last, int n, int nFeat, const float *W, const float *b,
                            int K, const float *P, const float *widths, const float *O, int o, int t, const float *w);

    void finish();
    // The key of the target type comes from settings; 0 or -1 with lastError() set.
    int save(const QString &path, int targetType, QSettings &settings);

    const VexaStoreImage *image() const { return img; }
    QString lastError() const { return error; }

private:
    int addNamed(int groupCode, int textCode, const QByteArray &name, int *textId);
    template <typename Real>
    int addClassifier(int step, int nIn, int first, int last, int n, int nFeat, const Real *W, const Real *b, int K,
                      const Real *P, const Real *widths, const Real *O, int o, int t, const float *w);

    std::vector<int32_t> headerList;
    VexaStoreImage *img = nullptr;
    QString error;
};
